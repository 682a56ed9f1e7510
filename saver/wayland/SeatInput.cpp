// The seat's devices and their events.
#include "SeatInput.h"

#include <unistd.h>

namespace vigil::saver::wayland {

namespace {

// The keyboard and pointer listeners get the address of handlers_ as data, not the SeatInput; the
// seat's own listener gets the SeatInput.
SeatInput::Handlers& handlers_of(void* data) { return *static_cast<SeatInput::Handlers*>(data); }

// The descriptor belongs to the client once received, so each keymap event would leak one if it
// were not closed.
void on_keymap(void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) {
  // The saver reads no key's meaning: any key ends it.
  close(fd);
}
// Keys already held when the focus arrives come in the array here and are ignored, so they don't
// count as a press.
void on_key_enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void on_key_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void on_key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
            std::uint32_t state) {
  // Releases are passed over, so letting go of a key held since before the start does not end the
  // saver.
  if (state == WL_KEYBOARD_KEY_STATE_PRESSED && handlers_of(data).pressed)
    handlers_of(data).pressed();
}
void on_modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                  std::uint32_t) {}
void on_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

const wl_keyboard_listener kKeyboardListener = {on_keymap, on_key_enter, on_key_leave,
                                                on_key,    on_modifiers, on_repeat_info};

// A null surface hides the cursor. This is repeated at each enter, because the request needs that
// enter's serial and the cursor image is undefined until it is set. The entry position is not
// passed to moved.
void on_pointer_enter(void*, wl_pointer* pointer, std::uint32_t serial, wl_surface*, wl_fixed_t,
                      wl_fixed_t) {
  wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
}
void on_pointer_leave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
void on_motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
  if (handlers_of(data).moved) handlers_of(data).moved(x, y);
}
void on_button(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t,
               std::uint32_t state) {
  if (state == WL_POINTER_BUTTON_STATE_PRESSED && handlers_of(data).pressed)
    handlers_of(data).pressed();
}
// Scrolling does not count as input here, but the handlers must exist: libwayland aborts on an
// event whose handler is null.
void on_axis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void on_frame(void*, wl_pointer*) {}
void on_axis_source(void*, wl_pointer*, std::uint32_t) {}
void on_axis_stop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void on_axis_discrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

// The null entry is for axis_value120, an event of version 8. A pointer inherits its seat's
// version, so the seat has to be bound below 8.
const wl_pointer_listener kPointerListener = {
    on_pointer_enter, on_pointer_leave, on_motion,    on_button,        on_axis,
    on_frame,         on_axis_source,   on_axis_stop, on_axis_discrete, nullptr};

}  // namespace

// The listeners hold the addresses of this object and of handlers_, so it must stay at one place
// in memory while the seat lives.
SeatInput::SeatInput(std::uint32_t name, wl_seat* seat, Handlers handlers)
    : name_(name), seat_(seat), handlers_(std::move(handlers)) {
  static const wl_seat_listener seat_listener = {&SeatInput::on_capabilities, &SeatInput::on_name};
  wl_seat_add_listener(seat_, &seat_listener, this);
}

// Devices go before the seat they came from. As with each device, the release request is sent only
// if the bound version has it; otherwise just the proxy is destroyed.
SeatInput::~SeatInput() {
  drop_keyboard();
  drop_pointer();
  if (wl_seat_get_version(seat_) >= WL_SEAT_RELEASE_SINCE_VERSION)
    wl_seat_release(seat_);
  else
    wl_seat_destroy(seat_);
}

void SeatInput::drop_keyboard() {
  if (!keyboard_) return;
  if (wl_keyboard_get_version(keyboard_) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
    wl_keyboard_release(keyboard_);
  else
    wl_keyboard_destroy(keyboard_);
  // Cleared so that on_capabilities can fetch a new keyboard when one is plugged in again.
  keyboard_ = nullptr;
}

void SeatInput::drop_pointer() {
  if (!pointer_) return;
  if (wl_pointer_get_version(pointer_) >= WL_POINTER_RELEASE_SINCE_VERSION)
    wl_pointer_release(pointer_);
  else
    wl_pointer_destroy(pointer_);
  pointer_ = nullptr;
}

void SeatInput::on_capabilities(void* data, wl_seat*, std::uint32_t caps) {
  auto* self = static_cast<SeatInput*>(data);
  // Each event carries the full set, not a change: going from keyboard and pointer to keyboard
  // alone drops the pointer and keeps the keyboard object, which is not fetched twice.
  const bool keyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  const bool pointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
  if (keyboard && !self->keyboard_) {
    self->keyboard_ = wl_seat_get_keyboard(self->seat_);
    wl_keyboard_add_listener(self->keyboard_, &kKeyboardListener, &self->handlers_);
  } else if (!keyboard) {
    self->drop_keyboard();
  }
  if (pointer && !self->pointer_) {
    self->pointer_ = wl_seat_get_pointer(self->seat_);
    wl_pointer_add_listener(self->pointer_, &kPointerListener, &self->handlers_);
  } else if (!pointer) {
    self->drop_pointer();
  }
}

}  // namespace vigil::saver::wayland
