// CSocketMaster, outgoing connections: Connect and Bind_Connect (argument checks, the datagram
// binding, handing a host name to the lookup), both forms of ConnectToIP, and the FD_CONNECT
// and FD_CLOSE branches of PostSocket. The lookup itself lives in CSocketMaster_resolve.cpp;
// the binding in CSocketMaster_bind.cpp.
//
// A connect never waits: the library is asked to start it and its outcome arrives later as an
// FD_CONNECT notification. A connect that never completes ends with the operating system's own
// connect timeout (10060 in FD_CONNECT); the object keeps no timer of its own.
#include <memory>
#include <optional>
#include <string>

#include "vigil/platform/codepage.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket/CSocketMaster.h"
#include "vigil/socket/SocketAddress.h"
#include "vigil/socket_services/NetErrors.h"
#include "vigil/socket_services/Rounding.h"

namespace vigil {

namespace {

constexpr const char* kConnectSource = "CSocketMaster.Connect";
constexpr const char* kConnectToIPSource = "CSocketMaster.ConnectToIP";

// The state, host and port checks that Connect and Bind_Connect share. A given host is stored
// before the port is looked at, so it stays stored when the port is refused.
void TakeConnectArguments(int32_t state, const Variant& remoteHost, const Variant& remotePort,
                          std::string& hostField, int32_t& portField) {
  if (state != sckClosed) {
    sck::RaiseInvalidState(kConnectSource);
  }
  if (!remoteHost.IsOmitted()) hostField = remoteHost.ToText();
  if (remotePort.IsOmitted()) return;

  const std::optional<double> number = remotePort.ToNumber();
  if (!number.has_value()) {
    sck::RaiseUnsupportedType(kConnectSource);
  }
  // Rounded, halves to the even one, and compared as a number, so a value far outside the
  // 32-bit range is refused as out of range like any other.
  const double rounded = RoundHalfEven(*number);
  if (!(rounded >= 1.0 && rounded <= 65535.0)) {
    sck::RaiseOutOfRange(kConnectSource);
  }
  portField = static_cast<int32_t>(rounded);
}

// Starts the connect of `handle`: 0 when it completed or is under way (the outcome arrives as
// FD_CONNECT), otherwise the library's error code.
int ConnectHandle(int32_t handle, uint32_t address, int32_t port) {
  const plat::SOCKADDR_IN sa = SocketAddress(address, port);
  if (plat::connect(handle, reinterpret_cast<const plat::SOCKADDR*>(&sa), sizeof sa) == 0) {
    return 0;
  }
  const int e = plat::WSAGetLastError();
  return e == plat::WSAEWOULDBLOCK ? 0 : e;
}

// A host text that the library reads as a dotted address. The address 1.0.0.0 is kNoAddress in
// network byte order; this tells the two apart, so that connecting to it is not mistaken for a
// lookup under way.
bool IsDottedAddress(const std::string& host) {
  const std::string bytes = plat::text_to_bytes(host);
  return plat::inet_addr(bytes.c_str()) != plat::INADDR_NONE;
}

}  // namespace

void CSocketMaster::Connect(const Variant& remoteHost, const Variant& remotePort) {
  TakeConnectArguments(m_State, remoteHost, remotePort, RemoteHostField(), m_RemotePort);
  if (!SocketExists()) return;

  if (IsDatagram()) {
    // A datagram object only binds; every later datagram goes to RemoteHost:RemotePort.
    if (BindInternal()) m_State = sckOpen;
    return;
  }

  const bool dotted = IsDottedAddress(m_RemoteHost);
  const uint32_t address = ResolveIfHostname(m_RemoteHost, 0);
  // No address: a lookup is under way (PostLookupResult goes on) or could not start and was
  // reported.
  if (address != kNoAddress || dotted) ConnectToIP(address, 0);
}

void CSocketMaster::Bind_Connect(const Variant& localIP, const Variant& remoteHost,
                                 const Variant& remotePort) {
  // The Error event of a lookup that cannot start runs before the local address is recorded;
  // its handler may drop the owner's last reference, so the object stays alive for this call.
  const std::shared_ptr<CSocketMaster> self = weak_from_this().lock();
  TakeConnectArguments(m_State, remoteHost, remotePort, RemoteHostField(), m_RemotePort);
  if (!SocketExists()) return;

  // An omitted local address names no address: it is kept as "" and the bind of the
  // bind-first connect fails unreported, so the library chooses the local end.
  const std::string localText = localIP.IsOmitted() ? std::string() : localIP.ToText();
  std::string dottedUnused;
  int32_t errorUnused = 0;
  const uint32_t localAddress = AddressFromText(localText, dottedUnused, errorUnused);

  const bool dotted = IsDottedAddress(m_RemoteHost);
  const uint32_t address = ResolveIfHostname(m_RemoteHost, 1);
  m_bindAddress = localAddress;
  m_LocalIP = localText;
  if (address != kNoAddress || dotted) ConnectToIP(m_bindAddress, address, 0);
}

void CSocketMaster::ConnectToIP(uint32_t address, int32_t errorCode) {
  if (errorCode != 0) {
    m_State = sckError;
    ErrorEventReport(errorCode, "CSocketMaster.ConnectToIP");
    return;
  }
  if (!BindInternal()) return;
  m_State = sckConnecting;

  StartConnect(address);
}

void CSocketMaster::ConnectToIP(uint32_t bindAddress, uint32_t address, int32_t errorCode) {
  if (errorCode != 0) {
    m_State = sckError;
    ErrorEventReport(errorCode, "CSocketMaster.ConnectToIP");
    return;
  }
  m_State = sckConnecting;

  // The outcome of this bind is not looked at: when it fails, the library picks the local
  // end of the connect itself.
  const plat::SOCKADDR_IN local = SocketAddress(bindAddress, 0);
  (void)plat::bind(m_SocketHandle, reinterpret_cast<const plat::SOCKADDR*>(&local), sizeof local);

  StartConnect(address);
}

void CSocketMaster::StartConnect(uint32_t address) {
  const int e = ConnectHandle(m_SocketHandle, address, m_RemotePort);
  if (e == 0) return;
  if (e == plat::WSAEADDRNOTAVAIL) {
    sck::RaiseNetworkError(e, kConnectToIPSource);
  }
  m_State = sckError;
  ErrorEventReport(e, "CSocketMaster.ConnectToIP");
}

void CSocketMaster::OnFdConnect() {
  if (m_State != sckConnecting) return;

  // The peer as the library sees it; RemoteHost keeps the text that was connected to, and no
  // reverse lookup is made.
  plat::SOCKADDR_IN peer{};
  int length = sizeof peer;
  if (plat::getpeername(m_SocketHandle, reinterpret_cast<plat::SOCKADDR*>(&peer), &length) == 0) {
    m_RemotePort = PortOf(peer);
    m_RemoteHostIP = DottedText(peer.sin_addr);
    m_senderIPKnown = false;
  }
  m_State = sckConnected;
  Events().Connect();
}

void CSocketMaster::OnFdClose() {
  if (m_State != sckConnected) return;
  // The handle stays open until the application calls CloseSck.
  m_State = sckClosing;
  Events().CloseSck();
}

}  // namespace vigil
