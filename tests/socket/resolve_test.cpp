// CSocketMaster asynchronous host resolution: dotted addresses without a lookup, names looked
// up by the platform's asynchronous lookups and routed back through the services, failed and
// cancelled lookups, completions in other states, host entries without an address, and the
// lookup buffer's life, with real loopback peers and the real message pump.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "conn_fixture.h"
#include "vigil/platform/fault.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket/CSocketMaster.h"
#include "vigil/tests/support/socket_master_access.h"

namespace {

using namespace vigil::test_support;
using vigil::CSocketMaster;
namespace svc = vigil::modSocketMaster;

class ResolveTest : public ::testing::Test {
 protected:
  PosixListener peer;
  int32_t port() const { return peer.port; }
};

// Starts the connect of `o` by Connect or by Bind_Connect.
void start(CSocketMaster& o, bool bind_first, const std::string& host, int32_t port) {
  if (bind_first) {
    o.Bind_Connect("127.0.0.1", host, port);
  } else {
    o.Connect(host, port);
  }
}

TEST_F(ResolveTest, DottedAddressNeedsNoLookup) {
  RecordingSink sink;
  auto s = CSocketMaster::Create(&sink);
  const int32_t routes_before = svc::inspect::ResolutionSlotCount();
  s->Connect("127.0.0.1", port());
  EXPECT_EQ(s->State(), vigil::sckConnecting);
  EXPECT_TRUE(pending_resolution_keys(*s).empty());
  EXPECT_EQ(lookup_buffer_address(*s), nullptr);
  EXPECT_EQ(svc::inspect::ResolutionSlotCount(), routes_before);
  ASSERT_TRUE(pump_until([&] { return sink.saw("Connect"); }));
  EXPECT_EQ(s->State(), vigil::sckConnected);
}

TEST_F(ResolveTest, NameIsLookedUpThenConnected) {
  for (const bool bind_first : {false, true}) {
    SCOPED_TRACE(bind_first ? "Bind_Connect" : "Connect");
    RecordingSink sink;
    auto s = CSocketMaster::Create(&sink);
    start(*s, bind_first, "localhost", port());

    EXPECT_EQ(s->State(), vigil::sckResolvingHost);
    const auto keys = pending_resolution_keys(*s);
    ASSERT_EQ(keys.size(), 1u);
    ASSERT_EQ(keys[0][0], 'R');
    const int32_t request = request_of(keys[0]);
    EXPECT_GT(request, 0);
    EXPECT_EQ(resolution_routes(request), 1);
    EXPECT_NE(lookup_buffer_address(*s), nullptr);

    ASSERT_TRUE(pump_until([&] { return sink.saw("Connect") || sink.saw("Error"); }));
    EXPECT_EQ(sink.events, std::vector<std::string>{"Connect"});
    EXPECT_EQ(s->State(), vigil::sckConnected);
    EXPECT_TRUE(pending_resolution_keys(*s).empty());
    EXPECT_EQ(resolution_routes(request), 0);
    EXPECT_EQ(lookup_buffer_address(*s), nullptr);
    EXPECT_EQ(s->RemoteHost(), "localhost");
    EXPECT_EQ(s->RemoteHostIP(), "127.0.0.1");
    EXPECT_EQ(s->RemotePort(), port());
    ASSERT_GE(peer.try_accept().fd, 0);
  }
}

TEST_F(ResolveTest, UnknownNameIsHostNotFound) {
  for (const bool bind_first : {false, true}) {
    SCOPED_TRACE(bind_first ? "Bind_Connect" : "Connect");
    RecordingSink sink;
    auto s = CSocketMaster::Create(&sink);
    start(*s, bind_first, "no-such-host.invalid", port());
    EXPECT_EQ(s->State(), vigil::sckResolvingHost);
    const int32_t request = request_of(pending_resolution_keys(*s).at(0));

    ASSERT_TRUE(pump_until([&] { return sink.saw("Error"); }));
    expect_error(sink, 11001, "CSocketMaster.ConnectToIP", "Host not found.");
    EXPECT_EQ(s->State(), vigil::sckError);
    EXPECT_FALSE(sink.saw("Connect"));
    EXPECT_TRUE(pending_resolution_keys(*s).empty());
    EXPECT_EQ(resolution_routes(request), 0);
    EXPECT_EQ(lookup_buffer_address(*s), nullptr);

    // The object keeps its handle; CloseSck brings it back.
    EXPECT_NE(s->SocketHandle(), plat::INVALID_SOCKET);
    s->CloseSck();
    EXPECT_EQ(s->State(), vigil::sckClosed);
  }
}

TEST_F(ResolveTest, CloseSckCancelsTheLookup) {
  RecordingSink sink;
  auto s = CSocketMaster::Create(&sink);
  s->Connect("localhost", port());
  ASSERT_EQ(s->State(), vigil::sckResolvingHost);
  const auto keys = pending_resolution_keys(*s);
  const int32_t request = request_of(keys.at(0));

  s->CloseSck();
  EXPECT_EQ(s->State(), vigil::sckClosed);
  EXPECT_EQ(resolution_routes(request), 0);
  EXPECT_EQ(lookup_buffer_address(*s), nullptr);
  EXPECT_EQ(pending_resolution_keys(*s), keys);  // entries go with the object

  // A lookup of the same name started afterwards by another object completes; by then the
  // first one would have arrived too.
  RecordingSink later_sink;
  auto later = CSocketMaster::Create(&later_sink);
  later->Connect("localhost", port());
  ASSERT_TRUE(pump_until([&] { return later_sink.saw("Connect"); }));
  EXPECT_TRUE(sink.events.empty());
  EXPECT_EQ(s->State(), vigil::sckClosed);
  EXPECT_EQ(s->SocketHandle(), plat::INVALID_SOCKET);
}

TEST_F(ResolveTest, AllOnesAddressIsLookedUpAsAName) {
  RecordingSink sink;
  auto s = CSocketMaster::Create(&sink);
  s->Connect("255.255.255.255", port());
  EXPECT_EQ(s->State(), vigil::sckResolvingHost);
  EXPECT_EQ(pending_resolution_keys(*s).size(), 1u);
  EXPECT_NE(lookup_buffer_address(*s), nullptr);
  s->CloseSck();
  EXPECT_EQ(s->State(), vigil::sckClosed);
}

TEST_F(ResolveTest, CompletionInAnotherStateChangesNothing) {
  // An object whose lookup was cancelled keeps the pending entry; a completion for it handed
  // to the object (as the routing would) in any state but sckResolvingHost is ignored.
  const struct {
    const char* name;
    std::function<void(CSocketMaster&)> enter;
    int32_t state;
  } rows[] = {
      {"closed", [](CSocketMaster&) {}, vigil::sckClosed},
      {"listening", [](CSocketMaster& o) { o.Listen(); }, vigil::sckListening},
      {"open",
       [](CSocketMaster& o) {
         o.Protocol(vigil::sckUDPProtocol);
         o.Bind(0, "127.0.0.1");
       },
       vigil::sckOpen},
      {"error", [](CSocketMaster& o) { o.Connect("no-such-host.invalid", 80); }, vigil::sckError},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    RecordingSink sink;
    auto s = CSocketMaster::Create(&sink);
    s->Connect("localhost", port());
    const int32_t request = request_of(pending_resolution_keys(*s).at(0));
    s->CloseSck();
    r.enter(*s);
    if (r.state == vigil::sckError) {
      ASSERT_TRUE(pump_until([&] { return sink.saw("Error"); }));
    }
    ASSERT_EQ(s->State(), r.state);
    const auto keys_before = pending_resolution_keys(*s);
    const auto events_before = sink.events;
    const int32_t routes_before = svc::inspect::ResolutionSlotCount();

    for (const int32_t error : {0, 11001}) {
      s->WndProc(0, svc::RESOLVE_MESSAGE, request,
                 static_cast<int32_t>(plat::wsa_make_lparam(0, error)));
      EXPECT_EQ(s->State(), r.state);
      EXPECT_EQ(pending_resolution_keys(*s), keys_before);
      EXPECT_EQ(sink.events, events_before);
      EXPECT_EQ(svc::inspect::ResolutionSlotCount(), routes_before);
      EXPECT_EQ(lookup_buffer_address(*s), nullptr);
    }
  }
}

TEST_F(ResolveTest, HostEntryWithoutAddressIsNoData) {
  // The platform always lists an address on success; the host entry is written into the
  // object's buffer here and the completion handed to the object as the routing would, after
  // the real request has been cancelled so that nothing else writes the buffer.
  const struct {
    const char* name;
    bool null_list;
  } rows[] = {{"null address list", true}, {"address list that ends at once", false}};
  for (const bool bind_first : {false, true}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(r.name) + (bind_first ? " (Bind_Connect)" : " (Connect)"));
      RecordingSink sink;
      auto s = CSocketMaster::Create(&sink);
      start(*s, bind_first, "localhost", port());
      const int32_t request = request_of(pending_resolution_keys(*s).at(0));
      (void)plat::WSACancelAsyncRequest(request);

      char* buffer = lookup_buffer_address(*s);
      ASSERT_NE(buffer, nullptr);
      std::memset(buffer, 0xAB, 1024);
      plat::HOSTENT entry{};
      char** list = reinterpret_cast<char**>(buffer + 64);
      *list = nullptr;
      entry.h_addrtype = plat::WS_AF_INET;
      entry.h_length = 4;
      entry.h_aliases = list;
      entry.h_addr_list = r.null_list ? nullptr : list;
      std::memcpy(buffer, &entry, sizeof entry);

      s->WndProc(0, svc::RESOLVE_MESSAGE, request, plat::wsa_make_lparam(0, 0));
      expect_error(sink, 11004, "CSocketMaster.ConnectToIP",
                   "Valid name, no data record of requested type.");
      EXPECT_EQ(s->State(), vigil::sckError);
      EXPECT_TRUE(pending_resolution_keys(*s).empty());
      EXPECT_EQ(resolution_routes(request), 0);
      EXPECT_EQ(lookup_buffer_address(*s), nullptr);
      EXPECT_EQ(peer.try_accept().fd, -1) << "connected without an address";
    }
  }
}

