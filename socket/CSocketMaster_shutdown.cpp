// CSocketMaster, half-close: ShutdownSend ends the sending direction of a stream connection
// once the send buffer has gone out, and FinishSendShutdown, which the stream sender calls
// when a run has emptied that buffer, carries out a half-close that had to wait for it.
#include "vigil/platform/winsock.h"
#include "vigil/socket/CSocketMaster.h"
#include "vigil/socket_services/NetErrors.h"
#include "vigil/socket_services/modSocketMaster.h"

namespace vigil {

namespace {

constexpr const char* kSource = "CSocketMaster.ShutdownSend";

}  // namespace

void CSocketMaster::ShutdownSend() {
  if (IsDatagram() || (m_State != sckConnected && m_State != sckClosing)) {
    sck::RaiseWrongProtocolOrState(kSource);
  }
  if (m_sendShutdownHandle == m_SocketHandle) return;  // done, or waiting for the buffer
  if (!m_sendBuffer.Empty()) {
    m_sendShutdownHandle = m_SocketHandle;
    m_sendShutdownDone = false;
    return;
  }
  if (plat::shutdown(m_SocketHandle, plat::SD_SEND) == plat::SOCKET_ERROR) {
    sck::RaiseLastNetworkError(kSource);
  }
  m_sendShutdownHandle = m_SocketHandle;
  m_sendShutdownDone = true;
}

void CSocketMaster::FinishSendShutdown() {
  if (m_SocketHandle == plat::INVALID_SOCKET || m_sendShutdownHandle != m_SocketHandle ||
      m_sendShutdownDone) {
    return;
  }
  // A SendComplete handler may have closed the object or put new bytes into the buffer
  // (they are sent first; the sender calls again when they are gone).
  if (m_State != sckConnected && m_State != sckClosing) return;
  if (!m_sendBuffer.Empty()) return;
  m_sendShutdownDone = true;
  if (plat::shutdown(m_SocketHandle, plat::SD_SEND) == plat::SOCKET_ERROR) {
    const int e = plat::WSAGetLastError();
    m_State = sckError;
    RaiseErrorEvent(static_cast<int16_t>(e), modSocketMaster::DescribeNetworkError(e),
                    "CSocketMaster.ShutdownSend", true, false);
  }
}

}  // namespace vigil
