// Fuzz target of the number reading of text arguments (a port given as " 80", a count as
// "2.5e3"): Variant::ToNumber and ToLongRounded on arbitrary text.
// Properties: a text reads as a number only when it has the documented shape (blanks, an
// optional sign, digits with an optional fraction, an optional exponent, blanks); the number it
// reads as is the one the C library reads from the same characters; the rounded 32-bit value is
// the nearest integer or the Overflow report.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "check.h"
#include "vigil/socket/Variant.h"
#include "vigil/socket_services/ErrorReport.h"

using vigil::ErrorReport;
using vigil::Variant;

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

bool sign(char c) { return c == '+' || c == '-'; }

// Moves `i` past the digits at s[i]; gives how many there were.
std::size_t skip_digits(std::string_view s, std::size_t& i) {
  const std::size_t from = i;
  while (i < s.size() && digit(s[i])) ++i;
  return i - from;
}

// The documented shape, checked independently of the code under test.
bool has_number_shape(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  std::size_t i = 0;
  if (i < s.size() && sign(s[i])) ++i;
  std::size_t digits = skip_digits(s, i);
  if (i < s.size() && s[i] == '.') digits += skip_digits(s, ++i);
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && sign(s[i])) ++i;
    if (skip_digits(s, i) == 0) return false;
  }
  return i == s.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Variant v(text);
  const auto number = v.ToNumber();
  FUZZ_CHECK(number.has_value() == has_number_shape(text));

  if (number) {
    // strtod stops at a NUL, but a text with a number shape holds none.
    errno = 0;
    const double expected = std::strtod(text.c_str(), nullptr);
    FUZZ_CHECK(!std::isnan(*number));
    // A value too small to hold reads as zero (a signed one), like strtod gives it.
    FUZZ_CHECK(*number == expected);
  }

  try {
    const int32_t rounded = v.ToLongRounded();
    FUZZ_CHECK(number.has_value());
    const double distance = std::fabs(static_cast<double>(rounded) - *number);
    FUZZ_CHECK(distance <= 0.5);
    // Halves go to the even neighbour.
    if (distance == 0.5) FUZZ_CHECK(rounded % 2 == 0);
  } catch (const ErrorReport& e) {
    if (number) {
      FUZZ_CHECK(e.number == 6);
      FUZZ_CHECK(!(std::round(*number) >= -2147483648.5 && std::round(*number) <= 2147483647.5));
    } else {
      FUZZ_CHECK(e.number == 13);
    }
  }
  return 0;
}