TEST_F(ResolveTest, NoLookupBufferIsOutOfMemory) {
  RecordingSink sink;
  auto s = CSocketMaster::Create(&sink);
  plat::fault::arm(plat::fault::Call::GlobalAlloc, 8);
  expect_report([&] { s->Connect("localhost", port()); }, 7, "CSocketMaster.ResolveIfHostname",
                "Out of memory");
  EXPECT_EQ(s->State(), vigil::sckError);
  EXPECT_TRUE(pending_resolution_keys(*s).empty());
  EXPECT_EQ(lookup_buffer_address(*s), nullptr);
  EXPECT_TRUE(sink.events.empty());
}

TEST_F(ResolveTest, LookupTheLibraryWillNotStartIsAnErrorEvent) {
  RecordingSink sink;
  auto s = CSocketMaster::Create(&sink);
  const int32_t routes_before = svc::inspect::ResolutionSlotCount();
  plat::fault::arm(plat::fault::Call::WSAAsyncGetHostByName, plat::WSAENOBUFS);
  s->Connect("localhost", port());  // nothing reaches the caller
  expect_error(sink, plat::WSAENOBUFS, "CSocketMaster.ResolveIfHostname",
               svc::DescribeNetworkError(plat::WSAENOBUFS));
  EXPECT_EQ(s->State(), vigil::sckError);
  EXPECT_TRUE(pending_resolution_keys(*s).empty());
  EXPECT_EQ(lookup_buffer_address(*s), nullptr);
  EXPECT_EQ(svc::inspect::ResolutionSlotCount(), routes_before);
}

