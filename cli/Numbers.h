// Numbers: the strict readings of number arguments. Each takes the whole text or nothing:
// no blanks, no sign where none is meant, no trailing junk, no hexadecimal, no "inf" or "nan".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace cli {

// A decimal port 0..65535.
std::optional<int32_t> parse_port(std::string_view text);

// A decimal count of seconds with an optional fraction ("2", "0.25", "1e1" is refused), from
// 0 up to and including `most`.
std::optional<double> parse_seconds(std::string_view text, double most);

// A decimal whole number from `least` to `most`.
std::optional<int64_t> parse_whole(std::string_view text, int64_t least, int64_t most);

}  // namespace cli
