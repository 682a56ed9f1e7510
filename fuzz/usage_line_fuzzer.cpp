// Fuzz target of the usage error line's escaping (cli::on_one_line) on any bytes.
// Properties: the result is well-formed UTF-8 with no control character, no line or paragraph
// separator and no format character in it, and reading its escapes back gives the input's
// bytes exactly; usage_error_line is "NAME: " + that + " (see NAME --help)".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "vigil/cli/Usage.h"

namespace {

// The code point of the well-formed UTF-8 sequence at `text[i]`, advancing `i`; the sequence
// is checked by the caller's FUZZ_CHECKs.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 1;
  char32_t c = lead;
  if (lead >= 0xF0) {
    length = 4;
    c = lead & 0x07u;
  } else if (lead >= 0xE0) {
    length = 3;
    c = lead & 0x0Fu;
  } else if (lead >= 0xC0) {
    length = 2;
    c = lead & 0x1Fu;
  }
  FUZZ_CHECK(lead < 0x80 || lead >= 0xC2);
  FUZZ_CHECK(lead <= 0xF4);
  FUZZ_CHECK(i + length <= text.size());
  for (std::size_t k = 1; k < length; ++k) {
    FUZZ_CHECK((byte(i + k) & 0xC0u) == 0x80u);
    c = (c << 6) | (byte(i + k) & 0x3Fu);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  FUZZ_CHECK(c >= least[length]);
  FUZZ_CHECK(c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF));
  i += length;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The value of `digits` lower-case hexadecimal digits at `text[i]`, advancing `i`.
uint32_t hex_value(std::string_view text, std::size_t& i, std::size_t digits) {
  FUZZ_CHECK(i + digits <= text.size());
  uint32_t value = 0;
  for (std::size_t k = 0; k < digits; ++k) {
    const char h = text[i + k];
    const bool digit = h >= '0' && h <= '9';
    FUZZ_CHECK(digit || (h >= 'a' && h <= 'f'));
    value = value * 16 + static_cast<uint32_t>(digit ? h - '0' : h - 'a' + 10);
  }
  i += digits;
  return value;
}

// The bytes `shown` stands for, each escape read back.
std::string read_back(std::string_view shown) {
  std::string out;
  std::size_t i = 0;
  while (i < shown.size()) {
    const char32_t c = next_code_point(shown, i);
    FUZZ_CHECK(c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0));
    FUZZ_CHECK(c != 0x2028 && c != 0x2029 && c != 0x200B && c != 0x202E && c != 0xFEFF);
    if (c != U'\\') {
      append_utf8(out, c);
      continue;
    }
    FUZZ_CHECK(i < shown.size());
    const char kind = shown[i++];
    switch (kind) {
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': out += static_cast<char>(hex_value(shown, i, 2)); break;
      case 'u': append_utf8(out, hex_value(shown, i, 4)); break;
      case 'U': append_utf8(out, hex_value(shown, i, 8)); break;
      default: FUZZ_CHECK(!"an escape of a known kind");
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string shown = cli::on_one_line(input);
  FUZZ_CHECK(read_back(shown) == input);
  FUZZ_CHECK(cli::usage_error_line("prog", input) == "prog: " + shown + " (see prog --help)");
  return 0;
}
