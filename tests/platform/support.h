// Shared fixture of the platform tests: the library started, one message window whose
// procedure records every message, sockets on loopback (over the shared loopback.h) and
// pump-driven waits (over the shared pump_until).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vigil/platform/fault.h"
#include "vigil/platform/pump.h"
#include "vigil/platform/window.h"
#include "vigil/platform/winsock.h"
#include "vigil/tests/support/loopback.h"
#include "vigil/tests/support/pump_until.h"

namespace vigil::test_support {

using namespace plat;

constexpr uint32_t kSocketMsg = 2049;
constexpr uint32_t kLookupMsg = 2048;
// Every event but FD_OOB, which the tests never select.
constexpr int32_t kEventsButOob = FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

struct Msg {
  HWND hwnd;
  uint32_t msg;
  WPARAM wParam;
  LPARAM lParam;
};

inline std::vector<Msg>& recorded() {
  static std::vector<Msg> v;
  return v;
}
// Run inside the recording procedure after each message is recorded (may be empty).
inline std::function<void(const Msg&)>& on_message() {
  static std::function<void(const Msg&)> f;
  return f;
}

inline LRESULT record_proc(HWND h, uint32_t m, WPARAM w, LPARAM l) {
  recorded().push_back(Msg{h, m, w, l});
  if (on_message()) {
    // Runs a copy, so that the callback may replace or clear on_message() without destroying the
    // function that is running.
    auto f = on_message();
    f(recorded().back());
  }
  return 0;
}

// A new message window whose procedure records every message (record_proc).
inline HWND recording_window() {
  const HWND w = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  SetWindowLongA(w, GWL_WNDPROC, reinterpret_cast<intptr_t>(&record_proc));
  return w;
}

inline const SOCKADDR* sa(const SOCKADDR_IN& a) { return reinterpret_cast<const SOCKADDR*>(&a); }

class PlatformTest : public ::testing::Test {
 protected:
  HWND hwnd = 0;

  void SetUp() override {
    WSADATA d;
    ASSERT_EQ(WSAStartup(0x0101, &d), 0);
    hwnd = CreateWindowExA(0, "STATIC", "SOCKET_WINDOW", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_NE(hwnd, 0u);
    ASSERT_NE(SetWindowLongA(hwnd, GWL_WNDPROC, reinterpret_cast<intptr_t>(&record_proc)), 0);
    // Cleared last, so that messages from creating the window are not counted in the test.
    recorded().clear();
    on_message() = nullptr;
  }
  void TearDown() override {
    // The callback goes first: it may refer to locals of the test body, which are gone by now, and
    // destroying the window can still send messages.
    on_message() = nullptr;
    fault::disarm_all();
    DestroyWindow(hwnd);
    WSACleanup();
    recorded().clear();
  }

  // The port the handle is bound to.
  static uint16_t port_of(SOCKET s) {
    const int32_t port = bound_port(native_fd(s));
    EXPECT_GT(port, 0) << "handle " << s;
    return static_cast<uint16_t>(port);
  }

  static SOCKET bound(int type) {
    SOCKET s = plat::socket(WS_AF_INET, type, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    auto a = ws_loopback(0);
    EXPECT_EQ(bind(s, sa(a), sizeof a), 0) << WSAGetLastError();
    return s;
  }

  SOCKET selected(SOCKET s, int32_t events = kEventsButOob) {
    EXPECT_EQ(WSAAsyncSelect(s, hwnd, kSocketMsg, events), 0) << WSAGetLastError();
    return s;
  }

  SOCKET listener(bool select) {
    SOCKET s = bound(WS_SOCK_STREAM);
    // Selected before it listens, so no connection can arrive before its event is asked for.
    if (select) selected(s);
    EXPECT_EQ(plat::listen(s, 8), 0) << WSAGetLastError();
    return s;
  }

  // A blocking client connected to `port`.
  static SOCKET blocking_client(uint16_t port) {
    SOCKET c = plat::socket(WS_AF_INET, WS_SOCK_STREAM, 0);
    auto a = ws_loopback(port);
    EXPECT_EQ(connect(c, sa(a), sizeof a), 0) << WSAGetLastError();
    return c;
  }

  // A blocking client connected to a new listener (not selected) and the listener's accepted
  // end of it (INVALID_SOCKET when accept failed).
  SOCKET connected_pair(SOCKET& client) {
    const SOCKET l = listener(false);
    client = blocking_client(port_of(l));
    return plat::accept(l, nullptr, nullptr);
  }

  static std::vector<Msg> events_of(SOCKET s) {
    std::vector<Msg> out;
    for (auto& m : recorded())
      if (m.msg == kSocketMsg && m.wParam == static_cast<WPARAM>(s)) out.push_back(m);
    return out;
  }
  static int count(SOCKET s, int32_t event) {
    int n = 0;
    for (auto& m : events_of(s)) n += wsa_lparam_low(m.lParam) == event;
    return n;
  }
  static int error_of(SOCKET s, int32_t event) {
    for (auto& m : events_of(s))
      if (wsa_lparam_low(m.lParam) == event) return wsa_lparam_error(m.lParam);
    // No such event yet, kept apart from 0, which is an event without error. With several, the
    // first one counts.
    return -1;
  }
  static bool wait_count(SOCKET s, int32_t event, int n) {
    // Counts from the start of the test, not from this call: to wait for a second event, pass 2.
    return pump_until([&] { return count(s, event) >= n; });
  }
};

}  // namespace vigil::test_support
