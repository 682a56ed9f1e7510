// SeatInput: one wl_seat's keyboard and pointer as the saver reads them. It owns the seat, and
// the keyboard and pointer while the seat has them. The pointer is hidden over the saver's
// surfaces (set_cursor with no surface on every enter); a key pressed and a button pressed are
// reported as such, and each pointer motion with its surface-local position (wl_fixed_t,
// logical pixels with the fraction). Entering a surface is no motion.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <functional>

namespace vigil::saver::wayland {

class SeatInput {
 public:
  struct Handlers {
    std::function<void()> pressed;                      // a key or a button
    std::function<void(wl_fixed_t, wl_fixed_t)> moved;  // a pointer motion
  };

  SeatInput(std::uint32_t name, wl_seat* seat, Handlers handlers);
  ~SeatInput();
  SeatInput(const SeatInput&) = delete;
  SeatInput& operator=(const SeatInput&) = delete;

  std::uint32_t name() const { return name_; }

 private:
  static void on_capabilities(void* data, wl_seat*, std::uint32_t caps);
  static void on_name(void*, wl_seat*, const char*) {}
  void drop_keyboard();
  void drop_pointer();

  std::uint32_t name_;
  wl_seat* seat_;
  Handlers handlers_;
  wl_keyboard* keyboard_ = nullptr;
  wl_pointer* pointer_ = nullptr;
};

}  // namespace vigil::saver::wayland
