// modSocketMaster: start/stop counting, registration and the message window's life, the slot
// rules of both tables, routing through the real message pump, the accept collection, the
// lifetime rule of the router, and every failure row through the platform's fault seam.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vigil/platform/fault.h"
#include "vigil/platform/pump.h"
#include "vigil/platform/window.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket_services/ErrorReport.h"
#include "vigil/socket_services/NetErrors.h"
#include "vigil/socket_services/modSocketMaster.h"
#include "vigil/tests/support/expect_report.h"
#include "vigil/tests/support/loopback.h"

namespace ms = vigil::modSocketMaster;
namespace in = vigil::modSocketMaster::inspect;
using vigil::ErrorReport;
using vigil::test_support::expect_report;
using vigil::test_support::report_of;

namespace {

struct Call {
  int32_t hwnd, msg, wParam, lParam;
};

// A socket object stand-in: records every routed call and may act inside it.
class TestEndpoint : public vigil::SocketEndpoint {
 public:
  void WndProc(int32_t hwnd, int32_t uMsg, int32_t wParam, int32_t lParam) override {
    calls.push_back({hwnd, uMsg, wParam, lParam});
    if (on_call) on_call(calls.back());
  }
  std::vector<Call> calls;
  std::function<void(const Call&)> on_call;

  // Calls with this message and wParam (and, when given, this low word of lParam: the event
  // code, so that readiness the platform reports on its own, like FD_WRITE after a datagram
  // bind, does not count).
  int count(int32_t msg, int32_t wParam, int32_t low = -1) const {
    int n = 0;
    for (const Call& c : calls) {
      n += (c.msg == msg && c.wParam == wParam && (low < 0 || (c.lParam & 0xFFFF) == low)) ? 1 : 0;
    }
    return n;
  }
};

std::vector<int32_t> slot_handles(const std::vector<vigil::RoutingTable::Slot>& slots,
                                  int32_t count) {
  std::vector<int32_t> h;
  h.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) h.push_back(slots[static_cast<size_t>(i)].handle);
  return h;
}

void post(int32_t msg, int32_t wParam, int32_t low, int32_t error = 0) {
  ASSERT_NE(plat::PostMessage(
                in::MessageWindow(), static_cast<uint32_t>(msg),
                static_cast<plat::WPARAM>(static_cast<uint32_t>(wParam)),
                plat::wsa_make_lparam(static_cast<uint32_t>(low), static_cast<uint32_t>(error))),
            0);
}

// Every test starts and ends with the module at rest: no registrations, no window, the
// library started once by the fixture.
class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(in::ReferenceCount(), 0);
    ASSERT_FALSE(in::Started());
    ASSERT_FALSE(in::SocketCollectionExists());
    ASSERT_EQ(in::MessageWindow(), 0u);
    ASSERT_EQ(ms::InitiateProcesses(), 0);
  }
  void TearDown() override {
    plat::fault::disarm_all();
    for (plat::SOCKET s : sockets) {
      if (ms::IsHandleRegistered(s)) ms::DeregisterSocket(s);
      plat::closesocket(s);
    }
    EXPECT_FALSE(in::SocketCollectionExists());
    EXPECT_EQ(in::MessageWindow(), 0u);
    EXPECT_EQ(in::HookedWindow(), 0u);
    EXPECT_FALSE(in::AcceptCollectionExists());
    EXPECT_EQ(ms::FinalizeProcesses(), 0);
    EXPECT_EQ(in::ReferenceCount(), 0);
    EXPECT_FALSE(in::Started());
  }

  // A real datagram socket bound to 127.0.0.1 on a port the system picks.
  plat::SOCKET udp() {
    plat::SOCKET s = plat::socket(plat::WS_AF_INET, plat::WS_SOCK_DGRAM, plat::WS_IPPROTO_UDP);
    EXPECT_NE(s, plat::INVALID_SOCKET);
    const plat::SOCKADDR_IN a = vigil::test_support::ws_loopback(0);
    EXPECT_EQ(plat::bind(s, reinterpret_cast<const plat::SOCKADDR*>(&a), sizeof a), 0);
    sockets.push_back(s);
    return s;
  }

  std::vector<plat::SOCKET> sockets;
};

// ---- Start and stop -------------------------------------------------------------------------

