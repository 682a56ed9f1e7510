// The system code page (Windows-1252 with the five undefined bytes as C1 controls).
#include <gtest/gtest.h>

#include "vigil/platform/codepage.h"

namespace {

using plat::bytes_to_text;
using plat::text_to_bytes;

TEST(CodePage, AllBytesRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string text = bytes_to_text(all);
  EXPECT_EQ(text_to_bytes(text), all);
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(text_to_bytes(bytes_to_text(one)), one) << b;
  }
}

TEST(CodePage, CharactersOfChosenBytes) {
  struct Case {
    unsigned char byte;
    const char* utf8;
  };
  const Case cases[] = {
      {'A', "A"},         {0x00, ""},         {0x80, "\u20AC"},   {0x81, "\xC2\x81"},
      {0x8D, "\xC2\x8D"}, {0x8F, "\xC2\x8F"}, {0x90, "\xC2\x90"}, {0x9D, "\xC2\x9D"},
      {0x92, "\u2019"},   {0x9F, "\u0178"},   {0xA0, "\u00A0"},   {0xE9, "\u00E9"},
      {0xFF, "\u00FF"},
  };
  for (auto& c : cases) {
    std::string expected = c.byte == 0 ? std::string(1, '\0') : std::string(c.utf8);
    EXPECT_EQ(bytes_to_text(std::string(1, static_cast<char>(c.byte))), expected) << int(c.byte);
  }
}

TEST(CodePage, OutsideThePageAndMalformedTextBecomeQuestionMarks) {
  struct Case {
    std::string utf8;
    std::string bytes;
  };
  const Case cases[] = {
      {"caf\u00E9", "caf\xE9"},
      {"\u4E2D", "?"},          // CJK: not in the page
      {"a\U0001F600b", "a?b"},  // outside the BMP
      {"\xC2\x80", "?"},        // U+0080 is defined as a C1 control only at 81,8D,8F,90,9D
      {"\u0100", "?"},
      {"\xFF", "?"},            // not UTF-8 at all
      {"\xE2\x82", "??"},       // truncated: one per byte
      {"\xC0\xAF", "??"},       // overlong
      {"\xED\xA0\x80", "???"},  // a surrogate
      {"x\x80y", "x?y"},        // stray continuation byte
      {"\u20AC5",
       "\x80"
       "5"},
  };
  for (auto& c : cases) EXPECT_EQ(text_to_bytes(c.utf8), c.bytes) << c.utf8;
}

}  // namespace
