// Windows-1252 <-> UTF-8, one byte per character.
#include "vigil/platform/codepage.h"

#include <cstdint>

namespace plat {

namespace {
// Characters of bytes 0x80..0x9F. The five bytes Windows-1252 leaves undefined keep the C1
// control of the same value, so that every byte has a character and round-trips.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

char32_t char_of_byte(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F) return kHigh[b - 0x80];
  return b;
}

// -1 when the character has no byte in the page.
int byte_of_char(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == c) return 0x80 + i;
  return -1;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {  // the page has nothing beyond the Basic Multilingual Plane
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one well-formed UTF-8 sequence at `s[i]`; returns its length, or 0 when the bytes
// there are not one (stray continuation, bad lead, truncated, overlong, surrogate, too big).
size_t decode_utf8(std::string_view s, size_t i, char32_t& c) {
  auto lead = static_cast<unsigned char>(s[i]);
  size_t len;
  char32_t min;
  if (lead < 0x80) {
    c = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    c = lead & 0x1F;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    c = lead & 0x0F;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    c = lead & 0x07;
    min = 0x10000;
  } else
    return 0;
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    auto cont = static_cast<unsigned char>(s[i + k]);
    if ((cont & 0xC0) != 0x80) return 0;
    c = (c << 6) | (cont & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}
// How many bytes at the start are below 0x80.
size_t ascii_prefix(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}
}  // namespace

std::string bytes_to_text(std::string_view bytes) {
  // Bytes below 0x80 are their own characters in both: a leading run of them is copied whole
  // (addresses and names are nothing else).
  const size_t plain = ascii_prefix(bytes);
  if (plain == bytes.size()) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + (bytes.size() - plain));
  out.append(bytes.data(), plain);
  for (char b : bytes.substr(plain)) append_utf8(out, char_of_byte(static_cast<unsigned char>(b)));
  return out;
}

std::string text_to_bytes(std::string_view utf8) {
  const size_t plain = ascii_prefix(utf8);
  if (plain == utf8.size()) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  out.append(utf8.data(), plain);
  size_t i = plain;
  while (i < utf8.size()) {
    char32_t c = 0;
    size_t len = decode_utf8(utf8, i, c);
    if (len == 0) {  // one '?' per byte that is not part of a well-formed character
      out += '?';
      ++i;
      continue;
    }
    int b = byte_of_char(c);
    out += b < 0 ? '?' : static_cast<char>(b);
    i += len;
  }
  return out;
}

}  // namespace plat
