// The texts of network error codes and the small value conversions that every part of the
// socket component shares: 16-bit/32-bit word conversions for ports, event codes and error
// codes, and turning the single-byte strings the network library returns into text.
// Stateless; everything here may be called from any code on the message-loop thread.
#pragma once

#include <cstdint>
#include <string>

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
