// Fuzz target of the system code page: arbitrary bytes read as UTF-8 text and as byte strings.
// Properties: bytes -> text -> bytes gives the same bytes; text_to_bytes never yields more
// bytes than the text has, exactly one per character of well-formed text, and its result is a
// fixed point of the round trip; the text of any bytes is well-formed UTF-8 of at most three
// bytes per character.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "vigil/platform/codepage.h"

namespace {

// The length of the UTF-8 character that `lead` starts (0 when no character starts so) and the
// range allowed for its second byte (no overlong forms, no surrogates, nothing past U+10FFFF).
struct LeadByte {
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
};
LeadByte read_lead(unsigned char lead) {
  if (lead < 0x80) return {1};
  if (lead >= 0xC2 && lead <= 0xDF) return {2};
  if (lead >= 0xE0 && lead <= 0xEF) {
    return {3, static_cast<unsigned char>(lead == 0xE0 ? 0xA0 : 0x80),
            static_cast<unsigned char>(lead == 0xED ? 0x9F : 0xBF)};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return {4, static_cast<unsigned char>(lead == 0xF0 ? 0x90 : 0x80),
            static_cast<unsigned char>(lead == 0xF4 ? 0x8F : 0xBF)};
  }
  return {};
}

// Counts the characters of well-formed UTF-8; -1 when malformed. `max_len` limits the bytes of
// one character.
long count_utf8(std::string_view s, std::size_t max_len) {
  long chars = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const LeadByte c = read_lead(static_cast<unsigned char>(s[i]));
    if (c.len == 0 || c.len > max_len || i + c.len > s.size()) return -1;
    for (std::size_t k = 1; k < c.len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (b < c.lo || b > c.hi) : (b & 0xC0) != 0x80) return -1;
    }
    i += c.len;
    ++chars;
  }
  return chars;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The input as bytes: one character each, and back to the same bytes.
  const std::string text = plat::bytes_to_text(input);
  FUZZ_CHECK(count_utf8(text, 3) == static_cast<long>(size));
  FUZZ_CHECK(plat::text_to_bytes(text) == input);

  // The input as UTF-8 text: at most one byte per input byte, and what comes out is stable.
  const std::string bytes = plat::text_to_bytes(input);
  FUZZ_CHECK(bytes.size() <= size);
  FUZZ_CHECK(plat::text_to_bytes(plat::bytes_to_text(bytes)) == bytes);
  // Well-formed text gives exactly one byte per character ('?' for those outside the page).
  if (const long chars = count_utf8(input, 4); chars >= 0)
    FUZZ_CHECK(bytes.size() == static_cast<std::size_t>(chars));
  // Pure ASCII passes through unchanged.
  bool ascii = true;
  for (char c : input) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) FUZZ_CHECK(bytes == input && text == input);
  return 0;
}
