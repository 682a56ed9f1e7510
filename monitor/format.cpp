// Number and unit formatting for the monitor service's reply fields (see format.h).
#include "format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace vigil::monitor {

namespace {

// Picks the unit for a number of bytes and formats it with two decimals.
std::string scaled(double bytes, const std::array<std::string_view, 4>& units) {
  // Returning here keeps the unit off a missing figure; fixed2 alone would turn NaN into "n/a" and
  // the unit would still follow it.
  if (!std::isfinite(bytes) || bytes < 0) return std::string(kMissing);
  double value = bytes;
  std::size_t unit = 0;
  // Compare what will be shown (hundredths), so rounding can never produce "1,024.00" of a unit.
  while (unit + 1 < units.size() && std::round(value * 100.0) >= 1024.0 * 100.0) {
    // The last unit has no further step, so a very large amount stays in it: 5 * 1024^4 bytes give
    // "5,120.00 GB". Just under the limit, 1023.994 rounds to 102399 hundredths and is not
    // divided.
    value /= 1024.0;
    ++unit;
  }
  std::string out = fixed2(value);
  out += ' ';
  out += units[unit];
  return out;
}

bool valid_quantity(double v) { return std::isfinite(v) && v >= 0; }

}  // namespace

std::string group_thousands(std::string_view digits) {
  std::string out;
  std::size_t start = 0;
  if (!digits.empty() && digits[0] == '-') {
    out += '-';
    start = 1;
  }
  // The sign is left out of the count, so "-123" does not become "-,123".
  const std::size_t count = digits.size() - start;
  for (std::size_t i = 0; i < count; ++i) {
    // A comma goes before a digit when the digits left, this one included, are a multiple of
    // three: with 7 digits, at i = 1 and i = 4. The i > 0 test stops "123" from starting with a
    // comma.
    if (i > 0 && (count - i) % 3 == 0) out += ',';
    out += digits[start + i];
  }
  return out;
}

std::string fixed2(double value) {
  if (!std::isfinite(value)) return std::string(kMissing);
  // The largest double has 309 integer digits; to_chars is locale-independent and rounds exactly.
  std::array<char, 400> buf{};
  auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, 2);
  if (ec != std::errc{}) return std::string(kMissing);
  std::string_view text(buf.data(), static_cast<std::size_t>(end - buf.data()));
  // A tiny negative such as -0.001 rounds to zero but keeps its sign in to_chars.
  if (text == "-0.00") text = "0.00";
  // Fixed format with precision 2 always writes a point, so find succeeds; only the digits before
  // it are grouped.
  const auto point = text.find('.');
  return group_thousands(text.substr(0, point)) + std::string(text.substr(point));
}

std::string format_rate(double bytes_per_second) {
  static constexpr std::array<std::string_view, 4> kUnits{"Bytes/s", "KB/s", "MB/s", "GB/s"};
  return scaled(bytes_per_second, kUnits);
}

std::string format_amount(double bytes) {
  static constexpr std::array<std::string_view, 4> kUnits{"Bytes", "KB", "MB", "GB"};
  return scaled(bytes, kUnits);
}

std::string format_megabytes(double bytes) {
  if (!valid_quantity(bytes)) return std::string(kMissing);
  return fixed2(bytes / (1024.0 * 1024.0)) + " MB";
}

std::string format_mhz(double mhz) {
  if (!valid_quantity(mhz)) return std::string(kMissing);
  return fixed2(mhz) + " MHz";
}

namespace {
std::string whole_percent(double percent, std::string_view sign) {
  // The upper limit keeps the cast below within unsigned long long, as converting a double out of
  // range is undefined.
  if (!valid_quantity(percent) || percent > 1e18) return std::string(kMissing);
  const double shown = std::round(percent);
  return group_thousands(std::to_string(static_cast<unsigned long long>(shown))) +
         std::string(sign);
}
}  // namespace

std::string format_cpu_usage(double percent) { return whole_percent(percent, " %"); }

std::string format_percent(double percent) { return whole_percent(percent, "%"); }

std::string format_uptime(double seconds) {
  if (!valid_quantity(seconds) || seconds > 1e15) return std::string(kMissing);
  // Part minutes are dropped, not rounded: 90061 s is 1501 minutes, shown as "up 1 day, 01:01".
  const auto total_minutes = static_cast<unsigned long long>(seconds / 60.0);
  const unsigned long long days = total_minutes / (24ull * 60);
  const unsigned hours = static_cast<unsigned>(total_minutes / 60 % 24);
  const unsigned minutes = static_cast<unsigned>(total_minutes % 60);
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02u:%02u", hours, minutes);
  std::string out = "up ";
  if (days > 0) {
    out += group_thousands(std::to_string(days));
    out += days == 1 ? " day, " : " days, ";
  }
  out += clock;
  return out;
}

std::string clean_field(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the < 0x20 test
    // as control bytes without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '|')
      out += "\u00A6";
    else if (byte < 0x20 || byte == 0x7F)
      out += kControlStandIn;
    else
      out += c;
  }
  return out;
}

}  // namespace vigil::monitor
