// CSocketMaster, listening and accepting: Listen, the FD_ACCEPT branch of PostSocket (each
// incoming connection is wrapped at once in an accepted-connection holder kept by the services
// and offered through ConnectionRequest; an accept that finds the process out of file
// descriptors is told to the owner by the Error event while the object goes on listening),
// Accept (the services' own call makes a holder; the application's hands a waiting
// connection, with whatever its holder received, to the accepting object) and QueryRemoteInfo.
// The holders themselves are kept by the services' accept collection (modSocketMaster).
#include <memory>
#include <string>

#include "vigil/platform/codepage.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket/CSocketMaster.h"
#include "vigil/socket/SocketAddress.h"
#include "vigil/socket_services/ErrorReport.h"
#include "vigil/socket_services/NetErrors.h"
#include "vigil/socket_services/modSocketMaster.h"

namespace vigil {

namespace {

constexpr const char* kAcceptSource = "CSocketMaster.Accept";
// The queue of connections Listen asks the library for.
constexpr int kListenBacklog = 5;

}  // namespace

void CSocketMaster::Listen() {
  if (m_State != sckClosed && m_State != sckOpen) {
    sck::RaiseInvalidState("CSocketMaster.Listen");
  }
  if (!SocketExists()) return;
  // In sckOpen the existing binding is kept; otherwise LocalPort on the machine's first address.
  if (!BindInternal()) return;
  if (plat::listen(m_SocketHandle, kListenBacklog) == plat::SOCKET_ERROR) {
    sck::RaiseLastNetworkError("CSocketMaster.Listen");
  }
  m_State = sckListening;
}

void CSocketMaster::OnFdAccept() {
  if (m_State != sckListening) return;

  plat::SOCKADDR_IN peer{};
  int length = sizeof peer;
  const int32_t accepted =
      plat::accept(m_SocketHandle, reinterpret_cast<plat::SOCKADDR*>(&peer), &length);
  if (accepted == plat::INVALID_SOCKET) {
    // Out of file descriptors the library offers the waiting connections again only once a
    // descriptor is free, which may take long: the owner hears of it, once for each time the
    // process runs out, through the Error event (State stays sckListening, and the
    // connections are offered when there is room). Any other failure is passing: the next
    // notification retries, and nobody is told.
    const int e = plat::WSAGetLastError();
    if (e == plat::WSAEMFILE) {
      ErrorEventReport(e, "CSocketMaster.PostSocket");
      return;  // the handler may have closed or dropped the object
    }
    sck::RaiseNetworkError(e, "CSocketMaster.PostSocket");
  }

  try {
    modSocketMaster::HoldAcceptedHandle(accepted);
  } catch (const ErrorReport&) {
    // No holder took the handle: nobody else will ever close it.
    if (!modSocketMaster::IsAcceptHeld(accepted)) {
      (void)plat::closesocket(accepted);
      modSocketMaster::DeregisterSocket(accepted);
    }
    throw;
  }

  // The application sees the caller in the listener's remote fields during the event.
  const int32_t notedPort = m_RemotePort;
  const std::string notedIP = m_RemoteHostIP;
  const std::string notedHost = RemoteHostField();
  m_senderIPKnown = false;
  QueryRemoteInfo(accepted, m_RemotePort, m_RemoteHostIP, m_RemoteHost);

  Events().ConnectionRequest(accepted);

  // A handler that closed the listener (and perhaps accepted on it) keeps what it now holds.
  if (m_State == sckListening) {
    m_RemotePort = notedPort;
    m_RemoteHostIP = notedIP;
    m_RemoteHost = notedHost;
  }
  // Nobody accepted: the connection is closed; the released holder leaves the closed handle
  // alone.
  if (modSocketMaster::IsAcceptHeld(accepted)) {
    (void)plat::closesocket(accepted);
    modSocketMaster::DeregisterSocket(accepted);
    modSocketMaster::DropAcceptHolder(accepted);
  }
}

void CSocketMaster::Accept(int32_t requestID) {
  // Accept goes on after raising DataArrival, whose handler may drop the owner's last
  // reference: the object stays alive until this call is over.
  const std::shared_ptr<CSocketMaster> self = weak_from_this().lock();
  if (m_State != sckClosed) {
    sck::RaiseInvalidState(kAcceptSource);
  }

  // A closed object can still hold a handle of its own (a bind that failed keeps it): it is
  // closed and unregistered here, or it would stay open and registered with nobody to own it.
  if (m_SocketHandle != plat::INVALID_SOCKET && m_SocketHandle != requestID) DestroySocket();

  const int32_t protocolBefore = m_Protocol;
  AdoptAcceptedHandle(requestID, protocolBefore);
  if (modSocketMaster::IsAcceptHeld(requestID)) {
    TakeWaitingConnection(requestID, protocolBefore);
  } else {
    BecomeAcceptHolder(requestID, protocolBefore);
  }
}

void CSocketMaster::AdoptAcceptedHandle(int32_t requestID, int32_t protocolBefore) {
  m_SocketHandle = requestID;
  m_Protocol = sckTCPProtocol;
  try {
    ProcessOptions();
  } catch (const ErrorReport&) {
    ForgetAcceptedHandle(protocolBefore);
    throw;
  }
}

void CSocketMaster::ForgetAcceptedHandle(int32_t protocolBefore) {
  m_SocketHandle = plat::INVALID_SOCKET;
  m_Protocol = protocolBefore;
  m_sendChunkSize = 0;
  m_recvChunkSize = 0;
  m_recvReadSize = 0;
}

void CSocketMaster::BecomeAcceptHolder(int32_t requestID, int32_t protocolBefore) {
  if (modSocketMaster::IsHandleRegistered(requestID)) {
    ForgetAcceptedHandle(protocolBefore);
    sck::RaiseWrongProtocolOrState(kAcceptSource);
  }
  m_acceptHolder = true;
  m_State = sckConnected;
  // No selection of its own: the accepted handle reports what its listener selected.
  modSocketMaster::RegisterSocket(requestID, weak_from_this(), false);
}

void CSocketMaster::TakeWaitingConnection(int32_t requestID, int32_t protocolBefore) {
  // From here the holder lives only as long as this call keeps it; its destruction on the way
  // out leaves the handle open for this object.
  const std::shared_ptr<CSocketMaster> holder =
      std::dynamic_pointer_cast<CSocketMaster>(modSocketMaster::GetAcceptHolder(requestID));
  modSocketMaster::DropAcceptHolder(requestID);

  TakeAcceptedLocalAddress(requestID, protocolBefore);
  m_senderLookupDue = false;
  m_senderIPKnown = false;
  QueryRemoteInfo(requestID, m_RemotePort, m_RemoteHostIP, m_RemoteHost);
  m_State = sckConnected;

  if (holder) TakeHolderBytes(*holder);
  const bool peerClosed = holder && holder->State() == sckClosing;

  modSocketMaster::RerouteSocketHandle(requestID, weak_from_this());
  AnnounceTakenConnection(requestID, peerClosed);
}

void CSocketMaster::TakeAcceptedLocalAddress(int32_t requestID, int32_t protocolBefore) {
  plat::SOCKADDR_IN local{};
  int length = sizeof local;
  if (plat::getsockname(requestID, reinterpret_cast<plat::SOCKADDR*>(&local), &length) ==
      plat::SOCKET_ERROR) {
    const int e = plat::WSAGetLastError();
    // The connection is closed and unregistered, so no notification reaches the holder that
    // is released on the way out.
    (void)plat::closesocket(requestID);
    modSocketMaster::DeregisterSocket(requestID);
    ForgetAcceptedHandle(protocolBefore);
    sck::RaiseNetworkError(e, kAcceptSource);
  }
  m_boundLocalPort = PortOf(local);
  m_LocalIP = DottedText(local.sin_addr);
}

void CSocketMaster::TakeHolderBytes(CSocketMaster& holder) {
  if (holder.BytesReceived() <= 0) return;
  // The bytes move over as text; every byte round-trips through the code page, so they
  // arrive unchanged.
  Variant data{std::string()};
  holder.GetData(data, Variant(Variant::vbString));
  const std::string bytes = plat::text_to_bytes(data.AsString());
  m_recvBuffer.Append(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void CSocketMaster::AnnounceTakenConnection(int32_t requestID, bool peerClosed) {
  if (!m_recvBuffer.Empty()) {
    Events().DataArrival(static_cast<int32_t>(m_recvBuffer.Size()));
  }
  // The handler may have closed this object or let it go on; only a connection still held
  // here is moved to sckClosing.
  if (peerClosed && m_SocketHandle == requestID && m_State == sckConnected) {
    m_State = sckClosing;
    Events().CloseSck();
  }
}

bool CSocketMaster::QueryRemoteInfo(int32_t handle, int32_t& port, std::string& ip,
                                    std::string& host) {
  plat::SOCKADDR_IN peer{};
  int length = sizeof peer;
  if (plat::getpeername(handle, reinterpret_cast<plat::SOCKADDR*>(&peer), &length) ==
      plat::SOCKET_ERROR) {
    port = 0;
    ip.clear();
    host.clear();
    return false;
  }
  DecodeRemoteAddress(peer, port, ip, host);
  return true;
}

}  // namespace vigil
