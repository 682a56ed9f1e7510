// Binding and local addresses: Bind's argument rules (number-like ports, range and type
// refusals before any handle exists), local addresses (never the wildcard), a port in use,
// the local host name and address, and dotted texts taken without a lookup. Real sockets on
// this machine; the fault seam only where the library would not fail on demand.

#include <cerrno>

#include "io_support.h"
#include "vigil/platform/posix.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket_services/NetErrors.h"
#include "vigil/socket_services/modSocketMaster.h"
#include "vigil/tests/support/loopback.h"

namespace vigil {
namespace {

using namespace test_support;

// The local address and port the kernel reports for a handle.
std::pair<std::string, int> kernel_name(int32_t handle) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  EXPECT_EQ(::getsockname(plat::native_fd(handle), reinterpret_cast<sockaddr*>(&sa), &len), 0);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
  return {text, ntohs(sa.sin_port)};
}

// A port of the given protocol that is free on 127.0.0.1 right now, even when `even`.
int free_port(int type, bool even) {
  for (;;) {
    int fd = ::socket(AF_INET, type, 0);
    const sockaddr_in sa = loopback(0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
    const int port = bound_port(fd);
    ::close(fd);
    if (!even || port % 2 == 0) return port;
  }
}

TEST(IoTest, BindsToTheGivenAddressAndPortAndOpens) {
  for (int32_t protocol : {sckTCPProtocol, sckUDPProtocol}) {
    SCOPED_TRACE(protocol);
    auto s = CSocketMaster::Create();
    s->Protocol(protocol);
    const int port = free_port(protocol == sckTCPProtocol ? SOCK_STREAM : SOCK_DGRAM, false);
    s->Bind(port, "127.0.0.1");
    EXPECT_EQ(s->State(), sckOpen);
    EXPECT_EQ(s->LocalIP(), "127.0.0.1");
    EXPECT_EQ(s->LocalPort(), port);
    EXPECT_EQ(kernel_name(s->SocketHandle()), std::make_pair(std::string("127.0.0.1"), port));
  }
}

TEST(IoTest, WithoutAnAddressBindsTheFirstLocalAddressNeverTheWildcard) {
  // Both omitted, and port 0 with the empty text, bind the same way.
  auto started = CSocketMaster::Create();  // the library answers lookups once started
  const std::string expected = test_support::machine_first_address();
  ASSERT_NE(expected, "");
  ASSERT_NE(expected, "0.0.0.0");
  for (bool empty_text : {false, true}) {
    SCOPED_TRACE(empty_text);
    auto s = CSocketMaster::Create();
    s->Protocol(sckUDPProtocol);
    if (empty_text) {
      s->Bind(0, "");
    } else {
      s->Bind();
    }
    EXPECT_EQ(s->State(), sckOpen);
    auto [address, port] = kernel_name(s->SocketHandle());
    EXPECT_EQ(address, expected);
    EXPECT_NE(port, 0);
    EXPECT_EQ(s->LocalPort(), port);
    EXPECT_EQ(s->LocalIP(), expected);
  }
}

TEST(IoTest, NumberLikePortsAreTakenAndRounded) {
  const int port = free_port(SOCK_DGRAM, true);
  struct Row {
    Variant argument;
    int expected;
  };
  const Row rows[] = {
      {Variant("80"), 80},                                // the text 80 (see below)
      {Variant(" " + std::to_string(port) + " "), port},  // blanks around a number
      {Variant(static_cast<double>(port) + 0.5), port},   // a half rounds to the even one
      {Variant(static_cast<double>(port) - 0.5), port},
      {Variant(static_cast<int16_t>(0)), -1},  // -1: the library chooses
      {Variant(false), -1},                    // a boolean reads as a number (0)
  };
  // Port 80 needs privileges and may be taken; then the library refuses it as the kernel
  // refused this probe.
  int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in sa = loopback(80);
  const bool port80_free = ::bind(probe, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
  const int32_t port80_refusal = errno == EACCES ? plat::WSAEACCES : plat::WSAEADDRINUSE;
  ::close(probe);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argument.ToText());
    auto s = CSocketMaster::Create();
    s->Protocol(sckUDPProtocol);
    if (row.expected == 80 && !port80_free) {
      expect_report([&] { s->Bind(row.argument, "127.0.0.1"); }, port80_refusal,
                    "CSocketMaster.BindInternal",
                    modSocketMaster::DescribeNetworkError(port80_refusal));
      continue;
    }
    s->Bind(row.argument, "127.0.0.1");
    const int bound = kernel_name(s->SocketHandle()).second;
    if (row.expected == -1) {
      EXPECT_NE(bound, 0);
    } else {
      EXPECT_EQ(bound, row.expected);
    }
    EXPECT_EQ(s->LocalPort(), bound);
  }
}

TEST(IoTest, RefusedArgumentsCreateNoHandle) {
  struct Row {
    Variant port;
    Variant address;
    int32_t number;
    std::string description;
  };
  const Row rows[] = {
      {Variant(65536), Variant("127.0.0.1"), sck::kInvalidArgument, sck::kOutOfRangeText},
      {Variant(-1), Variant("127.0.0.1"), sck::kInvalidArgument, sck::kOutOfRangeText},
      {Variant(65535.5), Variant("127.0.0.1"), sck::kInvalidArgument,
       sck::kOutOfRangeText},  // before rounding
      {Variant(-0.25), Variant("127.0.0.1"), sck::kInvalidArgument, sck::kOutOfRangeText},
      {Variant(true), Variant("127.0.0.1"), sck::kInvalidArgument,
       sck::kOutOfRangeText},  // true is -1
      {Variant("eighty"), Variant("127.0.0.1"), sck::kUnsupportedType, sck::kUnsupportedTypeText},
      {Variant(""), Variant("127.0.0.1"), sck::kUnsupportedType, sck::kUnsupportedTypeText},
      {Variant::Empty(), Variant("127.0.0.1"), sck::kUnsupportedType, sck::kUnsupportedTypeText},
      {Variant::Null(), Variant("127.0.0.1"), sck::kUnsupportedType, sck::kUnsupportedTypeText},
      {Variant(0), Variant("no-such-host.invalid"), sck::kInvalidArgument,
       sck::kInvalidArgumentText},
  };
  for (int32_t protocol : {sckTCPProtocol, sckUDPProtocol}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::to_string(protocol) + " " + std::to_string(row.number) + " " +
                   row.description);
      auto s = CSocketMaster::Create();
      s->Protocol(protocol);
      expect_report([&] { s->Bind(row.port, row.address); }, row.number,
                    "CSocketMaster.BindInternal", row.description);
      EXPECT_EQ(s->SocketHandle(), plat::INVALID_SOCKET);
      EXPECT_EQ(s->State(), sckClosed);
    }
  }
}

