// A Windows-Sockets-1.1-shaped sockets API over POSIX sockets, epoll and worker threads.
// Owns the socket handle table (our own handle numbers, increasing and not reused until they
// reach the largest SOCKET, then from the smallest free one again, each mapped to a kernel fd),
// the readiness notification state of each handle, the asynchronous host lookups and the
// per-thread last error (docs/architecture.md, "Where process-wide state lives", says where each
// lives). Notifications and lookup completions are delivered as posted messages to message
// windows (window.h) by the pump (pump.h), on the pump thread. Everything here is for use from
// the pump thread only.
//
// This header includes no POSIX header, and constants whose plain names are POSIX macros
// (AF_INET, SOCK_STREAM, MSG_PEEK, FIONREAD, ...) carry a WS_ prefix. A file that needs POSIX
// as well includes platform/posix.h, which undoes the macros named like this header's
// INADDR_NONE, htons, ntohs, htonl and ntohl. All addresses and ports in SOCKADDR_IN are in
// network byte order, as in Windows Sockets.
#pragma once

#include <cstdint>

#include "vigil/platform/window.h"

namespace plat {

using SOCKET = int32_t;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;
constexpr uint32_t INADDR_NONE = 0xFFFFFFFF;
constexpr uint32_t WS_INADDR_ANY = 0;

// Address family, socket types, protocols.
constexpr int WS_AF_INET = 2;
constexpr int WS_SOCK_STREAM = 1;
constexpr int WS_SOCK_DGRAM = 2;
constexpr int WS_IPPROTO_TCP = 6;
constexpr int WS_IPPROTO_UDP = 17;

// Socket options (level WS_SOL_SOCKET unless noted).
constexpr int WS_SOL_SOCKET = 0xFFFF;
constexpr int WS_SO_ACCEPTCONN = 0x0002;
constexpr int WS_SO_REUSEADDR = 0x0004;
constexpr int WS_SO_KEEPALIVE = 0x0008;
constexpr int WS_SO_BROADCAST = 0x0020;
constexpr int WS_SO_LINGER = 0x0080;  // value: WS_LINGER
constexpr int WS_SO_SNDBUF = 0x1001;
constexpr int WS_SO_RCVBUF = 0x1002;
constexpr int WS_SO_ERROR = 0x1007;
constexpr int WS_SO_TYPE = 0x1008;
constexpr int WS_SO_MAX_MSG_SIZE = 0x2003;
constexpr int WS_TCP_NODELAY = 0x0001;  // level WS_IPPROTO_TCP

struct WS_LINGER {
  uint16_t l_onoff;
  uint16_t l_linger;  // seconds
};

// recv/recvfrom flags.
constexpr int WS_MSG_PEEK = 2;

// ioctlsocket commands (Windows values).
constexpr int32_t WS_FIONREAD = 0x4004667F;
constexpr int32_t WS_FIONBIO = static_cast<int32_t>(0x8004667EU);

// Readiness events for WSAAsyncSelect (low 16 bits of a notification's lParam).
constexpr int32_t FD_READ = 1;
constexpr int32_t FD_WRITE = 2;
constexpr int32_t FD_OOB = 4;
constexpr int32_t FD_ACCEPT = 8;
constexpr int32_t FD_CONNECT = 16;
constexpr int32_t FD_CLOSE = 32;

// Windows Sockets error codes.
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETOOMANYREFS = 10059;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAELOOP = 10062;
constexpr int WSAENAMETOOLONG = 10063;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAEPROCLIM = 10067;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

struct SOCKADDR {
  uint16_t sa_family;
  char sa_data[14];
};
static_assert(sizeof(SOCKADDR) == 16);

struct SOCKADDR_IN {
  int16_t sin_family;
  uint16_t sin_port;  // network byte order
  uint32_t sin_addr;  // network byte order
  char sin_zero[8];
};
static_assert(sizeof(SOCKADDR_IN) == 16);

// A host entry. Where a call fills one into a caller's buffer, every pointer points into
// that same buffer. h_addr_list holds pointers to 4-byte addresses in network byte order,
// ended by a null pointer; h_aliases is an empty list (just the null pointer).
struct HOSTENT {
  char* h_name;
  char** h_aliases;
  int16_t h_addrtype;
  int16_t h_length;
  char** h_addr_list;
};

struct WSADATA {
  uint16_t wVersion;
  uint16_t wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
  uint16_t iMaxSockets;
  uint16_t iMaxUdpDg;
  char* lpVendorInfo;
};

// Parts of a notification's lParam: low 16 bits the event (or, for a lookup completion, the
// buffer length needed), high 16 bits the error code.
constexpr uint16_t wsa_lparam_low(LPARAM lParam) { return static_cast<uint16_t>(lParam & 0xFFFF); }
constexpr uint16_t wsa_lparam_error(LPARAM lParam) {
  return static_cast<uint16_t>((lParam >> 16) & 0xFFFF);
}
constexpr LPARAM wsa_make_lparam(uint32_t low, uint32_t error) {
  return static_cast<LPARAM>(static_cast<int32_t>(((error & 0xFFFFU) << 16) | (low & 0xFFFFU)));
}

// ---- Library start and stop ------------------------------------------------------------
// Every call below except WSAStartup, WSAGetLastError, WSASetLastError and the pure
// conversions (inet_addr, inet_ntoa, htons, ntohs, htonl, ntohl) fails with
// WSANOTINITIALISED (10093) until WSAStartup has succeeded.

// Starts the library; version 1.1 (0x0101) is the only one offered (higher requests get 1.1,
// lower ones fail with WSAVERNOTSUPPORTED). Returns 0 or the error code itself (not the last
// error). Null data: WSAEFAULT. Each success must be balanced by one WSACleanup.
int WSAStartup(uint16_t wVersionRequested, WSADATA* data);

// Balances one WSAStartup. The last one closes every socket still open and cancels every
// pending lookup. Returns 0, or SOCKET_ERROR with the last error set.
int WSACleanup();

int WSAGetLastError();
void WSASetLastError(int error);

// ---- Notifications ---------------------------------------------------------------------
// Asks for readiness notifications for `s`: message `wMsg` posted to `hwnd` with wParam = s
// and lParam = wsa_make_lparam(event, error) for each event in `lEvent` (FD_READ | FD_WRITE |
// FD_ACCEPT | FD_CONNECT | FD_CLOSE). Puts the socket into non-blocking mode and replaces any
// earlier selection; lEvent 0 stops notifications (the socket stays non-blocking). Which
// notification is posted when, and which call re-enables it, follows the Windows Sockets
// rules (docs/architecture.md, "The notification rules", has them and traces two of them from
// the kernel to the event). A socket returned by accept on a
// selected listening socket inherits the selection.
int WSAAsyncSelect(SOCKET s, HWND hwnd, uint32_t wMsg, int32_t lEvent);

// Starts an asynchronous lookup of the IPv4 addresses of `name` on a worker thread. Returns
// the request handle (positive, never reused), or 0 with the last error set. On completion
// message `wMsg` is posted to `hwnd` with wParam = the request handle and lParam =
// wsa_make_lparam(buffer length needed, error). Just before that message is delivered (on
// the pump thread, never earlier, never by a worker) a HOSTENT is written at the start of
// `buf` with every pointer pointing into `buf`; the buffer is written only on success.
// Errors: 11001 no such host, 11002 try again, 11003 unrecoverable, 11004 the name exists but
// has no IPv4 address, 10055 the buffer is too small (the low word then says how much is
// needed). Names ending in ".invalid" never exist. The buffer must stay valid until the
// message is delivered or the request is cancelled.
int32_t WSAAsyncGetHostByName(HWND hwnd, uint32_t wMsg, const char* name, char* buf, int buflen);

// Cancels a lookup: afterwards its message is never delivered and its buffer never written.
// Returns 0; SOCKET_ERROR with WSAEALREADY (10037) when the lookup had already finished (its
// message, if still queued, is dropped all the same); WSAEINVAL for a handle never issued.
int WSACancelAsyncRequest(int32_t handle);

// ---- Sockets ---------------------------------------------------------------------------
// Calls on an unknown or closed handle fail with WSAENOTSOCK (10038); null pointers and short
// lengths fail with WSAEFAULT (10014), other bad arguments with WSAEINVAL (10022).
// SIGPIPE is never raised: a send to a reset peer fails with 10054.

SOCKET socket(int af, int type, int protocol);
// Closes the handle and drops every notification still queued for it.
int closesocket(SOCKET s);
int bind(SOCKET s, const SOCKADDR* name, int namelen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, SOCKADDR* addr, int* addrlen);
// On a non-blocking socket: SOCKET_ERROR with WSAEWOULDBLOCK (10035) while the connection is
// being made; FD_CONNECT tells the outcome.
int connect(SOCKET s, const SOCKADDR* name, int namelen);
int send(SOCKET s, const char* buf, int len, int flags);
int sendto(SOCKET s, const char* buf, int len, int flags, const SOCKADDR* to, int tolen);
// On a datagram socket a buffer shorter than the datagram is filled, the datagram removed
// (unless WS_MSG_PEEK) and the call fails with WSAEMSGSIZE (10040).
int recv(SOCKET s, char* buf, int len, int flags);
int recvfrom(SOCKET s, char* buf, int len, int flags, SOCKADDR* from, int* fromlen);
// WS_FIONREAD: stream: bytes waiting; datagram: size of the next datagram (0 for an empty one
// or none). WS_FIONBIO: nonzero = non-blocking; a selected socket cannot be made blocking.
int ioctlsocket(SOCKET s, int32_t cmd, uint32_t* argp);
// Options: WS_SO_SNDBUF, WS_SO_RCVBUF (what Linux reports), WS_SO_MAX_MSG_SIZE (65507, for
// datagram sockets only), WS_SO_BROADCAST, WS_SO_REUSEADDR, WS_SO_KEEPALIVE, WS_SO_LINGER,
// WS_SO_ERROR, WS_SO_TYPE, WS_SO_ACCEPTCONN; WS_TCP_NODELAY at level WS_IPPROTO_TCP.
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
// An unbound socket: WSAEINVAL.
int getsockname(SOCKET s, SOCKADDR* name, int* namelen);
int getpeername(SOCKET s, SOCKADDR* name, int* namelen);
// Half-close. SD_SEND ends the sending direction of a connected stream: the peer reads the
// end of the stream after the bytes the kernel still holds; receiving goes on as before
// (FD_READ, and FD_CLOSE once the peer closes too); later sends fail with WSAESHUTDOWN
// (10058). A second SD_SEND does nothing more. WSAENOTCONN for a stream that is not
// connected; SD_RECEIVE and SD_BOTH are not provided (WSAEOPNOTSUPP), other values WSAEINVAL.
constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;
int shutdown(SOCKET s, int how);

// ---- Names and conversions -------------------------------------------------------------
// The host name including its terminator; WSAEFAULT when it does not fit.
int gethostname(char* name, int namelen);
// Blocking lookups. The result lives in one static record, overwritten by the next call;
// null with the last error (11001, 11002, 11003, 11004) on failure.
HOSTENT* gethostbyname(const char* name);
HOSTENT* gethostbyaddr(const char* addr, int len, int type);
// Dotted text (also the shorter and octal/hex forms) to a network-order address;
// INADDR_NONE when the text is not an address (and for "255.255.255.255").
uint32_t inet_addr(const char* cp);
// Network-order address to dotted text in a static buffer, overwritten by the next call.
char* inet_ntoa(uint32_t in);
uint16_t htons(uint16_t v);
uint16_t ntohs(uint16_t v);
uint32_t htonl(uint32_t v);
uint32_t ntohl(uint32_t v);

// ---- Diagnostics -----------------------------------------------------------------------
// The kernel fd behind a handle, or -1. For tests and diagnostics only; never close it.
int native_fd(SOCKET s);
// True once a worker has finished the lookup `request` (its message may still be waiting in
// the queue); false while it runs, and for requests unknown, delivered or cancelled.
bool lookup_finished(int32_t request);

}  // namespace plat
