// The stats protocol between the saver and the monitor service: the request text, the address
// and the two fixed ports both ends use, and the reply's shape (fields separated by "|", the
// first sixteen of them used), with the split and the join of a reply. Plain constants and two
// plain functions; no socket, no Qt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vigil::stats_protocol {

// Both ends are on the loopback address.
inline constexpr const char* kAddress = "127.0.0.1";
// The monitor service answers on this port; the saver binds the other one.
inline constexpr int32_t kMonitorPort = 1979;
inline constexpr int32_t kSaverPort = 1980;
// The request datagram: these 11 bytes, nothing else.
inline constexpr const char* kRequest = "screensaver";

inline constexpr char kSeparator = '|';
// The fields a reply carries; a reader ignores any after these.
inline constexpr std::size_t kFieldCount = 16;
using Fields = std::array<std::string, kFieldCount>;

// The text split at every "|", compared exactly: two separators in a row give an empty field,
// a separator at either end an empty first or last field, a text without one a single field.
// The empty text gives one empty field.
std::vector<std::string> split_fields(std::string_view text);

// The reply text: the fields joined by "|".
std::string join_fields(const Fields& fields);

}  // namespace vigil::stats_protocol
