// Internal interfaces between the parts of platform/: the posted-message queue, the epoll
// set, the re-evaluation list of sockets, and the hooks by which the pump reaches the socket
// and lookup tables. Not a public header: nothing outside platform/ includes it.
#pragma once

#include <cstdint>

// POSIX macros with namesakes in our API. Implementation files include their system headers
// first and this header before any public one.
#undef INADDR_NONE
#undef htons
#undef ntohs
#undef htonl
#undef ntohl

#include "platform/winsock.h"

namespace plat::detail {

// One posted message. A message that carries a socket notification names its socket, so
// closesocket can drop it; a lookup completion names its request, so a cancel can drop it.
struct QueuedMessage {
  uint64_t seq = 0;
  HWND hwnd = 0;
  uint32_t msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  SOCKET socket = 0;     // nonzero: a readiness notification for this handle
  int32_t request = 0;   // nonzero: a lookup completion for this request
};

// ---- pump.cpp ----
void post(const QueuedMessage& m);  // pump thread only
void drop_socket_messages(SOCKET s);
void drop_request_messages(int32_t request);
void drop_window_messages(HWND hwnd);
// Registers a socket fd with the epoll set (edge-triggered; the socket table re-reads the
// real state at every report, see sockets.cpp). Returns false with errno on failure.
bool epoll_add_socket(int fd, SOCKET s);
void epoll_remove(int fd);
// Asks for `s` to be re-evaluated at the next pump (after a call that re-enables an event).
void mark_dirty(SOCKET s);
// Makes wait_fd() readable; safe from any thread.
void wake();

// ---- sockets.cpp ----
// An epoll report for `s`: `events` is the socket's readiness when the report was taken.
void socket_reported(SOCKET s, uint32_t events);
// Decides from the socket's readiness what the notification rules allow, and posts it.
void evaluate_socket(SOCKET s);
bool library_started();

// ---- lookups.cpp ----
// Moves finished lookups into the message queue (pump thread).
void collect_lookups();
// Called by the pump right before a completion is delivered: fills the caller's buffer and
// forgets the request. False: the request is gone (cancelled) and the message is dropped.
bool deliver_lookup(int32_t request);
// Forgets a request whose window has gone; nothing is written.
void forget_lookup(int32_t request);
void cancel_all_lookups();

// ---- window.cpp ----
WNDPROC window_proc(HWND hwnd);

// ---- errors.cpp ----
// Sets the last error and returns SOCKET_ERROR, for `return fail(code);`.
int fail(int wsa_error);

}  // namespace plat::detail

namespace plat::fault {
// The send limit set by limit_send (0 = none), for the socket table.
int current_send_limit();
}  // namespace plat::fault
