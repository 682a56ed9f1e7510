// x11_grab: the test's own view of the X server's keyboard and pointer grabs.
//   x11_grab hold           grabs the keyboard and the pointer (retrying up to 10 s), prints
//                           "held" and keeps them until it is ended
//   x11_grab held SECONDS   waits until another client holds both grabs; status 0 then,
//                           1 if that did not happen in time
// A grab is seen as held by another client when the X server refuses it with AlreadyGrabbed;
// a probe that succeeds is let go at once.
#include <xcb/xcb.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

struct Grabs {
  std::uint8_t keyboard = 0xff, pointer = 0xff;  // the X server's status of each grab
};

Grabs grab_both(xcb_connection_t* c, xcb_window_t root) {
  const auto k =
      xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  const auto p =
      xcb_grab_pointer(c, 0, root, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                       XCB_GRAB_MODE_ASYNC, XCB_WINDOW_NONE, XCB_CURSOR_NONE, XCB_CURRENT_TIME);
  Grabs g;
  if (auto* r = xcb_grab_keyboard_reply(c, k, nullptr)) g.keyboard = r->status, std::free(r);
  if (auto* r = xcb_grab_pointer_reply(c, p, nullptr)) g.pointer = r->status, std::free(r);
  return g;
}

void ungrab_both(xcb_connection_t* c) {
  xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
  xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
  // A round trip: both requests have reached the server before the next try.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace

int main(int argc, char** argv) {
  const bool hold = argc == 2 && std::strcmp(argv[1], "hold") == 0;
  const bool held = argc == 3 && std::strcmp(argv[1], "held") == 0;
  if (!hold && !held) {
    std::fprintf(stderr, "usage: x11_grab hold | held SECONDS\n");
    return 2;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    std::fprintf(stderr, "x11_grab: no X display\n");
    return 2;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const auto limit =
      std::chrono::steady_clock::now() +
      std::chrono::milliseconds(hold ? 10000 : static_cast<long>(std::atof(argv[2]) * 1000));
  while (std::chrono::steady_clock::now() < limit) {
    const Grabs g = grab_both(c, root);
    if (hold && g.keyboard == XCB_GRAB_STATUS_SUCCESS && g.pointer == XCB_GRAB_STATUS_SUCCESS) {
      std::printf("held\n");
      std::fflush(stdout);
      for (;;) ::pause();
    }
    if (held && g.keyboard == XCB_GRAB_STATUS_ALREADY_GRABBED &&
        g.pointer == XCB_GRAB_STATUS_ALREADY_GRABBED) {
      xcb_disconnect(c);
      return 0;
    }
    ungrab_both(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::fprintf(stderr, "x11_grab: %s\n",
               hold ? "could not take the grabs" : "nobody else holds both grabs");
  xcb_disconnect(c);
  return 1;
}
