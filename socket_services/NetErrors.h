// The error catalogue of the socket component: every number it raises with its text (the
// network library's codes and the component's own), and one [[noreturn]] raise per kind, each
// throwing the ErrorReport of that number, its text and the caller's source. Beside it the
// small value conversions every part shares: 16-bit/32-bit words for ports, event codes and
// error codes, and the single-byte strings the network library returns as text.
// Stateless; everything here may be called from any code on the message-loop thread.
#pragma once

#include <cstdint>
#include <string>

#include "vigil/socket_services/ErrorReport.h"

namespace vigil::sck {

// The component's own numbers and texts. 40014 goes with two texts.
constexpr int32_t kInvalidCall = 5;
constexpr int32_t kOverflow = 6;
constexpr int32_t kOutOfMemory = 7;
constexpr int32_t kTypeMismatch = 13;
constexpr int32_t kInvalidUseOfNull = 94;
constexpr int32_t kKeyTaken = 457;
constexpr int32_t kWrongProtocolOrState = 40006;
constexpr int32_t kInvalidArgument = 40014;
constexpr int32_t kUnsupportedType = 40018;
constexpr int32_t kInvalidState = 40020;
inline constexpr const char* kInvalidCallText = "Invalid procedure call or argument";
inline constexpr const char* kOverflowText = "Overflow";
inline constexpr const char* kOutOfMemoryText = "Out of memory";
inline constexpr const char* kTypeMismatchText = "Type mismatch";
inline constexpr const char* kInvalidUseOfNullText = "Invalid use of Null";
inline constexpr const char* kKeyTakenText =
    "This key is already associated with an element of this collection";
inline constexpr const char* kWrongProtocolOrStateText =
    "Wrong protocol or connection state for the requested transaction or request";
inline constexpr const char* kOutOfRangeText =
    "The argument passed to a function was not in the correct format or in the specified range.";
inline constexpr const char* kInvalidArgumentText = "Invalid argument";  // no full stop
inline constexpr const char* kUnsupportedTypeText = "Unsupported variant type.";
inline constexpr const char* kInvalidStateText = "Invalid operation at current state";

// One raise per kind; `source` names the routine ("CSocketMaster.Bind", "Collection.Item").
[[noreturn]] void RaiseInvalidCall(const std::string& source);
[[noreturn]] void RaiseOverflow(const std::string& source);
[[noreturn]] void RaiseOutOfMemory(const std::string& source);
[[noreturn]] void RaiseTypeMismatch(const std::string& source);
[[noreturn]] void RaiseInvalidUseOfNull(const std::string& source);
[[noreturn]] void RaiseKeyTaken(const std::string& source);
[[noreturn]] void RaiseWrongProtocolOrState(const std::string& source);
[[noreturn]] void RaiseOutOfRange(const std::string& source);       // 40014, the range text
[[noreturn]] void RaiseInvalidArgument(const std::string& source);  // 40014, "Invalid argument"
[[noreturn]] void RaiseUnsupportedType(const std::string& source);
[[noreturn]] void RaiseInvalidState(const std::string& source);
// A code of the network library, with its description (DescribeNetworkError).
[[noreturn]] void RaiseNetworkError(int32_t code, const std::string& source);
// The network library's last error (WSAGetLastError), with its description.
[[noreturn]] void RaiseLastNetworkError(const std::string& source);

}  // namespace vigil::sck

namespace vigil::modSocketMaster {

// The description of a Windows Sockets error code ("Connection refused." for 10061), or
// "Unknown error." for any code outside the forty known ones (0, negatives, 7, 40006, ...).
std::string DescribeNetworkError(int32_t code);

// A 16-bit field the library returned in a signed variable, back as 0..65535.
int32_t SignedWordToUnsigned(int16_t value);

// A value 0..65535 as the signed 16-bit variable with the same bits (32768 gives -32768).
// Throws ErrorReport 6 "Overflow" (source "modSocketMaster.UnsignedToSignedWord") for a value
// below 0 or above 65535.
int16_t UnsignedToSignedWord(int32_t value);

// The low 16 bits of a value, as 0..65535.
int32_t LoWord(int32_t value);

// The high 16 bits of a value, as 0..65535 (an unsigned shift right by 16, negatives included).
int32_t HiWord(int32_t value);

// The NUL-terminated single-byte string at `address` as text (UTF-8), one character per byte
// through the system code page. A null address, an empty string or a failed copy give "".
std::string TextFromCString(const char* address);

}  // namespace vigil::modSocketMaster
