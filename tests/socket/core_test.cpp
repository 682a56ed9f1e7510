// CSocketMaster core: a new object's values, the property checks (state before range), the
// handle made on demand and its options, closing, the notification entry with its error
// branch and its dispatch by state, the error event report with its notice, the library's
// reference count, and objects that a handler closes or drops in the middle of an event.
// Real loopback sockets and the real message pump; the platform's fault seam stands in for
// refusals the system will not make on demand.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vigil/platform/fault.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket/CSocketMaster.h"
#include "vigil/socket_services/ErrorReport.h"
#include "vigil/socket_services/NetErrors.h"
#include "vigil/socket_services/modSocketMaster.h"
#include "vigil/tests/support/expect_error.h"
#include "vigil/tests/support/expect_report.h"
#include "vigil/tests/support/loopback.h"
#include "vigil/tests/support/notice_capture.h"
#include "vigil/tests/support/posix_peers.h"
#include "vigil/tests/support/pump_until.h"
#include "vigil/tests/support/recording_sink.h"
#include "vigil/tests/support/socket_master_access.h"

namespace vigil {
namespace {

using Access = test_support::CSocketMasterAccess;
namespace svc = modSocketMaster;

constexpr int32_t kAllStates[] = {sckClosed,        sckOpen,         sckListening,
                                  sckResolvingHost, sckHostResolved, sckConnecting,
                                  sckConnected,     sckClosing,      sckError};

using test_support::bound_port;
using test_support::ErrorSeen;
using test_support::expect_error;
using test_support::expect_report;
using test_support::Notice;
using test_support::NoticeCapture;
using test_support::pump_until;
using test_support::RecordingSink;
using test_support::RefusingPort;
using test_support::ws_loopback;

// Library state checks and notice capture around every test.
class Core : public ::testing::Test {
 protected:
  void TearDown() override {
    // Every object of the test is gone: the library has been stopped again.
    EXPECT_EQ(svc::inspect::ReferenceCount(), 0);
  }

  // A 2049 message as the routing delivers it.
  static void notify(CSocketMaster& s, int32_t event_code, int32_t error_code) {
    s.WndProc(0, svc::SOCKET_MESSAGE, s.SocketHandle(),
              static_cast<int32_t>(plat::wsa_make_lparam(event_code, error_code)));
  }

  // Starts a connect on the object's own (selected) handle to a refusing port; the library
  // then posts FD_CONNECT with 10061.
  static void connect_refused(CSocketMaster& s, const RefusingPort& target) {
    ASSERT_GT(target.port(), 0);
    plat::SOCKADDR_IN a = ws_loopback(static_cast<uint16_t>(target.port()));
    plat::connect(s.SocketHandle(), reinterpret_cast<plat::SOCKADDR*>(&a), sizeof(a));
  }

