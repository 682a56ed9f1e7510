// Usage: the version line and the usage error line.
#include "vigil/cli/Usage.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace cli {

namespace {

// The format characters (Unicode category Cf): invisible, and some of them reorder the text
// around them on a terminal.
bool is_format_character(char32_t c) {
  struct Range {
    char32_t first;
    char32_t last;
  };
  static constexpr Range kRanges[] = {
      {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
      {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
      {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
      {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
      {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F},
  };
  for (const Range& r : kRanges) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

// The code point of the well-formed UTF-8 sequence at the front of `text` and its length in
// bytes; length 0 when the front byte starts none (a stray byte, an overlong form, a surrogate,
// beyond U+10FFFF, cut short).
std::pair<char32_t, std::size_t> front_code_point(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t c = 0;
  char32_t least = 0;
  if (lead < 0x80) return {lead, 1};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1Fu;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0Fu;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07u;
    least = 0x10000;
  } else {
    return {0, 0};
  }
  if (text.size() < length) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return {0, 0};
    c = (c << 6) | (byte(i) & 0x3Fu);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
  return {c, length};
}

void append_escape(std::string& out, char marker, int digits, std::uint32_t value) {
  char buffer[12];
  std::snprintf(buffer, sizeof buffer, "\\%c%0*x", marker, digits, static_cast<unsigned>(value));
  out += buffer;
}

}  // namespace

std::string on_one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto [c, length] = front_code_point(text);
    if (length == 0) {
      append_escape(out, 'x', 2, static_cast<unsigned char>(text.front()));
      text.remove_prefix(1);
      continue;
    }
    if (c == U'\\') {
      out += "\\\\";
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c == U'\r') {
      out += "\\r";
    } else if (c == U'\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      append_escape(out, 'x', 2, c);
    } else if ((c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029 || is_format_character(c)) {
      if (c < 0x10000) {
        append_escape(out, 'u', 4, c);
      } else {
        append_escape(out, 'U', 8, c);
      }
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

std::string version_text(const char* program) {
  return std::string(program) + " " + VIGIL_VERSION + "\n";
}

std::string usage_error_line(const char* program, const std::string& message) {
  return std::string(program) + ": " + on_one_line(message) + " (see " + program + " --help)";
}

int report_usage_error(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s\n", usage_error_line(program, message).c_str());
  std::fflush(stderr);
  return kExitUsage;
}

}  // namespace cli
