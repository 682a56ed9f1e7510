// The window table: message windows of the class "STATIC" with their current procedure and
// user value. Handles increase and are never reused, so a message for a destroyed window can
// never reach a newer one.
#include "vigil/platform/window.h"

#include <unordered_map>

#include "vigil/platform/fault.h"
#include "vigil/platform/internal.h"
#include "vigil/platform/posix.h"
#include "vigil/platform/reactor.h"

namespace plat {

namespace {
struct Window {
  WNDPROC proc;
  intptr_t user = 0;
};

std::unordered_map<HWND, Window>& windows() {
  static std::unordered_map<HWND, Window> table;
  return table;
}
HWND next_hwnd = 0x10000;

// The default procedure of the class "STATIC" for a window that is never shown: nothing.
LRESULT static_proc(HWND, uint32_t, WPARAM, LPARAM) { return 0; }
}  // namespace

HWND CreateWindowExA(uint32_t, const char* class_name, const char*, uint32_t, int, int, int, int,
                     HWND, uintptr_t, uintptr_t, void*) {
  if (int code = fault::take(fault::Call::CreateWindowExA)) {
    WSASetLastError(code);
    return 0;
  }
  if (!class_name || strcasecmp(class_name, "STATIC") != 0) {
    WSASetLastError(WSAEINVAL);
    return 0;
  }
  HWND h = next_hwnd++;
  windows().emplace(h, Window{static_proc});
  return h;
}

int DestroyWindow(HWND hwnd) {
  if (int code = fault::take(fault::Call::DestroyWindow)) {
    WSASetLastError(code);
    return 0;
  }
  if (hwnd == detail::recent_hwnd) {
    detail::recent_hwnd = 0;
    detail::recent_proc = nullptr;
  }
  if (!windows().erase(hwnd)) return 0;
  detail::drop_window_messages(hwnd);
  return 1;
}

intptr_t GetWindowLongA(HWND hwnd, int index) {
  auto it = windows().find(hwnd);
  if (it == windows().end()) return 0;
  if (index == GWL_WNDPROC) return reinterpret_cast<intptr_t>(it->second.proc);
  if (index == GWL_USERDATA) return it->second.user;
  return 0;
}

intptr_t SetWindowLongA(HWND hwnd, int index, intptr_t value) {
  if (int code = fault::take(fault::Call::SetWindowLongA)) {
    WSASetLastError(code);
    return 0;
  }
  auto it = windows().find(hwnd);
  if (it == windows().end()) return 0;
  if (index == GWL_WNDPROC) {
    if (value == 0) return 0;  // a window without a procedure could not take its messages
    intptr_t previous = reinterpret_cast<intptr_t>(it->second.proc);
    it->second.proc = reinterpret_cast<WNDPROC>(value);
    if (hwnd == detail::recent_hwnd) detail::recent_proc = it->second.proc;
    return previous;
  }
  if (index == GWL_USERDATA) {
    intptr_t previous = it->second.user;
    it->second.user = value;
    return previous;
  }
  return 0;
}

LRESULT CallWindowProcA(WNDPROC prev, HWND hwnd, uint32_t msg, WPARAM wParam, LPARAM lParam) {
  return prev ? prev(hwnd, msg, wParam, lParam) : 0;
}

int PostMessage(HWND hwnd, uint32_t msg, WPARAM wParam, LPARAM lParam) {
  if (!windows().count(hwnd)) return 0;
  detail::post(hwnd, msg, wParam, lParam);
  return 1;
}

bool IsWindow(HWND hwnd) { return windows().count(hwnd) != 0; }

namespace detail {
WNDPROC find_window_proc(HWND hwnd) {
  auto it = windows().find(hwnd);
  if (it == windows().end()) return nullptr;
  recent_hwnd = hwnd;
  recent_proc = it->second.proc;
  return it->second.proc;
}
}  // namespace detail

}  // namespace plat
