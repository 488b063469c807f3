// The plain text of rich text: escaped bytes decoded by the document's code
// page, Unicode escapes with their fallbacks skipped, and what is dropped.
#include "vxrtftext.h"

#include <gtest/gtest.h>

namespace {

TEST(PlainTextOfRTF, DecodesEscapesAndDropsTheRest) {
  // One row per input: a label for failure messages, the rich text, and the text expected from it.
  struct Case {
    const char* name;
    const char* rtf;
    const char* text;   // UTF-8
  } cases[] = {
      {"not rich text", "plain \\'e9", "plain \\'e9"},
      {"Western by default", "{\\rtf1\\ansi Caf\\'e9 \\'80 5}", "Caf\u00E9 \u20AC 5"},
      {"Western named", "{\\rtf1\\ansi\\ansicpg1252 \\'93quoted\\'94 na\\'efve}",
       "\u201Cquoted\u201D na\u00EFve"},
      {"Cyrillic", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2 \\'a8}",
       "\u041F\u0440\u0438\u0432\u0435\u0442 \u0401"},
      {"upper-case hex", "{\\rtf1\\ansi \\'C9t\\'E9}", "\u00C9t\u00E9"},
      {"byte the page leaves undefined", "{\\rtf1\\ansi x\\'81y}", "x\uFFFDy"},
      {"unknown page", "{\\rtf1\\ansi\\ansicpg932 \\'82}", "\uFFFD"},
      {"cut escape", "{\\rtf1\\ansi ab\\'e", "ab"},
      {"Unicode with fallback", "{\\rtf1\\ansi \\u8364?x \\u-3913?}", "\u20ACx \uF0B7"},
      {"Unicode with two fallbacks", "{\\rtf1\\ansi\\uc2 \\u233\\'65\\'65!}", "\u00E9!"},
      {"Unicode without fallback", "{\\rtf1\\ansi\\uc0 \\u233 x}", "\u00E9x"},
      {"tables and destinations",
       "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0;}"
       "{\\*\\generator Writer;}\\f0 shown}",
       "shown"},
      {"paragraphs, tabs and braces", "{\\rtf1 a\\par b\\tab c\\line \\{d\\}\\\\\\par\\par}",
       "a\nb\tc\n{d}\\"},
  };
  // EXPECT_EQ keeps the loop going after a mismatch, so one run reports every failing case, each
  // tagged with its name.
  for (const Case& k : cases) EXPECT_EQ(PlainTextOfRTF(k.rtf), k.text) << k.name;
}

}   // namespace