  NoticeCapture notice_capture;
  std::vector<Notice>& notices = notice_capture.shown;
};

// ---- Creation, destruction, the library ---------------------------------------------------

TEST_F(Core, NewObjectHoldsInitialValues) {
  for (int32_t protocol : {sckTCPProtocol, sckUDPProtocol}) {
    SCOPED_TRACE(protocol);
    RecordingSink sink;
    auto s = CSocketMaster::Create(&sink);
    EXPECT_EQ(s->SocketHandle(), -1);
    EXPECT_EQ(s->State(), sckClosed);
    EXPECT_EQ(s->Protocol(), sckTCPProtocol);
    s->Protocol(protocol);
    EXPECT_EQ(s->LocalPort(), 0);
    EXPECT_EQ(s->RemotePort(), 0);
    EXPECT_EQ(s->RemoteHost(), "");
    EXPECT_EQ(s->RemoteHostIP(), "");
    EXPECT_EQ(s->LocalIP(), "");
    EXPECT_EQ(s->Tag(), "");
    EXPECT_EQ(s->BytesReceived(), 0);
    EXPECT_FALSE(Access::accept_holder(*s));
    EXPECT_EQ(Access::send_chunk_size(*s), 0);
    EXPECT_EQ(Access::recv_chunk_size(*s), 0);
    EXPECT_EQ(s->EventSink(), &sink);
    EXPECT_TRUE(sink.events.empty());
  }
}

TEST_F(Core, LivingObjectsCountTowardsTheLibrary) {
  auto a = CSocketMaster::Create();
  EXPECT_EQ(svc::inspect::ReferenceCount(), 1);
  EXPECT_TRUE(svc::inspect::Started());
  {
    auto b = CSocketMaster::Create();
    EXPECT_EQ(svc::inspect::ReferenceCount(), 2);
  }
  EXPECT_EQ(svc::inspect::ReferenceCount(), 1);
  EXPECT_TRUE(svc::inspect::Started());
  a.reset();
  EXPECT_EQ(svc::inspect::ReferenceCount(), 0);
  EXPECT_FALSE(svc::inspect::Started());
  // The library really is stopped: its calls refuse to work.
  EXPECT_EQ(plat::socket(plat::WS_AF_INET, plat::WS_SOCK_DGRAM, plat::WS_IPPROTO_UDP),
            plat::INVALID_SOCKET);
  EXPECT_EQ(plat::WSAGetLastError(), plat::WSANOTINITIALISED);
}

using CoreDeathTest = Core;

TEST_F(CoreDeathTest, FailedLibraryStartMakesCreationFail) {
  // In a child process: a failed start leaves the services' started flag behind.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        plat::fault::arm(plat::fault::Call::WSAStartup, plat::WSASYSNOTREADY);
        const ErrorReport e = test_support::report_of([] { auto s = CSocketMaster::Create(); });
        const bool ok =
            e.number == plat::WSASYSNOTREADY && e.source == "modSocketMaster.InitiateProcesses";
        std::_Exit(ok ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- Properties -----------------------------------------------------------------------------

TEST_F(Core, PortsTakeZeroTo65535Only) {
  struct Row {
    const char* name;
    std::function<void(CSocketMaster&, int32_t)> set;
    std::function<int32_t(CSocketMaster&)> get;
    const char* source;
  };
  const Row members[] = {
      {"RemotePort", [](CSocketMaster& s, int32_t v) { s.RemotePort(v); },
       [](CSocketMaster& s) { return s.RemotePort(); }, "CSocketMaster.RemotePort"},
      {"LocalPort", [](CSocketMaster& s, int32_t v) { s.LocalPort(v); },
       [](CSocketMaster& s) { return s.LocalPort(); }, "CSocketMaster.LocalPort"},
  };
  const struct {
    int32_t value;
    bool taken;
  } values[] = {
      {0, true},      {1, true},   {1979, true},       {65535, true},
      {65536, false}, {-1, false}, {INT32_MIN, false}, {INT32_MAX, false},
  };
  for (const Row& m : members) {
    for (const auto& v : values) {
      const std::string what = std::string(m.name) + " := " + std::to_string(v.value);
      SCOPED_TRACE(what);
      auto s = CSocketMaster::Create();
      m.set(*s, 4321);
      if (v.taken) {
        m.set(*s, v.value);
        EXPECT_EQ(m.get(*s), v.value) << what;
      } else {
        expect_report([&] { m.set(*s, v.value); }, sck::kInvalidArgument, m.source,
                      sck::kOutOfRangeText);
        EXPECT_EQ(m.get(*s), 4321) << what << ": a refused write changes nothing";
      }
    }
  }
}

// Every writable property in every state but sckClosed: the state test comes first (an
// out-of-range port gives 40020, not 40014) and a refused write keeps the old value. A
// datagram object takes a new RemoteHost and RemotePort in every state.
TEST_F(Core, StateIsCheckedBeforeRange) {
  struct Row {
    const char* name;
    std::function<void(CSocketMaster&)> write_refused;  // out of range where that applies
    std::function<void(CSocketMaster&)> write_good;
    std::function<std::string(CSocketMaster&)> read;
    bool datagram_takes_it_in_every_state;
  };
  const Row rows[] = {
      {"RemotePort", [](CSocketMaster& s) { s.RemotePort(70000); },
       [](CSocketMaster& s) { s.RemotePort(1979); },
       [](CSocketMaster& s) { return std::to_string(s.RemotePort()); }, true},
      {"RemoteHost", [](CSocketMaster& s) { s.RemoteHost("elsewhere"); },
       [](CSocketMaster& s) { s.RemoteHost("elsewhere"); },
       [](CSocketMaster& s) { return s.RemoteHost(); }, true},
      {"LocalPort", [](CSocketMaster& s) { s.LocalPort(-1); },
       [](CSocketMaster& s) { s.LocalPort(1980); },
       [](CSocketMaster& s) { return std::to_string(s.LocalPort()); }, false},
      {"Protocol", [](CSocketMaster& s) { s.Protocol(5); }, [](CSocketMaster& s) { s.Protocol(5); },
       [](CSocketMaster& s) { return std::to_string(s.Protocol()); }, false},
  };
  for (int32_t protocol : {sckTCPProtocol, sckUDPProtocol}) {
    for (int32_t state : kAllStates) {
      if (state == sckClosed) continue;
      for (const Row& r : rows) {
        const std::string what = std::string(r.name) + " protocol " + std::to_string(protocol) +
                                 " state " + std::to_string(state);
        auto s = CSocketMaster::Create();
        s->Protocol(protocol);
        s->RemotePort(80);
        s->RemoteHost("before");
        s->LocalPort(81);
        const std::string before = r.read(*s);
        Access::set_state(*s, state);
        if (protocol == sckUDPProtocol && r.datagram_takes_it_in_every_state) {
          if (std::string(r.name) == "RemotePort") {
            expect_report([&] { r.write_refused(*s); }, sck::kInvalidArgument,
                          "CSocketMaster.RemotePort", sck::kOutOfRangeText);
            EXPECT_EQ(r.read(*s), before) << what;
          }
          r.write_good(*s);
          EXPECT_NE(r.read(*s), before) << what;
        } else {
          expect_report([&] { r.write_refused(*s); }, sck::kInvalidState,
                        std::string("CSocketMaster.") + r.name, sck::kInvalidStateText);
          EXPECT_EQ(r.read(*s), before) << what;
        }
        EXPECT_EQ(s->State(), state) << what;
        Access::set_state(*s, sckClosed);
      }
    }
  }
}

TEST_F(Core, TagAndProtocolStoreWhatTheyAreGiven) {
  auto s = CSocketMaster::Create();
  for (int32_t state : kAllStates) {
    Access::set_state(*s, state);
    const std::string tag = "tag in " + std::to_string(state);
    s->Tag(tag);
    EXPECT_EQ(s->Tag(), tag);
  }
  Access::set_state(*s, sckClosed);
  // Any protocol value is kept as given; creating a handle treats all but 0 as UDP.
  for (int32_t p : {1, 7, -3, 0}) {
    s->Protocol(p);
    EXPECT_EQ(s->Protocol(), p);
  }
  // Text is stored without being looked at.
  s->RemoteHost("not a host name at all \x01");
  EXPECT_EQ(s->RemoteHost(), "not a host name at all \x01");
}

// ---- The handle on demand -------------------------------------------------------------------

TEST_F(Core, SocketExistsMakesRegistersAndKeepsOneHandle) {
  const struct {
    int32_t protocol;
    int type;
  } rows[] = {
      {sckTCPProtocol, 1}, {sckUDPProtocol, 2}, {7, 2},  // every value but 0 makes a datagram
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.protocol);
    RecordingSink sink;
    auto s = CSocketMaster::Create(&sink);
    s->Protocol(r.protocol);
    ASSERT_TRUE(Access::socket_exists(*s));
    const int32_t handle = s->SocketHandle();
    ASSERT_NE(handle, -1);
    EXPECT_EQ(s->State(), sckClosed);
    EXPECT_TRUE(svc::IsHandleRegistered(handle));
    EXPECT_NE(svc::inspect::MessageWindow(), 0u);

    int32_t type = 0;
    int len = sizeof(type);
    ASSERT_EQ(plat::getsockopt(handle, plat::WS_SOL_SOCKET, plat::WS_SO_TYPE,
                               reinterpret_cast<char*>(&type), &len),
              0);
    EXPECT_EQ(type, r.type);

    // With a handle it makes no other.
    EXPECT_TRUE(Access::socket_exists(*s));
    EXPECT_EQ(s->SocketHandle(), handle);
    EXPECT_TRUE(sink.events.empty());
  }
}

TEST_F(Core, ProcessOptionsTakesChunkSizesFromTheHandle) {
  auto option = [](plat::SOCKET h, int name) {
    int32_t v = -1;
    int len = sizeof(v);
    EXPECT_EQ(plat::getsockopt(h, plat::WS_SOL_SOCKET, name, reinterpret_cast<char*>(&v), &len), 0);
    return v;
  };
  auto tcp = CSocketMaster::Create();
  ASSERT_TRUE(Access::socket_exists(*tcp));
  EXPECT_EQ(Access::recv_chunk_size(*tcp), option(tcp->SocketHandle(), plat::WS_SO_RCVBUF));
  EXPECT_EQ(Access::send_chunk_size(*tcp), option(tcp->SocketHandle(), plat::WS_SO_SNDBUF));
  EXPECT_GT(Access::send_chunk_size(*tcp), 0);

  auto udp = CSocketMaster::Create();
  udp->Protocol(sckUDPProtocol);
  ASSERT_TRUE(Access::socket_exists(*udp));
  EXPECT_EQ(Access::recv_chunk_size(*udp), 65507);
  EXPECT_EQ(Access::send_chunk_size(*udp), 65507);
  EXPECT_NE(option(udp->SocketHandle(), plat::WS_SO_BROADCAST), 0);
}

// A step after the handle was made fails: the report goes to the caller, the handle stays in
// SocketHandle, and CloseSck closes it.
TEST_F(Core, FailureAfterTheHandleKeepsItForCloseSck) {
  const struct {
    plat::fault::Call call;
    int code;
    const char* source;
    bool registered;
  } rows[] = {
      {plat::fault::Call::getsockopt, plat::WSAENOBUFS, "CSocketMaster.ProcessOptions", false},
      {plat::fault::Call::WSAAsyncSelect, plat::WSAENETDOWN, "modSocketMaster.RegisterSocket",
       false},
  };
  for (const auto& r : rows) {
    for (int32_t protocol : {sckTCPProtocol, sckUDPProtocol}) {
      const std::string what =
          std::string(plat::fault::call_name(r.call)) + " protocol " + std::to_string(protocol);
      SCOPED_TRACE(what);
      RecordingSink sink;
      auto s = CSocketMaster::Create(&sink);
      s->Protocol(protocol);
      plat::fault::arm(r.call, r.code);
      expect_report([&] { Access::socket_exists(*s); }, r.code, r.source,
                    svc::DescribeNetworkError(r.code));
      const int32_t handle = s->SocketHandle();
      EXPECT_NE(handle, -1) << what;
      EXPECT_NE(plat::native_fd(handle), -1) << what;
      EXPECT_EQ(svc::IsHandleRegistered(handle), r.registered) << what;
      s->CloseSck();
      EXPECT_EQ(s->SocketHandle(), -1) << what;
      EXPECT_EQ(plat::native_fd(handle), -1) << what;
      EXPECT_EQ(s->State(), sckClosed) << what;
      EXPECT_TRUE(sink.events.empty()) << what;
    }
  }
}

// The library refuses a handle: sckError without a handle, reported by the Error event only;
// CloseSck leaves it there and members that need sckClosed refuse.
TEST_F(Core, RefusedHandleLeavesErrorStateWithoutHandle) {
  for (int32_t protocol : {sckTCPProtocol, sckUDPProtocol}) {
    SCOPED_TRACE(protocol);
    RecordingSink sink;
    auto s = CSocketMaster::Create(&sink);
    s->Protocol(protocol);
    plat::fault::arm(plat::fault::Call::socket, plat::WSAEMFILE);
    EXPECT_FALSE(Access::socket_exists(*s));
    EXPECT_EQ(s->State(), sckError);
    EXPECT_EQ(s->SocketHandle(), -1);
    expect_error(sink, plat::WSAEMFILE, "CSocketMaster.SocketExists", "Too many open files.");
    EXPECT_TRUE(notices.empty());

    s->CloseSck();
    EXPECT_EQ(s->State(), sckError);
    expect_report([&] { s->LocalPort(1); }, sck::kInvalidState, "CSocketMaster.LocalPort",
                  sck::kInvalidStateText);
    expect_report([&] { s->Protocol(0); }, sck::kInvalidState, "CSocketMaster.Protocol",
                  sck::kInvalidStateText);
    if (protocol == sckTCPProtocol) {
      expect_report([&] { s->Connect("127.0.0.1", 1); }, sck::kInvalidState,
                    "CSocketMaster.Connect", sck::kInvalidStateText);
    }
    EXPECT_EQ(s->SocketHandle(), -1);
  }
}

// ---- Closing --------------------------------------------------------------------------------

TEST_F(Core, CloseSckWithoutHandleChangesNothing) {
  for (int32_t state : kAllStates) {
    SCOPED_TRACE(state);
    RecordingSink sink;
    auto s = CSocketMaster::Create(&sink);
    Access::set_state(*s, state);
    s->CloseSck();
    EXPECT_EQ(s->State(), state);
    EXPECT_EQ(s->SocketHandle(), -1);
    EXPECT_TRUE(sink.events.empty());
    Access::set_state(*s, sckClosed);
  }
}

// Whatever the state with a handle, CloseSck closes and unregisters it, clears what belongs
// to the connection, keeps what the application set, and raises nothing.
TEST_F(Core, CloseSckEndsEveryStateWithAHandle) {
  const uint8_t bytes[] = {1, 2, 3};
  for (int32_t protocol : {sckTCPProtocol, sckUDPProtocol}) {
    for (int32_t state : kAllStates) {
      const std::string what =
          "protocol " + std::to_string(protocol) + " state " + std::to_string(state);
      RecordingSink sink;
      auto s = CSocketMaster::Create(&sink);
      s->Protocol(protocol);
      s->RemoteHost("peer.example");
      s->RemotePort(4000);
      s->LocalPort(4001);
      s->Tag("kept");
      ASSERT_TRUE(Access::socket_exists(*s)) << what;
      const int32_t handle = s->SocketHandle();
      Access::set_state(*s, state);
      Access::set_remote_host_ip(*s, "10.1.2.3");
      Access::set_local_ip(*s, "127.0.0.1");
      Access::set_bound_local_port(*s, 4002);
      Access::send_buffer(*s).Append(bytes, sizeof bytes);
      Access::recv_buffer(*s).Append(bytes, sizeof bytes);
      EXPECT_EQ(s->LocalPort(), 4002) << what;

      s->CloseSck();
      EXPECT_EQ(s->State(), sckClosed) << what;
      EXPECT_EQ(s->SocketHandle(), -1) << what;
      EXPECT_EQ(plat::native_fd(handle), -1) << what << ": the handle is closed";
      EXPECT_FALSE(svc::IsHandleRegistered(handle)) << what;
      EXPECT_EQ(svc::inspect::MessageWindow(), 0u) << what << ": the last handle took the window";
      EXPECT_EQ(s->RemoteHostIP(), "") << what;
      EXPECT_TRUE(Access::send_buffer(*s).Empty()) << what;
      EXPECT_TRUE(Access::recv_buffer(*s).Empty()) << what;
      EXPECT_EQ(Access::send_chunk_size(*s), 0) << what;
      EXPECT_EQ(Access::recv_chunk_size(*s), 0) << what;
      EXPECT_EQ(s->BytesReceived(), 0) << what;
      EXPECT_EQ(s->LocalPort(), 4001) << what << ": the asked-for port again";
      EXPECT_EQ(s->RemoteHost(), "peer.example") << what;
      EXPECT_EQ(s->RemotePort(), 4000) << what;
      EXPECT_EQ(s->LocalIP(), "127.0.0.1") << what;
      EXPECT_EQ(s->Protocol(), protocol) << what;
      EXPECT_EQ(s->Tag(), "kept") << what;
      EXPECT_TRUE(sink.events.empty()) << what;
    }
  }
}

// The same on a real connection: the peer sees the close, the connection's data and peer
// address go, the application's settings stay.
TEST_F(Core, CloseSckEndsARealConnection) {
  RecordingSink sink;
  auto s = CSocketMaster::Create(&sink);  // starts the library for the plain sockets too
  plat::SOCKET listener =
      plat::socket(plat::WS_AF_INET, plat::WS_SOCK_STREAM, plat::WS_IPPROTO_TCP);
  plat::SOCKADDR_IN any = ws_loopback(0);
  ASSERT_EQ(plat::bind(listener, reinterpret_cast<plat::SOCKADDR*>(&any), sizeof any), 0);
  ASSERT_EQ(plat::listen(listener, 1), 0);
  const int32_t port = bound_port(plat::native_fd(listener));

  s->Connect("127.0.0.1", port);
  ASSERT_TRUE(pump_until([&] { return s->State() == sckConnected; }));
  plat::SOCKET peer = plat::accept(listener, nullptr, nullptr);
  ASSERT_NE(peer, plat::INVALID_SOCKET);
  ASSERT_EQ(plat::send(peer, "abcd", 4, 0), 4);
  ASSERT_TRUE(pump_until([&] { return s->BytesReceived() == 4; }));
  EXPECT_EQ(s->RemoteHostIP(), "127.0.0.1");
  const uint8_t pending[] = {1, 2};
  Access::send_buffer(*s).Append(pending, sizeof pending);
  sink.events.clear();

  s->CloseSck();
  EXPECT_EQ(s->State(), sckClosed);
  EXPECT_EQ(s->SocketHandle(), -1);
  EXPECT_EQ(s->BytesReceived(), 0);
  EXPECT_TRUE(Access::send_buffer(*s).Empty());
  EXPECT_EQ(s->RemoteHostIP(), "");
  EXPECT_EQ(s->RemoteHost(), "127.0.0.1");
  EXPECT_EQ(s->RemotePort(), port);
  EXPECT_TRUE(sink.events.empty());
  // The peer (a blocking socket) reads the orderly end of the stream.
  char byte = 0;
  EXPECT_EQ(plat::recv(peer, &byte, 1, 0), 0);
  plat::closesocket(peer);
  plat::closesocket(listener);
}

// BytesReceived: a stream object counts its receive buffer; a datagram object asks the
// library for the size of the next datagram; without a handle that is 0.
TEST_F(Core, BytesReceivedCountsBufferOrPendingDatagram) {
  auto tcp = CSocketMaster::Create();
  const uint8_t bytes[] = {1, 2, 3};
  Access::recv_buffer(*tcp).Append(bytes, sizeof bytes);
  EXPECT_EQ(tcp->BytesReceived(), 3);

  RecordingSink sink;
  auto udp = CSocketMaster::Create(&sink);
  udp->Protocol(sckUDPProtocol);
  EXPECT_EQ(udp->BytesReceived(), 0);
  udp->Bind(0, "127.0.0.1");
  ASSERT_EQ(udp->State(), sckOpen);
  EXPECT_EQ(udp->BytesReceived(), 0);
  std::vector<int32_t> seen;
  struct CountOnArrival : RecordingSink {
    std::function<void()> on_data;
    void DataArrival(int32_t n) override {
      RecordingSink::DataArrival(n);
      on_data();
    }
  } counting;
  counting.on_data = [&] { seen.push_back(udp->BytesReceived()); };
  udp->SetEventSink(&counting);
  plat::SOCKET sender = plat::socket(plat::WS_AF_INET, plat::WS_SOCK_DGRAM, plat::WS_IPPROTO_UDP);
  plat::SOCKADDR_IN to = ws_loopback(static_cast<uint16_t>(udp->LocalPort()));
  ASSERT_EQ(
      plat::sendto(sender, "seven!!", 7, 0, reinterpret_cast<plat::SOCKADDR*>(&to), sizeof to), 7);
  ASSERT_TRUE(pump_until([&] { return !seen.empty(); }));
  EXPECT_EQ(seen, std::vector<int32_t>{7});
  udp->SetEventSink(nullptr);
  plat::closesocket(sender);
}

TEST_F(Core, LocalPortShowsTheBoundPortUntilClosed) {
  for (int32_t protocol : {sckTCPProtocol, sckUDPProtocol}) {
    SCOPED_TRACE(protocol);
    auto s = CSocketMaster::Create();
    s->Protocol(protocol);
    s->Bind(0, "127.0.0.1");
    ASSERT_EQ(s->State(), sckOpen);
    const int32_t chosen = bound_port(plat::native_fd(s->SocketHandle()));
    ASSERT_GT(chosen, 0);
    EXPECT_EQ(s->LocalPort(), chosen);
    s->CloseSck();
    EXPECT_EQ(s->LocalPort(), 0);
    EXPECT_EQ(s->State(), sckClosed);
  }
}

TEST_F(Core, RefusedCloseKeepsTheHandleRegistered) {
  RecordingSink sink;
  auto s = CSocketMaster::Create(&sink);
  ASSERT_TRUE(Access::socket_exists(*s));
  const int32_t handle = s->SocketHandle();
  Access::set_state(*s, sckOpen);
  plat::fault::arm(plat::fault::Call::closesocket, plat::WSAENETDOWN);
  expect_report([&] { s->CloseSck(); }, plat::WSAENETDOWN, "CSocketMaster.DestroySocket",
                svc::DescribeNetworkError(plat::WSAENETDOWN));
  EXPECT_EQ(s->State(), sckError);
  EXPECT_EQ(s->SocketHandle(), handle);
  EXPECT_TRUE(svc::IsHandleRegistered(handle));
  // Once the library agrees, CloseSck leaves sckError.
  s->CloseSck();
  EXPECT_EQ(s->State(), sckClosed);
  EXPECT_FALSE(svc::IsHandleRegistered(handle));
  EXPECT_TRUE(sink.events.empty());
}

// Destruction closes and unregisters the object's handle. When the library refuses the close,
// the handle stays open but its route still goes with the object. An accepted-connection
// holder leaves its handle (and its route) alone: that handle belongs to whoever accepts it.
TEST_F(Core, DestructionReleasesTheHandle) {
  enum class Kind { Plain, RefusedClose, AcceptHolder };
  const struct {
    const char* name;
    Kind kind;
    bool open;
    bool registered;
  } rows[] = {
      {"plain", Kind::Plain, false, false},
      {"close refused", Kind::RefusedClose, true, false},
      {"accept holder", Kind::AcceptHolder, true, true},
  };
  for (const auto& r : rows) {
    auto keeper = CSocketMaster::Create();  // keeps the library running past the object
    auto s = CSocketMaster::Create();
    int32_t handle = -1;
    if (r.kind == Kind::AcceptHolder) {
      handle = plat::socket(plat::WS_AF_INET, plat::WS_SOCK_STREAM, plat::WS_IPPROTO_TCP);
      s->Accept(handle);
      ASSERT_TRUE(Access::accept_holder(*s)) << r.name;
    } else {
      ASSERT_TRUE(Access::socket_exists(*s)) << r.name;
      handle = s->SocketHandle();
    }
    ASSERT_TRUE(svc::IsHandleRegistered(handle)) << r.name;
    if (r.kind == Kind::RefusedClose)
      plat::fault::arm(plat::fault::Call::closesocket, plat::WSAENETDOWN);
    s.reset();
    plat::fault::disarm_all();
    EXPECT_EQ(plat::native_fd(handle) != -1, r.open) << r.name;
    EXPECT_EQ(svc::IsHandleRegistered(handle), r.registered) << r.name;
    EXPECT_EQ(svc::inspect::MessageWindow() != 0u, r.registered) << r.name;
    if (r.kind == Kind::AcceptHolder) {
      plat::closesocket(handle);
      svc::DeregisterSocket(handle);
    }
    keeper.reset();
    EXPECT_EQ(plat::native_fd(handle), -1) << r.name << ": the library's stop closes the rest";
  }
}

// ---- Notifications --------------------------------------------------------------------------

// An error code wins over the event code, in every state: sckError and one Error event.
TEST_F(Core, NotificationWithErrorCodeAlwaysReportsError) {
  const int32_t events[] = {
      svc::FD_READ, svc::FD_WRITE, svc::FD_ACCEPT, svc::FD_CONNECT, svc::FD_CLOSE, 0, 4,
      64,           0xFFFF};
  for (int32_t ev : events) {
    for (int32_t state : {sckClosed, sckOpen, sckListening, sckConnecting, sckConnected}) {
      const std::string what = "event " + std::to_string(ev) + " state " + std::to_string(state);
      RecordingSink sink;
      auto s = CSocketMaster::Create(&sink);
      ASSERT_TRUE(Access::socket_exists(*s));
      const int32_t handle = s->SocketHandle();
      Access::set_state(*s, state);
      notify(*s, ev, plat::WSAECONNRESET);
      EXPECT_EQ(s->State(), sckError) << what;
      ASSERT_EQ(sink.events, std::vector<std::string>{"Error"}) << what;
      const ErrorSeen& e = sink.errors[0];
      EXPECT_EQ(e.number, plat::WSAECONNRESET) << what;
      EXPECT_EQ(e.description, "Connection reset by peer.") << what;
      EXPECT_EQ(e.scode, 0) << what;
      EXPECT_EQ(e.source, "CSocketMaster.PostSocket") << what;
      EXPECT_EQ(e.help_file, "") << what;
      EXPECT_EQ(e.help_context, 0) << what;
      EXPECT_TRUE(e.cancel_display) << what;
      EXPECT_EQ(s->SocketHandle(), handle) << what << ": the handle waits for CloseSck";
      EXPECT_TRUE(notices.empty()) << what;
    }
  }
}

TEST_F(Core, RefusedConnectArrivesAsErrorThroughThePump) {
  RecordingSink sink;
  auto s = CSocketMaster::Create(&sink);
  ASSERT_TRUE(Access::socket_exists(*s));
  RefusingPort target;
  connect_refused(*s, target);
  ASSERT_TRUE(pump_until([&] { return !sink.errors.empty(); }));
  EXPECT_EQ(s->State(), sckError);
  EXPECT_EQ(sink.events, std::vector<std::string>{"Error"});
  EXPECT_EQ(sink.errors[0].number, plat::WSAECONNREFUSED);
  EXPECT_EQ(sink.errors[0].source, "CSocketMaster.PostSocket");
  EXPECT_EQ(sink.errors[0].description, svc::DescribeNetworkError(plat::WSAECONNREFUSED));
}

// A notification without an error reaches its branch only in the branch's state; in every
// other state, and for every other event code, nothing changes and nothing is raised.
TEST_F(Core, NotificationOutsideItsStateIsIgnored) {
  auto handled = [](int32_t protocol, int32_t ev, int32_t state) {
    switch (ev) {
      case svc::FD_READ: return state == (protocol == sckTCPProtocol ? sckConnected : sckOpen);
      case svc::FD_WRITE:  // a stream goes on sending after the peer's close
        return state == sckConnected || (state == sckClosing && protocol == sckTCPProtocol);
      case svc::FD_ACCEPT: return state == sckListening;
      case svc::FD_CONNECT: return state == sckConnecting;
      case svc::FD_CLOSE: return state == sckConnected;
      default: return false;
    }
  };
  const uint8_t bytes[] = {9, 8, 7};
  const int32_t events[] = {
      svc::FD_READ, svc::FD_WRITE, svc::FD_ACCEPT, svc::FD_CONNECT, svc::FD_CLOSE, 0, 4, 3, 33,
      64,           0xFFFF};
  for (int32_t protocol : {sckTCPProtocol, sckUDPProtocol}) {
    for (int32_t ev : events) {
      for (int32_t state : kAllStates) {
        if (handled(protocol, ev, state)) continue;
        const std::string what = "protocol " + std::to_string(protocol) + " event " +
                                 std::to_string(ev) + " state " + std::to_string(state);
        RecordingSink sink;
        auto s = CSocketMaster::Create(&sink);
        s->Protocol(protocol);
        ASSERT_TRUE(Access::socket_exists(*s)) << what;
        const int32_t handle = s->SocketHandle();
        Access::set_state(*s, state);
        Access::send_buffer(*s).Append(bytes, sizeof bytes);
        Access::recv_buffer(*s).Append(bytes, sizeof bytes);
        notify(*s, ev, 0);
        EXPECT_EQ(s->State(), state) << what;
        EXPECT_EQ(s->SocketHandle(), handle) << what;
        EXPECT_EQ(Access::send_buffer(*s).Size(), sizeof bytes) << what;
        EXPECT_EQ(Access::recv_buffer(*s).Size(), sizeof bytes) << what;
        EXPECT_TRUE(sink.events.empty()) << what;
        Access::set_state(*s, sckClosed);
      }
    }
  }
}

// In its state a notification does reach its branch (the branches themselves are tested with
// their groups): the peer's close of a connection, and a datagram through the real pump.
TEST_F(Core, NotificationInItsStateReachesItsBranch) {
  {
    RecordingSink sink;
    auto s = CSocketMaster::Create(&sink);
    ASSERT_TRUE(Access::socket_exists(*s));
    Access::set_state(*s, sckConnected);
    notify(*s, svc::FD_CLOSE, 0);
    EXPECT_EQ(s->State(), sckClosing);
    EXPECT_EQ(sink.events, std::vector<std::string>{"CloseSck"});
  }
  {
    RecordingSink sink;
    auto s = CSocketMaster::Create(&sink);
    s->Protocol(sckUDPProtocol);
    s->Bind(0, "127.0.0.1");
    ASSERT_EQ(s->State(), sckOpen);
    plat::SOCKET sender = plat::socket(plat::WS_AF_INET, plat::WS_SOCK_DGRAM, plat::WS_IPPROTO_UDP);
    plat::SOCKADDR_IN to = ws_loopback(static_cast<uint16_t>(s->LocalPort()));
    ASSERT_EQ(
        plat::sendto(sender, "hello", 5, 0, reinterpret_cast<plat::SOCKADDR*>(&to), sizeof to), 5);
    ASSERT_TRUE(pump_until([&] { return !sink.events.empty(); }));
    EXPECT_EQ(sink.events, std::vector<std::string>{"DataArrival 5"});
    plat::closesocket(sender);
  }
}

TEST_F(Core, OtherMessagesDoNothing) {
  RecordingSink sink;
  auto s = CSocketMaster::Create(&sink);
  ASSERT_TRUE(Access::socket_exists(*s));
  const int32_t l_param =
      static_cast<int32_t>(plat::wsa_make_lparam(svc::FD_CLOSE, plat::WSAECONNRESET));
  for (int32_t msg : {0, 1, 2047, 2050, 0x400}) {
    s->WndProc(0, msg, s->SocketHandle(), l_param);
  }
  // A lookup completion for an object that is not resolving is ignored.
  s->WndProc(0, svc::RESOLVE_MESSAGE, 12345, l_param);
  EXPECT_EQ(s->State(), sckClosed);
  EXPECT_TRUE(sink.events.empty());
}

// ---- The error event report's notice ------------------------------------------------------

TEST_F(Core, NoticeOnlyWhenTheHandlerClearsCancelDisplay) {
  const struct {
    const char* name;
    std::function<void(std::string&, bool&)> handler;
    bool notice;
  } rows[] = {
      {"handler leaves it", [](std::string&, bool&) {}, false},
      {"handler keeps it true", [](std::string&, bool& c) { c = true; }, false},
      {"handler rewrites the text only", [](std::string& d, bool&) { d = "mine"; }, false},
      {"handler clears it", [](std::string&, bool& c) { c = false; }, true},
      {"handler clears it and rewrites the text",
       [](std::string& d, bool& c) {
         d = "mine";
         c = false;
       },
       true},
  };
  for (const auto& r : rows) {
    notices.clear();
    RecordingSink sink;
    sink.on_error = r.handler;
    auto s = CSocketMaster::Create(&sink);
    ASSERT_TRUE(Access::socket_exists(*s));
    notify(*s, svc::FD_READ, plat::WSAENETRESET);
    ASSERT_EQ(sink.errors.size(), 1u) << r.name;
    if (r.notice) {
      ASSERT_EQ(notices.size(), 1u) << r.name;
      // The code's own text, looked up again, titled with the source.
      EXPECT_EQ(notices[0].text, svc::DescribeNetworkError(plat::WSAENETRESET)) << r.name;
      EXPECT_EQ(notices[0].title, "CSocketMaster.PostSocket") << r.name;
    } else {
      EXPECT_TRUE(notices.empty()) << r.name;
    }
  }
}

TEST_F(Core, NoSinkMeansNoNotice) {
  auto s = CSocketMaster::Create();
  ASSERT_TRUE(Access::socket_exists(*s));
  notify(*s, svc::FD_CONNECT, plat::WSAETIMEDOUT);
  EXPECT_EQ(s->State(), sckError);
  EXPECT_TRUE(notices.empty());
}

// ---- Handlers that close or drop the object mid-event -------------------------------------

TEST_F(Core, HandlerDropsItsObjectMidEvent) {
  // Through the real pump and routing: the router's reference keeps the object alive for the
  // rest of the call; then it goes, with its handle and its route.
  {
    RecordingSink sink;
    auto s = CSocketMaster::Create(&sink);
    ASSERT_TRUE(Access::socket_exists(*s));
    const int32_t handle = s->SocketHandle();
    std::weak_ptr<CSocketMaster> watch = s;
    bool still_alive_in_handler = false;
    sink.on_error = [&](std::string&, bool& cancel) {
      s.reset();
      still_alive_in_handler = !watch.expired();
      cancel = false;  // the notice comes after the object's last reference is gone
    };
    RefusingPort target;
    connect_refused(*s, target);
    ASSERT_TRUE(pump_until([&] { return watch.expired(); }));
    EXPECT_TRUE(still_alive_in_handler);
    EXPECT_EQ(sink.events, std::vector<std::string>{"Error"});
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_FALSE(svc::IsHandleRegistered(handle));
    EXPECT_EQ(plat::native_fd(handle), -1);
  }
  // A direct call to WndProc keeps the object alive the same way.
  {
    RecordingSink sink;
    auto s = CSocketMaster::Create(&sink);
    ASSERT_TRUE(Access::socket_exists(*s));
    std::weak_ptr<CSocketMaster> watch = s;
    CSocketMaster* raw = s.get();
    bool still_alive_in_handler = false;
    sink.on_error = [&](std::string&, bool&) {
      s.reset();
      still_alive_in_handler = !watch.expired();
    };
    notify(*raw, svc::FD_CLOSE, plat::WSAECONNABORTED);
    EXPECT_TRUE(still_alive_in_handler);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(sink.events, std::vector<std::string>{"Error"});
  }
  // A refused handle, outside any notification: the object goes inside the handler and
  // nothing of it is touched afterwards.
  {
    notices.clear();
    RecordingSink sink;
    auto s = CSocketMaster::Create(&sink);
    std::weak_ptr<CSocketMaster> watch = s;
    CSocketMaster* raw = s.get();
    sink.on_error = [&](std::string&, bool& cancel) {
      s.reset();
      cancel = false;
    };
    plat::fault::arm(plat::fault::Call::socket, plat::WSAENOBUFS);
    EXPECT_FALSE(Access::socket_exists(*raw));
    EXPECT_TRUE(watch.expired());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "CSocketMaster.SocketExists");
  }
}

TEST_F(Core, HandlerClosesItsObjectMidEvent) {
  RecordingSink sink;
  auto s = CSocketMaster::Create(&sink);
  ASSERT_TRUE(Access::socket_exists(*s));
  const int32_t handle = s->SocketHandle();
  sink.on_error = [&](std::string&, bool&) { s->CloseSck(); };
  RefusingPort target;
  connect_refused(*s, target);
  ASSERT_TRUE(pump_until([&] { return !sink.errors.empty(); }));
  // The state the handler left is the state that stays.
  EXPECT_EQ(s->State(), sckClosed);
  EXPECT_EQ(s->SocketHandle(), -1);
  EXPECT_FALSE(svc::IsHandleRegistered(handle));
  EXPECT_EQ(sink.events, std::vector<std::string>{"Error"});
}

}  // namespace
}  // namespace vigil
