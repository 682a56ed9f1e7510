// Test fault seam: makes chosen platform calls fail on demand with a chosen code, for
// failures the operating system will not produce at will. Inert unless armed.
// Names are the call names ("socket", "getsockopt", "setsockopt", "closesocket",
// "WSAStartup", "WSACleanup", "WSAAsyncSelect", "WSAAsyncGetHostByName",
// "WSACancelAsyncRequest", "CreateWindowExA", "DestroyWindow", "SetWindowLongA",
// "GlobalAlloc", "bind", "listen", "getsockname", "getpeername", "shutdown", "accept", "connect", "send",
// "sendto", "recv", "recvfrom", "ioctlsocket", "gethostname", "gethostbyname"), and
// "resolver": the next gethostbyname meets a resolver that knows no name at all.
// An armed call fails with that code (setting the last error, or returning it where the call
// returns its error, and returning the call's failure value) without doing its work.
#pragma once

#include <string>

namespace plat::fault {

// The next `times` calls of `call` fail with `wsa_error`; times <= 0 means until disarmed.
// Arming a call again replaces its earlier arming.
void arm(const std::string& call, int wsa_error, int times = 1);

// Removes every arming and the send limit.
void disarm_all();

// Stream sends hand at most `max_bytes_per_call` bytes to the kernel per call (a short
// write, as a full send buffer produces); 0 = no limit.
void limit_send(int max_bytes_per_call);

// For the platform's own use: if `call` is armed, consumes one arming and returns its code;
// otherwise 0.
int take(const char* call);

}  // namespace plat::fault
