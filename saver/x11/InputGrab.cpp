// The grabs go straight to xcb on Qt's connection: Qt's own grab calls report the keyboard
// to the grab window only (no owner events) and route the pointer through Qt's mouse
// grabber, and neither says why a grab was refused.
#include "InputGrab.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>

#include "vigil/saver/x11/XcbOwned.h"

namespace vigil::saver {

namespace {

xcb_connection_t* x11_connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

constexpr std::uint16_t kPointerEvents =
    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
    XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;

}  // namespace

InputGrab::InputGrab(QWidget* window) : QObject(window), window_(window) {
  retry_.setInterval(kRetryEvery);
  connect(&retry_, &QTimer::timeout, this, &InputGrab::try_grabs);
  window_->installEventFilter(this);
}

InputGrab::~InputGrab() { release(); }

void InputGrab::start() {
  if (!x11_connection() || (keyboard_held_ && pointer_held_)) return;
  tries_left_ = static_cast<int>(kRetryFor / kRetryEvery);
  try_grabs();
}

void InputGrab::try_grabs() {
  xcb_connection_t* c = x11_connection();
  if (!c) return;
  const auto window = static_cast<xcb_window_t>(window_->winId());
  // Both requests go out before either reply is read: one round trip per try.
  xcb_grab_keyboard_cookie_t keyboard{};
  xcb_grab_pointer_cookie_t pointer{};
  if (!keyboard_held_)
    keyboard =
        xcb_grab_keyboard(c, 1, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  if (!pointer_held_)
    // No cursor of its own: the pointer keeps the look of the window it is over (blank
    // over the saver).
    pointer =
        xcb_grab_pointer(c, 1, window, kPointerEvents, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                         XCB_WINDOW_NONE, XCB_CURSOR_NONE, XCB_CURRENT_TIME);
  if (!keyboard_held_) {
    if (const XcbOwned<xcb_grab_keyboard_reply_t> reply{
            xcb_grab_keyboard_reply(c, keyboard, nullptr)})
      keyboard_held_ = reply->status == XCB_GRAB_STATUS_SUCCESS;
  }
  if (!pointer_held_) {
    if (const XcbOwned<xcb_grab_pointer_reply_t> reply{xcb_grab_pointer_reply(c, pointer, nullptr)})
      pointer_held_ = reply->status == XCB_GRAB_STATUS_SUCCESS;
  }
  if (keyboard_held_ && pointer_held_) {
    retry_.stop();
    return;
  }
  if (tries_left_-- > 0) {
    if (!retry_.isActive()) retry_.start();
    return;
  }
  retry_.stop();
  // The saver runs on: it still ends on the input that reaches its window.
  std::fprintf(stderr, "%s: could not grab the %s; another program holds it\n",
               qPrintable(QGuiApplication::applicationName()),
               !keyboard_held_ && !pointer_held_ ? "keyboard and the pointer"
               : !keyboard_held_                 ? "keyboard"
                                                 : "pointer");
}

void InputGrab::release() {
  retry_.stop();
  tries_left_ = 0;
  if (!keyboard_held_ && !pointer_held_) return;
  if (xcb_connection_t* c = x11_connection()) {
    if (keyboard_held_) xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    if (pointer_held_) xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_flush(c);
  }
  keyboard_held_ = pointer_held_ = false;
}

bool InputGrab::eventFilter(QObject* watched, QEvent* e) {
  if (watched == window_) {
    switch (e->type()) {
      case QEvent::Show: start(); break;
      case QEvent::Hide:
      case QEvent::Close: release(); break;
      default: break;
    }
  }
  return QObject::eventFilter(watched, e);
}

}  // namespace vigil::saver