TEST(IoTest, SecondBindIsRefusedInOpenState) {
  auto s = CSocketMaster::Create();
  s->Protocol(sckUDPProtocol);
  s->Bind(0, "127.0.0.1");
  const int32_t handle = s->SocketHandle();
  expect_report([&] { s->Bind(0, "127.0.0.1"); }, sck::kInvalidState, "CSocketMaster.Bind",
                sck::kInvalidStateText);
  EXPECT_EQ(s->SocketHandle(), handle);
  EXPECT_EQ(s->State(), sckOpen);
}

TEST(IoTest, PortInUseKeepsTheHandleUntilCloseSck) {
  for (int32_t protocol : {sckTCPProtocol, sckUDPProtocol}) {
    SCOPED_TRACE(protocol);
    auto first = CSocketMaster::Create();
    first->Protocol(protocol);
    first->Bind(0, "127.0.0.1");
    if (protocol == sckTCPProtocol) first->Listen();

    auto second = CSocketMaster::Create();
    second->Protocol(protocol);
    expect_report([&] { second->Bind(first->LocalPort(), "127.0.0.1"); }, plat::WSAEADDRINUSE,
                  "CSocketMaster.BindInternal", "Address already in use.");
    const int32_t handle = second->SocketHandle();
    ASSERT_NE(handle, plat::INVALID_SOCKET);
    EXPECT_TRUE(modSocketMaster::IsHandleRegistered(handle));
    EXPECT_EQ(second->State(), sckClosed);

    second->CloseSck();
    EXPECT_EQ(second->SocketHandle(), plat::INVALID_SOCKET);
    EXPECT_FALSE(modSocketMaster::IsHandleRegistered(handle));
    EXPECT_EQ(plat::native_fd(handle), -1);
    EXPECT_EQ(second->State(), sckClosed);
  }
}