TEST_F(Services, TwoStartsStartOnceAndTheSecondStopStops) {
  ASSERT_EQ(ms::InitiateProcesses(), 0);
  EXPECT_EQ(in::ReferenceCount(), 2);
  EXPECT_TRUE(in::Started());
  auto ep = std::make_shared<TestEndpoint>();
  ms::AddResolutionRoute(77, ep);
  ms::AddResolutionRoute(78, ep);

  EXPECT_EQ(ms::FinalizeProcesses(), 0);
  EXPECT_EQ(in::ReferenceCount(), 1);
  EXPECT_TRUE(in::Started());
  EXPECT_TRUE(in::RoutingPrepared());
  EXPECT_EQ(in::ResolutionSlotCount(), 2);

  EXPECT_EQ(ms::FinalizeProcesses(), 0);
  EXPECT_EQ(in::ReferenceCount(), 0);
  EXPECT_FALSE(in::Started());
  EXPECT_FALSE(in::RoutingPrepared());
  // Both tables back to a single empty slot.
  for (const auto* slots : {&in::SocketSlots(), &in::ResolutionSlots()}) {
    ASSERT_EQ(slots->size(), 1u);
    EXPECT_EQ((*slots)[0].handle, 0);
    EXPECT_TRUE((*slots)[0].object.expired());
  }
  EXPECT_EQ(in::SocketSlotCount(), 0);
  EXPECT_EQ(in::ResolutionSlotCount(), 0);
  // The library really is stopped.
  EXPECT_EQ(plat::socket(plat::WS_AF_INET, plat::WS_SOCK_DGRAM, plat::WS_IPPROTO_UDP),
            plat::INVALID_SOCKET);
  EXPECT_EQ(plat::WSAGetLastError(), plat::WSANOTINITIALISED);

  ASSERT_EQ(ms::InitiateProcesses(), 0);  // for the fixture's own stop
}

// States that cannot be undone through the services run in a fresh process of their own.
class ServicesFreshProcess : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

bool check(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "check failed: %s\n", what);
  return ok;
}

