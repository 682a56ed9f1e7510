// Number and unit formatting for the monitor service's reply fields.
// Owns only pure functions: every text the saver's figure labels show is built here, in one
// fixed style (comma thousands separators, a point before two decimals) that does not depend on
// the process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vigil::monitor {

// Shown in a field whose figure could not be measured.
inline constexpr std::string_view kMissing = "n/a";

// "1234567" -> "1,234,567". Takes a run of decimal digits, optionally preceded by "-".
std::string group_thousands(std::string_view digits);

// 1234.567 -> "1,234.57" (correctly rounded to two decimals). Non-finite -> "n/a".
std::string fixed2(double value);

// Bytes per second in the largest of Bytes/s, KB/s, MB/s, GB/s (steps of 1024) that keeps the
// shown number at 1 or above: "0.00 Bytes/s", "1.52 KB/s". The unit is chosen on the rounded
// number, so 1023.999 shows as "1.00 KB/s", never "1,024.00 Bytes/s".
// Negative or non-finite -> "n/a".
std::string format_rate(double bytes_per_second);

// An amount of bytes the same way in Bytes, KB, MB, GB: "0.00 Bytes", "3.20 GB".
std::string format_amount(double bytes);

// An amount of bytes always in MB: "7,821.45 MB".
std::string format_megabytes(double bytes);

// A clock speed: "2,394.00 MHz".
std::string format_mhz(double mhz);

// CPU usage rounded to a whole number, with a blank before the sign: "12 %".
std::string format_cpu_usage(double percent);

// A share rounded to a whole number, without a blank: "43%".
std::string format_percent(double percent);

// Time since boot: "up 04:12", "up 1 day, 00:05", "up 3 days, 04:12" (hours:minutes).
std::string format_uptime(double seconds);

// What a control byte of a text field becomes: visible on any terminal and in the saver's
// single-byte code page, and one character wide, as the byte it stands for was meant to be.
inline constexpr char kControlStandIn = '?';

// Makes a text safe as one reply field: the field separator "|" becomes "¦" (U+00A6, which the
// saver's single-byte code page can show), so a host name or a mount point can never shift the
// fields after it, and each control byte (0x00-0x1F and 0x7F: ESC, TAB, NUL, newline, DEL...)
// becomes kControlStandIn, so none reaches a terminal or a label as it is. Every other byte
// stays as it is.
std::string clean_field(std::string_view text);

}  // namespace vigil::monitor
