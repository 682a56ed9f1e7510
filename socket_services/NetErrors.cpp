// The error catalogue's raises, the network error texts and the word conversions shared by
// the socket component.
#include "vigil/socket_services/NetErrors.h"

#include <utility>

#include "vigil/platform/codepage.h"
#include "vigil/platform/memory.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket_services/ErrorReport.h"

namespace vigil::sck {

namespace {
// Turns error codes into thrown reports and converts the words and strings that arrive from the
// network library. The raises all end in Raise, which throws an ErrorReport, so control never
// returns to their caller. The component's own kinds pair a fixed number with a fixed text, while
// the network raises take their text from DescribeNetworkError. The word conversions are pure
// arithmetic on their argument, and UnsignedToSignedWord reports a bad value through the same
// raises.
[[noreturn]] void Raise(int32_t number, const std::string& source, std::string description) {
  throw ErrorReport(number, source, std::move(description));
}
}  // namespace

void RaiseInvalidCall(const std::string& source) { Raise(kInvalidCall, source, kInvalidCallText); }
void RaiseOverflow(const std::string& source) { Raise(kOverflow, source, kOverflowText); }
void RaiseOutOfMemory(const std::string& source) { Raise(kOutOfMemory, source, kOutOfMemoryText); }
void RaiseTypeMismatch(const std::string& source) {
  Raise(kTypeMismatch, source, kTypeMismatchText);
}
void RaiseInvalidUseOfNull(const std::string& source) {
  Raise(kInvalidUseOfNull, source, kInvalidUseOfNullText);
}
void RaiseKeyTaken(const std::string& source) { Raise(kKeyTaken, source, kKeyTakenText); }
void RaiseWrongProtocolOrState(const std::string& source) {
  Raise(kWrongProtocolOrState, source, kWrongProtocolOrStateText);
}
void RaiseOutOfRange(const std::string& source) {
  Raise(kInvalidArgument, source, kOutOfRangeText);
}
void RaiseInvalidArgument(const std::string& source) {
  Raise(kInvalidArgument, source, kInvalidArgumentText);
}
void RaiseUnsupportedType(const std::string& source) {
  Raise(kUnsupportedType, source, kUnsupportedTypeText);
}
void RaiseInvalidState(const std::string& source) {
  Raise(kInvalidState, source, kInvalidStateText);
}
void RaiseNetworkError(int32_t code, const std::string& source) {
  Raise(code, source, modSocketMaster::DescribeNetworkError(code));
}
void RaiseLastNetworkError(const std::string& source) {
  RaiseNetworkError(plat::WSAGetLastError(), source);
}

}  // namespace vigil::sck

namespace vigil::modSocketMaster {

std::string DescribeNetworkError(int32_t code) {
  switch (code) {
    case 10004: return "Interrupted function call.";
    case 10013: return "Permission denied.";
    case 10014: return "Bad address.";
    case 10022: return "Invalid argument.";
    case 10024: return "Too many open files.";
    case 10035: return "Resource temporarily unavailable.";
    case 10036: return "Operation now in progress.";
    case 10037: return "Operation already in progress.";
    case 10038: return "Socket operation on nonsocket.";
    case 10039: return "Destination address required.";
    case 10040: return "Message too long.";
    case 10041: return "Protocol wrong type for socket.";
    case 10042: return "Bad protocol option.";
    case 10043: return "Protocol not supported.";
    case 10044: return "Socket type not supported.";
    case 10045: return "Operation not supported.";
    case 10046: return "Protocol family not supported.";
    case 10047: return "Address family not supported by protocol family.";
    case 10048: return "Address already in use.";
    case 10049: return "Cannot assign requested address.";
    case 10050: return "Network is down.";
    case 10051: return "Network is unreachable.";
    case 10052: return "Network dropped connection on reset.";
    case 10053: return "Software caused connection abort.";
    case 10054: return "Connection reset by peer.";
    case 10055: return "No buffer space available.";
    case 10056: return "Socket is already connected.";
    case 10057: return "Socket is not connected.";
    case 10058: return "Cannot send after socket shutdown.";
    case 10060: return "Connection timed out.";
    case 10061: return "Connection refused.";
    case 10065: return "No route to host.";
    case 10067: return "Too many processes.";
    case 10091: return "Network subsystem is unavailable.";
    case 10092: return "Winsock.dll version out of range.";
    case 10093: return "Successful WSAStartup not yet performed.";
    case 11001: return "Host not found.";
    case 11002: return "Nonauthoritative host not found.";
    case 11003: return "This is a nonrecoverable error.";
    case 11004: return "Valid name, no data record of requested type.";
    // The known codes have gaps, 10059 and 10064 among them, and those land here too, so a caller
    // gets a usable text for every value.
    default: return "Unknown error.";
  }
}

int32_t SignedWordToUnsigned(int16_t value) {
  // Widening comes before the addition, so the sum is done in 32 bits: a port held as -15536 gives
  // 50000, and -1 gives 65535.
  return value < 0 ? static_cast<int32_t>(value) + 65536 : static_cast<int32_t>(value);
}

namespace {

// Out of line: the report's source text would otherwise give every conversion (one per
// datagram sent, through SocketAddress) a stack frame of its own.
[[noreturn, gnu::cold, gnu::noinline]] void RaiseWordOverflow() {
  sck::RaiseOverflow("modSocketMaster.UnsignedToSignedWord");
}

}  // namespace

int16_t UnsignedToSignedWord(int32_t value) {
  if (value < 0 || value > 65535) RaiseWordOverflow();
  return static_cast<int16_t>(value <= 32767 ? value : value - 65536);
}

// With HiWord this splits a packed message parameter: 0x274D0010 gives 16 here and 10061 there.
int32_t LoWord(int32_t value) { return value & 0xFFFF; }

// The shift is done unsigned because a signed one would copy the sign bit down: -65536 gives 65535
// here, not -1.
int32_t HiWord(int32_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value) >> 16); }

std::string TextFromCString(const char* address) {
  // lstrlenA returns 0 for a null pointer, so the test below covers null as well as empty text
  // before a view is built on the address.
  const int length = plat::lstrlenA(address);
  if (length <= 0) return std::string();
  // Converted where it lies: it runs for every datagram's sender, and a copy first would cost
  // an allocation each time for nothing.
  return plat::bytes_to_text(std::string_view(address, static_cast<size_t>(length)));
}

}  // namespace vigil::modSocketMaster
