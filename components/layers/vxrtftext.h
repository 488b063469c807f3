// The plain text of a rich-text (RTF) document, as a text layer shows it
// when formatting is on: the characters only, in UTF-8.
#ifndef VXRTFTEXT_H
#define VXRTFTEXT_H

#include <string>

// Control words and destinations are dropped, paragraphs and line breaks
// become "\n", tabs "\t". Escaped bytes (\'xx) are characters of the
// document's ANSI code page (\ansicpgN; 1252 when none is given) and
// \uN escapes are Unicode characters, whose fallback characters are
// skipped. Text that does not start with "{\rtf" is returned unchanged.
std::string PlainTextOfRTF(const std::string& rtf);

#endif