TEST_F(ServicesFreshProcess, StopWithoutStartLowersTheCountAndStopsNothing) {
  EXPECT_EXIT(
      {
        bool ok = true;
        ok &= check(ms::FinalizeProcesses() == 0, "result 0");
        ok &= check(in::ReferenceCount() == -1, "count -1");
        ok &= check(!in::Started(), "not started");
        ok &= check(!in::RoutingPrepared(), "no routing");
        ok &= check(in::SocketSlots().empty() && in::ResolutionSlots().empty(), "tables untouched");
        // The next start only brings the count back to 0, but it does start the library.
        ok &= check(ms::InitiateProcesses() == 0 && in::ReferenceCount() == 0, "count 0");
        ok &= check(in::Started(), "started");
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ServicesFreshProcess, StartFailingRaisesAndIsNotRetried) {
  EXPECT_EXIT(
      {
        bool ok = true;
        plat::fault::arm(plat::fault::Call::WSAStartup, plat::WSASYSNOTREADY);
        const ErrorReport e = report_of([] { ms::InitiateProcesses(); });
        ok &= check(e.number == plat::WSASYSNOTREADY, "number");
        ok &= check(e.source == "modSocketMaster.InitiateProcesses", "source");
        ok &= check(e.description == "Network subsystem is unavailable.", "description");
        ok &= check(in::ReferenceCount() == 1, "count raised");
        ok &= check(in::Started(), "flag set");
        // The next start does not try again, although the library would start now.
        ok &= check(ms::InitiateProcesses() == 0 && in::ReferenceCount() == 2, "second start");
        ok &= check(plat::socket(plat::WS_AF_INET, plat::WS_SOCK_DGRAM, plat::WS_IPPROTO_UDP) ==
                        plat::INVALID_SOCKET,
                    "library not started");
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Services, CleanupFailingKeepsFlagRoutingAndTables) {
  auto ep = std::make_shared<TestEndpoint>();
  ms::AddResolutionRoute(77, ep);
  plat::fault::arm(plat::fault::Call::WSACleanup, plat::WSAENETDOWN);
  expect_report([] { ms::FinalizeProcesses(); }, 10050, "modSocketMaster.FinalizeProcesses",
                "Network is down.");
  EXPECT_EQ(in::ReferenceCount(), 0);
  EXPECT_TRUE(in::Started());
  EXPECT_TRUE(in::RoutingPrepared());
  EXPECT_EQ(in::ResolutionSlotCount(), 1);
  EXPECT_EQ(in::ResolutionSlots()[0].handle, 77);
  // A start now only counts; the fixture's stop then really stops.
  ASSERT_EQ(ms::InitiateProcesses(), 0);
  EXPECT_EQ(in::ReferenceCount(), 1);
}

// ---- Registration, tables and the message window -------------------------------------------

TEST_F(Services, FreedSlotIsReusedAndTheCountStays) {
  auto ep = std::make_shared<TestEndpoint>();
  // Table rule with plain handle numbers (no selection needs no real handle) ...
  for (int32_t h : {10, 20, 30}) ms::RegisterSocket(h, ep, false);
  ms::DeregisterSocket(20);
  EXPECT_EQ(slot_handles(in::SocketSlots(), in::SocketSlotCount()),
            (std::vector<int32_t>{10, -1, 30}));
  ms::RegisterSocket(40, ep, false);
  EXPECT_EQ(slot_handles(in::SocketSlots(), in::SocketSlotCount()),
            (std::vector<int32_t>{10, 40, 30}));
  EXPECT_EQ(in::SocketSlotCount(), 3);
  EXPECT_EQ(in::SocketSlots().size(), 3u);
  EXPECT_EQ(in::SocketCollectionKeys(), (std::vector<std::string>{"S10", "S30", "S40"}));
  for (int32_t h : {10, 30, 40}) ms::DeregisterSocket(h);

  // ... and with real selected sockets.
  plat::SOCKET a = udp(), b = udp(), c = udp(), d = udp();
  for (plat::SOCKET s : {a, b, c}) ms::RegisterSocket(s, ep, true);
  ms::DeregisterSocket(b);
  ms::RegisterSocket(d, ep, true);
  EXPECT_EQ(slot_handles(in::SocketSlots(), in::SocketSlotCount()),
            (std::vector<int32_t>{a, d, c}));
  EXPECT_TRUE(ms::IsHandleRegistered(d));
  EXPECT_FALSE(ms::IsHandleRegistered(b));
}

TEST_F(Services, SecondRegistrationOfAHandleIsRefusedAndKeepsTheFirst) {
  auto ep = std::make_shared<TestEndpoint>(), other = std::make_shared<TestEndpoint>();
  plat::SOCKET s = udp();
  ms::RegisterSocket(s, ep, true);
  // The table keeps its entry; the collection refuses the key after the selection has run.
  expect_report([&] { ms::RegisterSocket(s, other, true); }, 457, "Collection.Add",
                "This key is already associated with an element of this collection");
  EXPECT_EQ(in::SocketSlotCount(), 1);
  EXPECT_EQ(in::SocketSlots()[0].object.lock(), ep);
  EXPECT_EQ(in::SocketCollectionKeys().size(), 1u);
}

TEST_F(Services, WindowLivesExactlyWhileAHandleIsRegistered) {
  auto ep = std::make_shared<TestEndpoint>();
  EXPECT_EQ(in::MessageWindow(), 0u);
  plat::SOCKET a = udp(), b = udp();
  ms::RegisterSocket(a, ep, true);
  const plat::HWND window = in::MessageWindow();
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(plat::IsWindow(window));
  EXPECT_EQ(in::HookedWindow(), window);
  EXPECT_EQ(plat::GetWindowLongA(window, plat::GWL_WNDPROC),
            reinterpret_cast<intptr_t>(&ms::RoutingProcedure));
  ms::RegisterSocket(b, ep, true);
  EXPECT_EQ(in::MessageWindow(), window);  // one window for all
  ms::AddResolutionRoute(501, ep);
  ms::AddResolutionRoute(502, ep);

  ms::DeregisterSocket(a);
  EXPECT_EQ(in::MessageWindow(), window);
  EXPECT_EQ(in::ResolutionSlotCount(), 2);

  ms::DeregisterSocket(b);  // the last one
  EXPECT_EQ(in::MessageWindow(), 0u);
  EXPECT_FALSE(plat::IsWindow(window));
  EXPECT_EQ(in::HookedWindow(), 0u);
  EXPECT_FALSE(in::SocketCollectionExists());
  EXPECT_EQ(in::SocketSlotCount(), 0);
  EXPECT_EQ(in::ResolutionSlotCount(), 0);  // emptied as well
  EXPECT_TRUE(in::RoutingPrepared());       // until the library stops

  // A later registration starts a new window.
  ms::RegisterSocket(a, ep, true);
  EXPECT_NE(in::MessageWindow(), 0u);
  EXPECT_NE(in::MessageWindow(), window);
  EXPECT_EQ(slot_handles(in::SocketSlots(), in::SocketSlotCount()), (std::vector<int32_t>{a}));
  ms::DeregisterSocket(a);
}

TEST_F(Services, KeysAreSAndDecimalDigits) {
  const struct {
    int32_t handle;
    const char* key;
  } rows[] = {{5, "S5"}, {1234, "S1234"}, {0, "S0"}, {-1, "S-1"}, {2147483647, "S2147483647"}};
  for (const auto& r : rows) EXPECT_EQ(ms::HandleKey(r.handle), r.key);
  auto ep = std::make_shared<TestEndpoint>();
  ms::RegisterSocket(5, ep, false);
  EXPECT_EQ(in::SocketCollectionKeys(), (std::vector<std::string>{"S5"}));
  EXPECT_TRUE(ms::IsHandleRegistered(5));
  EXPECT_FALSE(ms::IsHandleRegistered(50));
  ms::DeregisterSocket(5);
  EXPECT_FALSE(ms::IsHandleRegistered(5));
}

TEST_F(Services, DeregisteringUnknownHandlesIsHarmless) {
  auto ep = std::make_shared<TestEndpoint>();
  ms::DeregisterSocket(12345);  // nothing registered at all
  EXPECT_FALSE(in::SocketCollectionExists());
  ms::RegisterSocket(7, ep, false);
  ms::DeregisterSocket(12345);  // another handle is still registered
  EXPECT_TRUE(ms::IsHandleRegistered(7));
  EXPECT_NE(in::MessageWindow(), 0u);
  ms::DeregisterSocket(7);
}

// ---- Routing through the pump ---------------------------------------------------------------

TEST_F(Services, RoutesEachMessageToTheRegisteredObject) {
  auto first = std::make_shared<TestEndpoint>(), second = std::make_shared<TestEndpoint>();
  plat::SOCKET a = udp(), b = udp();
  ms::RegisterSocket(a, first, true);
  ms::RegisterSocket(b, second, true);
  ms::AddResolutionRoute(900, second);
  first->calls.clear();
  second->calls.clear();

  const struct {
    int32_t msg;
    int32_t wParam;
    int32_t low;
    int32_t error;
    TestEndpoint* to;
  } rows[] = {
      {2049, a, plat::FD_READ, 0, first.get()},
      {2049, b, plat::FD_CLOSE, 10054, second.get()},
      {2048, 900, 0, 11001, second.get()},
      {2049, 900, plat::FD_READ, 0, nullptr},     // a request handle is not a socket handle
      {2048, a, 0, 0, nullptr},                   // and a socket handle is not a request
      {2049, 424242, plat::FD_READ, 0, nullptr},  // unknown: dropped
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.msg) + " " + std::to_string(r.wParam));
    first->calls.clear();
    second->calls.clear();
    post(r.msg, r.wParam, r.low, r.error);
    plat::pump();
    for (TestEndpoint* ep : {first.get(), second.get()}) {
      if (ep == r.to) {
        ASSERT_EQ(ep->count(r.msg, r.wParam, r.low), 1);
        const Call* found = nullptr;
        for (const Call& c : ep->calls) {
          if (c.msg == r.msg && c.wParam == r.wParam && ms::LoWord(c.lParam) == r.low) found = &c;
        }
        ASSERT_NE(found, nullptr);
        const Call& c = *found;
        EXPECT_EQ(c.hwnd, static_cast<int32_t>(in::MessageWindow()));
        EXPECT_EQ(ms::LoWord(c.lParam), r.low);
        EXPECT_EQ(ms::HiWord(c.lParam), r.error);
      } else {
        EXPECT_EQ(ep->count(r.msg, r.wParam, r.low), 0);
      }
    }
  }
  ms::RemoveResolutionRoute(900);
  post(2048, 900, 0);
  plat::pump();
  EXPECT_EQ(second->count(2048, 900), 0);
}

TEST_F(Services, RealReadinessReachesTheObject) {
  auto ep = std::make_shared<TestEndpoint>();
  plat::SOCKET receiver = udp(), sender = udp();
  ms::RegisterSocket(receiver, ep, true);
  plat::SOCKADDR_IN to = vigil::test_support::ws_loopback(
      static_cast<uint16_t>(vigil::test_support::bound_port(plat::native_fd(receiver))));
  ASSERT_EQ(plat::sendto(sender, "hello", 5, 0, reinterpret_cast<plat::SOCKADDR*>(&to), sizeof to),
            5);
  auto read_seen = [&] {
    for (const Call& c : ep->calls) {
      if (c.msg == 2049 && c.wParam == receiver && ms::LoWord(c.lParam) == plat::FD_READ)
        return true;
    }
    return false;
  };
  ASSERT_TRUE(plat::run_until(read_seen, std::chrono::milliseconds(3000)));
  EXPECT_EQ(ms::HiWord(ep->calls.back().lParam), 0);
}

TEST_F(Services, AnAcceptedConnectionRoutedToANewOwner) {
  auto holder = std::make_shared<TestEndpoint>(), owner = std::make_shared<TestEndpoint>();
  plat::SOCKET s = udp();
  ms::RegisterSocket(s, holder, true);
  ms::RerouteSocketHandle(s, owner);
  ms::RerouteSocketHandle(999999, holder);  // no slot: nothing changes
  holder->calls.clear();
  for (int i = 0; i < 3; ++i) post(2049, s, plat::FD_READ);
  plat::pump();
  EXPECT_EQ(owner->count(2049, s, plat::FD_READ), 3);
  EXPECT_EQ(holder->count(2049, s), 0);
  EXPECT_EQ(in::SocketSlotCount(), 1);
}

// The routing procedure on a window of the test's own, to see what reaches the previous one.
std::vector<uint32_t> g_previous_saw;
plat::LRESULT recording_procedure(plat::HWND, uint32_t msg, plat::WPARAM, plat::LPARAM) {
  g_previous_saw.push_back(msg);
  return 4321;
}

TEST_F(Services, HookPassesOtherMessagesOnAndUnhookRestores) {
  const plat::HWND w = plat::CreateWindowExA(0, "STATIC", "test", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  ASSERT_NE(w, 0u);
  ASSERT_NE(
      plat::SetWindowLongA(w, plat::GWL_WNDPROC, reinterpret_cast<intptr_t>(&recording_procedure)),
      0);
  g_previous_saw.clear();
  EXPECT_FALSE(ms::UnhookMessageWindow());  // nothing hooked yet

  ASSERT_TRUE(ms::HookMessageWindow(w));
  EXPECT_EQ(in::HookedWindow(), w);
  EXPECT_EQ(in::PreviousProcedure(), &recording_procedure);
  EXPECT_FALSE(ms::HookMessageWindow(w));  // hooked already: nothing changes
  EXPECT_EQ(in::PreviousProcedure(), &recording_procedure);

  auto ep = std::make_shared<TestEndpoint>();
  ms::AddResolutionRoute(31, ep);
  EXPECT_EQ(ms::RoutingProcedure(w, 5000, 1, 2), 4321);  // passed on with its result
  EXPECT_EQ(ms::RoutingProcedure(w, 2049, 31, 0), 0);    // no socket slot: dropped
  EXPECT_EQ(ms::RoutingProcedure(w, 2048, 32, 0), 0);    // no resolution slot: dropped
  EXPECT_EQ(ms::RoutingProcedure(w, 2048, 31, 0), 0);    // routed
  plat::PostMessage(w, 5001, 0, 0);                      // and through the pump
  plat::PostMessage(w, 2048, 31, 0);
  plat::pump();
  EXPECT_EQ(g_previous_saw, (std::vector<uint32_t>{5000, 5001}));
  EXPECT_EQ(ep->count(2048, 31), 2);

  ASSERT_TRUE(ms::UnhookMessageWindow());
  EXPECT_EQ(in::ResolutionSlotCount(), 0);
  EXPECT_EQ(in::HookedWindow(), 0u);
  EXPECT_EQ(plat::GetWindowLongA(w, plat::GWL_WNDPROC),
            reinterpret_cast<intptr_t>(&recording_procedure));
  EXPECT_FALSE(ms::UnhookMessageWindow());
  plat::DestroyWindow(w);
}

// ---- Lifetime and re-entry ------------------------------------------------------------------

TEST_F(Services, AHandlerMayDropTheLastReferenceToItsOwnObject) {
  auto ep = std::make_shared<TestEndpoint>();
  std::weak_ptr<TestEndpoint> watch = ep;
  plat::SOCKET s = udp();
  ms::RegisterSocket(s, ep, true);
  bool alive_after_drop = false;
  ep->on_call = [&](const Call&) {
    ep.reset();                           // the owner lets go mid-event
    alive_after_drop = !watch.expired();  // the router still holds it for this call
    watch.lock()->calls.clear();          // and the object may still touch itself
  };
  post(2049, s, plat::FD_READ);
  plat::pump();
  EXPECT_TRUE(alive_after_drop);
  EXPECT_TRUE(watch.expired());  // gone once the call returned
  // The tables do not keep it alive; a later message finds the slot and drops it.
  post(2049, s, plat::FD_READ);
  plat::pump();
  EXPECT_EQ(in::SocketSlotCount(), 1);
}

TEST_F(Services, HandlersMayChangeTablesAndWindowWhileRouted) {
  auto ep = std::make_shared<TestEndpoint>();
  plat::SOCKET s = udp();
  ms::RegisterSocket(s, ep, true);
  std::vector<int32_t> extra;
  ep->on_call = [&](const Call& c) {
    if (ms::LoWord(c.lParam) == plat::FD_READ) {
      // Grow the table a lot (its storage moves) from inside a routed call.
      for (int32_t h = 100000; h < 100200; ++h) {
        ms::RegisterSocket(h, ep, false);
        extra.push_back(h);
      }
    } else if (ms::LoWord(c.lParam) == plat::FD_CLOSE) {
      // Unregister everything: the window is destroyed under the routed call.
      for (int32_t h : extra) ms::DeregisterSocket(h);
      ms::DeregisterSocket(s);
    }
  };
  post(2049, s, plat::FD_READ);
  post(2049, s, plat::FD_CLOSE);
  post(2049, s, plat::FD_READ);  // queued for a window that will be gone: never delivered
  plat::pump();
  EXPECT_EQ(ep->count(2049, s, plat::FD_READ), 1);
  EXPECT_EQ(ep->count(2049, s, plat::FD_CLOSE), 1);
  EXPECT_EQ(in::MessageWindow(), 0u);
  EXPECT_EQ(in::SocketSlotCount(), 0);
}

TEST_F(Services, AnErrorReportFromTheObjectEndsThere) {
  auto ep = std::make_shared<TestEndpoint>();
  plat::SOCKET s = udp();
  ms::RegisterSocket(s, ep, true);
  ep->on_call = [](const Call&) { throw ErrorReport(10054, "CSocketMaster.PostSocket", "x"); };
  post(2049, s, plat::FD_READ);
  post(2049, s, plat::FD_CLOSE);
  plat::pump();  // both handled, nothing escapes
  EXPECT_EQ(ep->count(2049, s, plat::FD_READ), 1);
  EXPECT_EQ(ep->count(2049, s, plat::FD_CLOSE), 1);
}

// ---- Accept collection ----------------------------------------------------------------------

std::vector<int32_t> g_factory_handles;
std::weak_ptr<TestEndpoint> g_last_holder;
std::shared_ptr<vigil::SocketEndpoint> make_test_holder(int32_t handle) {
  g_factory_handles.push_back(handle);
  auto holder = std::make_shared<TestEndpoint>();
  ms::RegisterSocket(handle, holder, false);  // as a holder's Accept does
  g_last_holder = holder;
  return holder;
}

TEST_F(Services, AcceptCollectionHoldsHoldersUntilDropped) {
  EXPECT_FALSE(ms::IsAcceptHeld(70));
  ms::SetAcceptHolderFactory(nullptr);
  expect_report([] { ms::HoldAcceptedHandle(70); }, 7, "modSocketMaster.HoldAcceptedHandle",
                "Out of memory");

  ms::SetAcceptHolderFactory(&make_test_holder);
  g_factory_handles.clear();
  ms::HoldAcceptedHandle(70);
  std::weak_ptr<TestEndpoint> first = g_last_holder;
  ms::HoldAcceptedHandle(71);
  EXPECT_EQ(g_factory_handles, (std::vector<int32_t>{70, 71}));
  EXPECT_TRUE(ms::IsAcceptHeld(70));
  EXPECT_TRUE(ms::IsHandleRegistered(70));
  EXPECT_EQ(in::AcceptCollectionKeys(), (std::vector<std::string>{"S70", "S71"}));
  EXPECT_FALSE(first.expired());  // the collection keeps it alive
  EXPECT_EQ(ms::GetAcceptHolder(70), first.lock());

  ms::DropAcceptHolder(70);
  EXPECT_TRUE(first.expired());
  EXPECT_FALSE(ms::IsAcceptHeld(70));
  EXPECT_TRUE(in::AcceptCollectionExists());
  expect_report([] { ms::GetAcceptHolder(70); }, 5, "Collection.Item",
                "Invalid procedure call or argument");
  expect_report([] { ms::DropAcceptHolder(70); }, 5, "Collection.Remove",
                "Invalid procedure call or argument");

  ms::DropAcceptHolder(71);
  EXPECT_FALSE(in::AcceptCollectionExists());
  EXPECT_FALSE(ms::IsAcceptHeld(71));
  expect_report([] { ms::GetAcceptHolder(71); }, 5, "Collection.Item",
                "Invalid procedure call or argument");
  ms::DeregisterSocket(70);
  ms::DeregisterSocket(71);
  ms::SetAcceptHolderFactory(nullptr);
}

// ---- Lookups --------------------------------------------------------------------------------

TEST_F(Services, StartHostLookupRoutesItsCompletion) {
  auto ep = std::make_shared<TestEndpoint>();
  plat::SOCKET s = udp();
  ms::RegisterSocket(s, ep, true);  // the message window exists while a socket is registered
  static char found[ms::MAXGETHOSTSTRUCT], missing[ms::MAXGETHOSTSTRUCT];
  const int32_t ok = ms::StartHostLookup("localhost", found, ep);
  const int32_t bad = ms::StartHostLookup("nothing.invalid", missing, ep);
  ASSERT_NE(ok, 0);
  ASSERT_NE(bad, 0);
  EXPECT_EQ(slot_handles(in::ResolutionSlots(), in::ResolutionSlotCount()),
            (std::vector<int32_t>{ok, bad}));
  ASSERT_TRUE(plat::run_until([&] { return ep->count(2048, ok) + ep->count(2048, bad) == 2; },
                              std::chrono::milliseconds(5000)));
  for (const Call& c : ep->calls) {
    if (c.msg != 2048) continue;
    if (c.wParam == ok) {
      EXPECT_EQ(ms::HiWord(c.lParam), 0);
      const auto* entry = reinterpret_cast<const plat::HOSTENT*>(found);
      ASSERT_NE(entry->h_addr_list[0], nullptr);
      uint32_t address;
      std::memcpy(&address, entry->h_addr_list[0], 4);
      EXPECT_EQ(address, plat::inet_addr("127.0.0.1"));
    } else {
      EXPECT_EQ(ms::HiWord(c.lParam), 11001);
    }
  }
  plat::fault::arm(plat::fault::Call::WSAAsyncGetHostByName, plat::WSAENOBUFS);
  EXPECT_EQ(ms::StartHostLookup("localhost", found, ep), 0);
  EXPECT_EQ(plat::WSAGetLastError(), plat::WSAENOBUFS);
  EXPECT_EQ(in::ResolutionSlotCount(), 2);  // nothing added for a lookup that did not start
}

// ---- Failure rows through the fault seam ----------------------------------------------------

TEST_F(Services, WindowCreationFailureRaisesOutOfMemoryAndIsNotRetried) {
  auto ep = std::make_shared<TestEndpoint>();
  plat::SOCKET a = udp(), b = udp();
  plat::fault::arm(plat::fault::Call::CreateWindowExA, plat::WSAENOBUFS);
  expect_report([&] { ms::RegisterSocket(a, ep, true); }, 7, "modSocketMaster.RegisterSocket",
                "Out of memory");
  EXPECT_TRUE(in::SocketCollectionExists());
  EXPECT_TRUE(in::SocketCollectionKeys().empty());
  EXPECT_EQ(in::MessageWindow(), 0u);
  EXPECT_EQ(in::SocketSlotCount(), 0);
  EXPECT_FALSE(ms::IsHandleRegistered(a));
  // While the collection exists nobody tries again: an unselected registration goes through
  // without a window, and a selected one fails in the selection for want of one.
  ms::RegisterSocket(b, ep, false);
  EXPECT_EQ(in::MessageWindow(), 0u);
  EXPECT_TRUE(ms::IsHandleRegistered(b));
  expect_report([&] { ms::RegisterSocket(a, ep, true); }, plat::WSAEINVAL,
                "modSocketMaster.RegisterSocket", ms::DescribeNetworkError(plat::WSAEINVAL));
  ms::DeregisterSocket(a);
  ms::DeregisterSocket(b);
  EXPECT_FALSE(in::SocketCollectionExists());
}

TEST_F(Services, SelectFailureRaisesErrorAndLeavesTheSlotForTheCaller) {
  auto ep = std::make_shared<TestEndpoint>();
  plat::SOCKET s = udp();
  plat::fault::arm(plat::fault::Call::WSAAsyncSelect, plat::WSAEINVAL);
  expect_report([&] { ms::RegisterSocket(s, ep, true); }, 10022, "modSocketMaster.RegisterSocket",
                "Invalid argument.");
  EXPECT_EQ(slot_handles(in::SocketSlots(), in::SocketSlotCount()), (std::vector<int32_t>{s}));
  EXPECT_FALSE(ms::IsHandleRegistered(s));
  EXPECT_NE(in::MessageWindow(), 0u);
  ms::DeregisterSocket(s);  // the caller's clean-up removes slot, collection and window
  EXPECT_EQ(in::MessageWindow(), 0u);
}

TEST_F(Services, WindowDestructionFailureKeepsTheWindowForTheNextCall) {
  auto ep = std::make_shared<TestEndpoint>();
  plat::SOCKET s = udp();
  ms::RegisterSocket(s, ep, true);
  const plat::HWND window = in::MessageWindow();
  plat::fault::arm(plat::fault::Call::DestroyWindow, plat::WSAENOBUFS);
  ms::DeregisterSocket(s);  // the error is ignored here
  EXPECT_EQ(in::MessageWindow(), window);
  EXPECT_TRUE(plat::IsWindow(window));
  EXPECT_FALSE(in::SocketCollectionExists());
  EXPECT_EQ(in::HookedWindow(), 0u);
  // Called directly the failure is reported, and the handle still stays recorded.
  plat::fault::arm(plat::fault::Call::DestroyWindow, plat::WSAENOBUFS);
  expect_report([] { ms::DestroyWinsockMessageWindow(); }, 7,
                "modSocketMaster.DestroyWinsockMessageWindow", "Out of memory");
  EXPECT_EQ(in::MessageWindow(), window);
  EXPECT_EQ(ms::DestroyWinsockMessageWindow(), 0);
  EXPECT_EQ(in::MessageWindow(), 0u);
  EXPECT_FALSE(plat::IsWindow(window));
  EXPECT_EQ(ms::DestroyWinsockMessageWindow(), 0);  // no window: nothing to do
}

TEST_F(Services, RefusedHookStillRegistersButRoutesNothing) {
  auto ep = std::make_shared<TestEndpoint>();
  plat::SOCKET s = udp();
  plat::fault::arm(plat::fault::Call::SetWindowLongA, plat::WSAEINVAL);
  EXPECT_TRUE(ms::RegisterSocket(s, ep, true));  // the hook's result is ignored
  EXPECT_EQ(in::HookedWindow(), in::MessageWindow());
  EXPECT_NE(plat::GetWindowLongA(in::MessageWindow(), plat::GWL_WNDPROC),
            reinterpret_cast<intptr_t>(&ms::RoutingProcedure));
  ep->calls.clear();
  post(2049, s, plat::FD_READ);
  plat::pump();
  EXPECT_TRUE(ep->calls.empty());  // nothing is routed without the procedure
  ms::DeregisterSocket(s);
  EXPECT_EQ(in::HookedWindow(), 0u);
}

TEST_F(Services, WindowCreationWithoutAStartedLibraryHooksNothing) {
  // Stop the library (the fixture's start) and register: the window is made, but there is no
  // routing procedure to install.
  ASSERT_EQ(ms::FinalizeProcesses(), 0);
  auto ep = std::make_shared<TestEndpoint>();
  ms::RegisterSocket(3, ep, false);
  EXPECT_NE(in::MessageWindow(), 0u);
  EXPECT_NE(plat::GetWindowLongA(in::MessageWindow(), plat::GWL_WNDPROC),
            reinterpret_cast<intptr_t>(&ms::RoutingProcedure));
  ms::DeregisterSocket(3);
  EXPECT_EQ(in::MessageWindow(), 0u);
  ASSERT_EQ(ms::InitiateProcesses(), 0);
}

}  // namespace
