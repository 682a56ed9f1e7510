// SocketEndpoint: what the socket services know of a socket object. The services route each
// notification of the network library to the object registered for its handle through this
// one entry (in its held form, HeldWndProc) and never call anything else on it. CSocketMaster
// derives from it, which keeps the services free of any dependency on the socket layer above them.
#pragma once

#include <cstdint>

namespace vigil {

class SocketEndpoint {
 public:
  virtual ~SocketEndpoint();

  // Handles one routed message: 2048 (lookup completion; wParam the request handle, high word
  // of lParam the error code) or 2049 (readiness; wParam the socket handle, low word of lParam
  // the event code, high word the error code). Any other message does nothing. An ErrorReport
  // thrown from here ends the handling of that message and is seen by nobody.
  virtual void WndProc(int32_t hwnd, int32_t uMsg, int32_t wParam, int32_t lParam) = 0;
  // The same, called while the caller holds a strong reference to the object for the whole
  // call (the services' routing does): an object need not take one of its own. WndProc unless
  // overridden.
  virtual void HeldWndProc(int32_t hwnd, int32_t uMsg, int32_t wParam, int32_t lParam) {
    WndProc(hwnd, uMsg, wParam, lParam);
  }
};

}  // namespace vigil
