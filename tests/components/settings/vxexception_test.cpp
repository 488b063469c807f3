// The shared error texts and their formatting.
#include "vxexception.h"

#include <gtest/gtest.h>

// Kind 133 gets kind 5's text and 267 gets kind 11's, since only the kind modulo 128 picks the
// text. Kinds 11 and 13 have no shared text of their own and come back as "Unexpected Error (#n)"
// with their number.
TEST(GetError, SharedTextsByKindModulo128) {
  const struct {
    int kind;
    const char* text;
  } cases[] = {
      {0, "Read Error"},
      {1, "Write Error"},
      {2, "Invalid Source"},
      {3, "Invalid Destination"},
      {4, "Index out of bounds (%d)"},
      {5, "Bitmap is unavailable"},
      {6, "Method only supported for image layers"},
      {7, "File stream is corrupt"},
      {8, "Error creating GDI+ object (#%d)"},
      {9, "Unable to reposition table (%d)"},
      {10, "Unsupported pixel format"},
      {12, "VXVect is Unavailable"},
      {11, "Unexpected Error (#11)"},
      {13, "Unexpected Error (#13)"},
      {128 + 5, "Bitmap is unavailable"},
      {256 + 11, "Unexpected Error (#11)"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetError(c.kind), c.text) << "kind " << c.kind;
}

TEST(GetError, RaiseFillsThePlaceholder) {
  try {
    // Kind 4's text has a "%d" placeholder, which the raise fills with 17.
    RaiseVXError(4, 17);
    FAIL() << "no exception";
  } catch (const EVXException& e) {
    EXPECT_STREQ(e.what(), "Index out of bounds (17)");
  }
  // FormatVX fills "%s" from a std::string, and a text without a placeholder ignores the extra
  // argument.
  EXPECT_EQ(FormatVX("Version expected: %s", std::string("8.1.5.0")), "Version expected: 8.1.5.0");
  EXPECT_EQ(FormatVX("no placeholder", 3), "no placeholder");
}
