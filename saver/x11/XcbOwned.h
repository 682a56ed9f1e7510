// Owning pointers for what xcb hands over: a reply, an error or an event is one block from
// malloc that its receiver frees with free(); a connection of our own is closed with
// xcb_disconnect (also one that has an error, as xcb_connect always gives one to close).
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace vigil::saver {

struct XcbFree {
  void operator()(void* block) const noexcept { std::free(block); }
};

// A reply, an error or an event; nullptr where xcb gave none.
template <class T>
using XcbOwned = std::unique_ptr<T, XcbFree>;

struct XcbDisconnect {
  void operator()(xcb_connection_t* c) const noexcept { xcb_disconnect(c); }
};

using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

}  // namespace vigil::saver
