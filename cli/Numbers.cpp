// Numbers: digit-by-digit readings, so that the C library's leniency (blanks, signs, "0x",
// "infinity", locale separators) never reaches a program's settings.
#include "vigil/cli/Numbers.h"

namespace cli {

namespace {

// Strict text-to-number conversion: every character must be a digit (parse_seconds also takes one
// dot), and a refusal is an empty optional. parse_port is parse_whole with fixed bounds.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<int64_t> parse_whole(std::string_view text, int64_t least, int64_t most) {
  // Eighteen digits at most, leading zeros included, keep the sum below 10^18, so int64_t cannot
  // overflow before the range check.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < least || value > most) return std::nullopt;
  return value;
}

std::optional<int32_t> parse_port(std::string_view text) {
  const auto value = parse_whole(text, 0, 65535);
  if (!value) return std::nullopt;
  return static_cast<int32_t>(*value);
}

std::optional<double> parse_seconds(std::string_view text, double most) {
  // Without a dot, substr(0, npos) takes the whole text. ".5" passes with an empty whole part and
  // gives 0.5.
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (dot != std::string_view::npos && fraction.empty()) return std::nullopt;  // "2."
  if (whole.size() > 9 || fraction.size() > 9) return std::nullopt;
  double value = 0;
  for (char c : whole) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Each digit weighs a tenth of the one before: "0.25" adds 2 * 0.1, then 5 * 0.01.
  double scale = 0.1;
  for (char c : fraction) {
    if (!is_digit(c)) return std::nullopt;
    value += (c - '0') * scale;
    scale /= 10;
  }
  if (value > most) return std::nullopt;
  return value;
}

}  // namespace cli