TEST_F(ResolveTest, ErrorHandlerDropsTheObjectDuringBindConnect) {
  // Bind_Connect records the local address after the Error event of a lookup that could not
  // start. A handler that drops the owner's last reference there does not pull the object
  // away from under the call: it goes when Bind_Connect returns, closing its handle.
  auto keeper = CSocketMaster::Create();  // keeps the library and its tables up
  struct DroppingSink : vigil::SocketEvents {
    std::shared_ptr<CSocketMaster> owner;
    std::weak_ptr<CSocketMaster> watch;
    int errors = 0;
    bool alive_after_drop = false;
    int32_t handle = plat::INVALID_SOCKET;
    void Error(int16_t, std::string&, int32_t, const std::string&, const std::string&, int32_t,
               bool&) override {
      ++errors;
      handle = owner->SocketHandle();
      owner.reset();
      alive_after_drop = !watch.expired();
    }
  } sink;
  sink.owner = CSocketMaster::Create(&sink);
  sink.watch = sink.owner;
  CSocketMaster* object = sink.owner.get();
  plat::fault::arm(plat::fault::Call::WSAAsyncGetHostByName, plat::WSAENOBUFS);
  object->Bind_Connect("127.0.0.1", "localhost", port());
  EXPECT_EQ(sink.errors, 1);
  EXPECT_TRUE(sink.alive_after_drop) << "destroyed in the middle of Bind_Connect";
  EXPECT_TRUE(sink.watch.expired());
  ASSERT_NE(sink.handle, plat::INVALID_SOCKET);
  EXPECT_FALSE(svc::IsHandleRegistered(sink.handle));
  EXPECT_EQ(plat::native_fd(sink.handle), -1);
}

TEST_F(ResolveTest, DestroyingTheObjectCancelsItsLookup) {
  RecordingSink sink;
  int32_t request = 0;
  auto keeper = CSocketMaster::Create();  // keeps the library and its tables up
  {
    auto s = CSocketMaster::Create(&sink);
    s->Connect("localhost", port());
    request = request_of(pending_resolution_keys(*s).at(0));
    EXPECT_EQ(resolution_routes(request), 1);
  }
  EXPECT_EQ(resolution_routes(request), 0);
  EXPECT_TRUE(sink.events.empty());
}

}  // namespace

// The connect that follows a finished lookup runs outside any call of the application, so a
// failure there is told by the Error event: a connect whose local port is taken ends in
// sckError with the library's 10048, instead of resting in sckHostResolved with nobody told.
TEST_F(ResolveTest, ConnectFailureAfterTheLookupIsAnErrorEvent) {
  // A listener on every address holds the local port the object asks for.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  const sockaddr_in any = loopback(0, "0.0.0.0");
  ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  const int32_t taken_port = bound_port(holder);
  ASSERT_GT(taken_port, 0);

  RecordingSink sink;
  auto s = CSocketMaster::Create(&sink);
  s->LocalPort(taken_port);
  s->Connect("localhost", port());
  ASSERT_EQ(s->State(), vigil::sckResolvingHost);
  const bool told = pump_until([&] { return sink.saw("Error") || sink.saw("Connect"); });
  ::close(holder);
  ASSERT_TRUE(told) << "state " << s->State();
  expect_error(sink, plat::WSAEADDRINUSE, "CSocketMaster.BindInternal",
               svc::DescribeNetworkError(plat::WSAEADDRINUSE));
  EXPECT_EQ(s->State(), vigil::sckError);
  EXPECT_FALSE(sink.saw("Connect"));
}