TEST(IoTest, LocalHostNameIsAskedAtEveryRead) {
  char name[256] = {};
  ASSERT_EQ(::gethostname(name, sizeof name), 0);
  auto s = CSocketMaster::Create();
  EXPECT_EQ(s->LocalHostName(), name);
  EXPECT_EQ(s->LocalHostName(), name);

  // Asked again, not remembered: a failing library call reaches the reader.
  plat::fault::arm(plat::fault::Call::gethostname, plat::WSAENETDOWN);
  expect_report([&] { (void)s->LocalHostName(); }, plat::WSAENETDOWN,
                "CSocketMaster.GetLocalHostName",
                modSocketMaster::DescribeNetworkError(plat::WSAENETDOWN));
  EXPECT_EQ(s->LocalHostName(), name);
}

TEST(IoTest, LocalAddressFailuresReachTheCallerOfBind) {
  struct Row {
    plat::fault::Call call;
    int code;
    const char* source;
  };
  const Row rows[] = {
      {plat::fault::Call::gethostname, plat::WSAENETDOWN, "CSocketMaster.GetLocalHostName"},
      {plat::fault::Call::gethostbyname, plat::WSAHOST_NOT_FOUND, "CSocketMaster.GetLocalIP"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(plat::fault::call_name(row.call));
    auto s = CSocketMaster::Create();
    s->Protocol(sckUDPProtocol);
    plat::fault::arm(row.call, row.code);
    expect_report([&] { s->Bind(0); }, row.code, row.source,
                  modSocketMaster::DescribeNetworkError(row.code));
    plat::fault::disarm_all();
    EXPECT_EQ(s->SocketHandle(), plat::INVALID_SOCKET);
    EXPECT_EQ(s->State(), sckClosed);
  }
}

TEST(IoTest, DottedTextsAreTakenWithoutALookup) {
  // With every name lookup failing, an address text still converts: bound (and stored as it
  // was given) when local, refused by bind itself when not.
  struct Row {
    const char* text;
    int32_t bind_error;  // 0: binds
    const char* kernel_address;
  };
  const Row rows[] = {
      {"127.0.0.1", 0, "127.0.0.1"},
      {"127.1", 0, "127.0.0.1"},
      {"10.0.0.1", plat::WSAEADDRNOTAVAIL, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto s = CSocketMaster::Create();
    s->Protocol(sckUDPProtocol);
    plat::fault::arm(plat::fault::Call::gethostbyname, plat::WSANO_RECOVERY, 0);
    if (row.bind_error == 0) {
      EXPECT_NO_THROW(s->Bind(0, row.text));
      EXPECT_EQ(s->LocalIP(), row.text);
      EXPECT_EQ(kernel_name(s->SocketHandle()).first, row.kernel_address);
      EXPECT_EQ(s->State(), sckOpen);
    } else {
      expect_report([&] { s->Bind(0, row.text); }, row.bind_error, "CSocketMaster.BindInternal");
      EXPECT_EQ(s->State(), sckClosed);
    }
    plat::fault::disarm_all();
  }
}

TEST(IoTest, HostNamesAreLookedUpAndStoredAsTheirAddress) {
  auto s = CSocketMaster::Create();
  s->Protocol(sckUDPProtocol);
  s->Bind(0, "localhost");
  EXPECT_EQ(s->LocalIP(), "127.0.0.1");
  EXPECT_EQ(kernel_name(s->SocketHandle()).first, "127.0.0.1");
}

TEST(IoTest, CloseSckKeepsTheAddressAndForgetsTheChosenPort) {
  auto s = CSocketMaster::Create();
  s->Protocol(sckUDPProtocol);
  s->Bind(0, "127.0.0.1");
  ASSERT_NE(s->LocalPort(), 0);
  s->CloseSck();
  EXPECT_EQ(s->LocalPort(), 0);
  EXPECT_EQ(s->LocalIP(), "127.0.0.1");
  // A fresh bind works again and the explicit port sticks.
  const int port = free_port(SOCK_DGRAM, false);
  s->Bind(port, "127.0.0.1");
  s->CloseSck();
  EXPECT_EQ(s->LocalPort(), port);
}

}  // namespace
}  // namespace vigil
