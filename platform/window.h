// Message windows: hidden windows that exist only to receive posted messages, each with a
// replaceable window procedure. Owns the window table (handle -> procedure); it does not own
// the message queue (see pump.h), which delivers posted messages to these procedures.
#pragma once

#include <cstdint>

namespace plat {

using HWND = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WNDPROC = LRESULT (*)(HWND, uint32_t msg, WPARAM, LPARAM);

// Index of the window procedure for GetWindowLongA / SetWindowLongA.
constexpr int GWL_WNDPROC = -4;
// Index of one pointer-sized value that the application may keep with the window.
constexpr int GWL_USERDATA = -21;

// Creates a message window. Only the class "STATIC" exists; its default procedure does
// nothing and returns 0. The window is never shown; position, size, styles, parent, menu,
// instance and creation data are accepted and ignored. Returns the new handle, or 0 when the
// class is unknown (or the "CreateWindowExA" fault is armed). Handles are never reused while
// the process runs.
HWND CreateWindowExA(uint32_t ex_style, const char* class_name, const char* window_name,
                     uint32_t style, int x, int y, int w, int h, HWND parent, uintptr_t menu,
                     uintptr_t instance, void* param);

// Destroys a window. Messages still queued for it, and any posted later, are dropped.
// No message is sent to its procedure. Returns nonzero on success, 0 for an unknown handle.
int DestroyWindow(HWND hwnd);

// GWL_WNDPROC: the current window procedure (as intptr_t); GWL_USERDATA: the stored value.
// Returns 0 for an unknown window or index.
intptr_t GetWindowLongA(HWND hwnd, int index);

// Replaces the value at `index` and returns the previous one. For GWL_WNDPROC the value is a
// WNDPROC cast to intptr_t; a null procedure is refused. Returns 0 on failure (unknown window,
// unknown index, null procedure).
intptr_t SetWindowLongA(HWND hwnd, int index, intptr_t value);

// Calls `prev` with the message and returns its result; returns 0 when `prev` is null.
LRESULT CallWindowProcA(WNDPROC prev, HWND hwnd, uint32_t msg, WPARAM wParam, LPARAM lParam);

// Queues a message for the window; it is delivered by the pump (pump.h) on the pump thread.
// Returns nonzero on success, 0 when the window does not exist.
int PostMessage(HWND hwnd, uint32_t msg, WPARAM wParam, LPARAM lParam);

// True while `hwnd` names a living window.
bool IsWindow(HWND hwnd);

}  // namespace plat
