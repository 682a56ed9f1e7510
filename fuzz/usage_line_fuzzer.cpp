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

// Whether `shown` stands for `input`: each character of it that is not an escape is the same
// bytes in the input, and each escape reads back as the input's next byte or code point.
bool reads_back_as(std::string_view shown, std::string_view input) {
  std::size_t i = 0;
  std::size_t at = 0;  // in the input
  const auto next_byte_is = [&](char b) {
    if (at >= input.size() || input[at] != b) return false;
    ++at;
    return true;
  };
  const auto next_code_point_is = [&](char32_t c) {
    if (at >= input.size()) return false;
    return next_code_point(input, at) == c;
  };
  while (i < shown.size()) {
    const std::size_t start = i;
    const char32_t c = next_code_point(shown, i);
    FUZZ_CHECK(c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0));
    FUZZ_CHECK(c != 0x2028 && c != 0x2029 && c != 0x200B && c != 0x202E && c != 0xFEFF);
    if (c != U'\\') {
      const std::string_view same = shown.substr(start, i - start);
      if (input.substr(at, same.size()) != same) return false;
      at += same.size();
      continue;
    }
    FUZZ_CHECK(i < shown.size());
    const char kind = shown[i++];
    bool matched = false;
    switch (kind) {
      case '\\': matched = next_byte_is('\\'); break;
      case 'n': matched = next_byte_is('\n'); break;
      case 'r': matched = next_byte_is('\r'); break;
      case 't': matched = next_byte_is('\t'); break;
      case 'x': matched = next_byte_is(static_cast<char>(hex_value(shown, i, 2))); break;
      case 'u': matched = next_code_point_is(hex_value(shown, i, 4)); break;
      case 'U': matched = next_code_point_is(hex_value(shown, i, 8)); break;
      default: FUZZ_CHECK(!"an escape of a known kind");
    }
    if (!matched) return false;
  }
  return at == input.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string shown = cli::on_one_line(input);
  FUZZ_CHECK(reads_back_as(shown, input));
  FUZZ_CHECK(cli::usage_error_line("prog", input) == "prog: " + shown + " (see prog --help)");
  return 0;
}
