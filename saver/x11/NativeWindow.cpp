// X11 calls of the saver window.
//
// Seen with Qt 6.4 on Xvfb: QWidget::raise() does not restack a top-level window there, while
// a configure request with stack mode Above on the window does, so the restack goes straight
// to xcb. Under a window manager the request is redirected to it, which honours it for a
// window that asked to stay above (Qt::WindowStaysOnTopHint sets _NET_WM_STATE_ABOVE).
#include "NativeWindow.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vigil/saver/core/Step.h"
#include "vigil/saver/x11/XcbOwned.h"

namespace vigil::saver {

namespace {

xcb_connection_t* x11_connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  const auto cookie =
      xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(name)), name);
  const XcbOwned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

void set_window_pos_topmost(QWidget* window) {
  if (!window->isVisible()) {
    // SWP_SHOWWINDOW with SWP_NOACTIVATE: shown, not activated.
    const bool was = window->testAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window->show();
    window->setAttribute(Qt::WA_ShowWithoutActivating, was);
  }
  xcb_connection_t* c = x11_connection();
  if (!c) throw StepFailed("no X11 window to restack");
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  const auto cookie = xcb_configure_window_checked(c, static_cast<xcb_window_t>(window->winId()),
                                                   XCB_CONFIG_WINDOW_STACK_MODE, &above);
  if (XcbOwned<xcb_generic_error_t>(xcb_request_check(c, cookie)))
    throw StepFailed("restack refused");
}

void mark_skip_taskbar(QWidget* window) {
  xcb_connection_t* c = x11_connection();
  if (!c) return;
  const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
  const xcb_atom_t state = intern(c, "_NET_WM_STATE");
  const xcb_atom_t skip_taskbar = intern(c, "_NET_WM_STATE_SKIP_TASKBAR");
  const xcb_atom_t skip_pager = intern(c, "_NET_WM_STATE_SKIP_PAGER");
  if (state == XCB_ATOM_NONE || skip_taskbar == XCB_ATOM_NONE) return;

  // Keep whatever Qt has put there already; add ours. Qt merges into the existing list
  // when it maps the window.
  std::vector<xcb_atom_t> atoms;
  const auto cookie = xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024);
  if (const XcbOwned<xcb_get_property_reply_t> reply{xcb_get_property_reply(c, cookie, nullptr)}) {
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    atoms.assign(data, data + static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) /
                                  sizeof(xcb_atom_t));
  }
  for (xcb_atom_t a : {skip_taskbar, skip_pager}) {
    if (a != XCB_ATOM_NONE && std::find(atoms.begin(), atoms.end(), a) == atoms.end())
      atoms.push_back(a);
  }
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(atoms.size()), atoms.data());
  xcb_flush(c);
}

}  // namespace vigil::saver
