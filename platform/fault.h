// Test fault seam: makes chosen platform calls fail on demand with a chosen code, for failures
// the operating system will not produce at will. Inert unless armed. A call is named by an
// enumerator, so a misspelt name does not compile. An armed call fails with its code (setting
// the last error, or returning it where the call returns its error, and returning the call's
// failure value) without doing its work.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::fault {

// The calls that can be armed, each named as the call itself; `resolver` is the resolver
// behind the next gethostbyname, which then knows no name at all.
enum class Call {
  WSAStartup,
  WSACleanup,
  WSAAsyncSelect,
  WSAAsyncGetHostByName,
  WSACancelAsyncRequest,
  socket,
  closesocket,
  bind,
  listen,
  accept,
  connect,
  send,
  sendto,
  recv,
  recvfrom,
  ioctlsocket,
  getsockopt,
  setsockopt,
  getsockname,
  getpeername,
  shutdown,
  gethostname,
  gethostbyname,
  CreateWindowExA,
  DestroyWindow,
  SetWindowLongA,
  GlobalAlloc,
  resolver,
};
constexpr std::size_t kCalls = static_cast<std::size_t>(Call::resolver) + 1;

// The call's name ("socket", "WSAStartup", ...), for messages.
const char* call_name(Call call);

// The next `times` calls of `call` fail with `wsa_error`; times <= 0 means until disarmed.
// Arming a call again replaces its earlier arming.
void arm(Call call, int wsa_error, int times = 1);

// Removes every arming and the send limit.
void disarm_all();

// Stream sends hand at most `max_bytes_per_call` bytes to the kernel per call (a short
// write, as a full send buffer produces); 0 = no limit.
void limit_send(int max_bytes_per_call);

// The socket handle the next socket or accept gives out is `handle` (positive), if it is free;
// returns the one it would have been. For tests of the handles' wrap after the largest one.
int32_t set_next_socket_handle(int32_t handle);

// For the platform's own use: if `call` is armed, consumes one arming and returns its code;
// otherwise 0. While nothing is armed (armed_calls, kept by fault.cpp), that is one test.
extern int armed_calls;
int take_armed(Call call);
inline int take(Call call) { return armed_calls == 0 ? 0 : take_armed(call); }

}  // namespace plat::fault
