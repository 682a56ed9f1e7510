// CSocketMaster core: creation and destruction of the object (with the library's reference
// count), the properties and their checks, making the socket handle on demand
// (SocketExists, ProcessOptions), closing (CloseSck, DestroySocket), the readable count
// (BytesAvailable), the notification entry (WndProc, PostSocket and its dispatch by event
// code) and the error event report. The branches of the dispatch (OnFdRead, OnFdWrite,
// OnFdAccept, OnFdConnect, OnFdClose) live with the groups they belong to.
#include "vigil/socket/CSocketMaster.h"

#include "vigil/platform/notice.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket_services/ErrorReport.h"
#include "vigil/socket_services/NetErrors.h"
#include "vigil/socket_services/modSocketMaster.h"

namespace vigil {

namespace {

bool IsPort(int32_t value) { return value >= 0 && value <= 65535; }

}  // namespace

// ---- Creation and destruction -------------------------------------------------------------

std::shared_ptr<CSocketMaster> CSocketMaster::Create(SocketEvents* sink) {
  return std::make_shared<CSocketMaster>(Passkey{}, sink);
}

CSocketMaster::CSocketMaster(Passkey, SocketEvents* sink) : m_sink(sink) {
  // Every field already holds its initial value (SocketHandle -1, sckClosed, TCP, ports 0,
  // empty texts, buffers and pending resolutions). A failing start throws out of the
  // constructor, so the object never exists and its destructor does not run.
  modSocketMaster::InitiateProcesses();
  modSocketMaster::SetAcceptHolderFactory(&CSocketMaster::MakeAcceptHolder);
}

CSocketMaster::~CSocketMaster() {
  // A destructor cannot pass reports on: each step's report is dropped and the next step runs.
  try {
    CancelPendingResolutions();
  } catch (const ErrorReport&) {
  }
  // An accepted-connection holder leaves its handle alone: the accepting object has it now,
  // or the services have closed it.
  if (!m_acceptHolder) {
    try {
      DestroySocket();
    } catch (const ErrorReport&) {
      // closesocket refused: the handle stays open, but its route must not outlive the object
      // it leads to, or the message window would live on for a handle nobody owns.
      modSocketMaster::DeregisterSocket(m_SocketHandle);
    }
  }
  try {
    modSocketMaster::FinalizeProcesses();
  } catch (const ErrorReport&) {
  }
}

// ---- Notification entry -------------------------------------------------------------------

void CSocketMaster::WndProc(int32_t hwnd, int32_t uMsg, int32_t wParam, int32_t lParam) {
  // Whoever calls in, the object stays alive until this call is over, even when a handler
  // drops the owner's last reference to it in the middle of an event.
  const std::shared_ptr<CSocketMaster> self = weak_from_this().lock();
  if (self) {
    HeldWndProc(hwnd, uMsg, wParam, lParam);
  } else {
    Dispatch(uMsg, wParam, lParam);
  }
}

void CSocketMaster::HeldWndProc(int32_t hwnd, int32_t uMsg, int32_t wParam, int32_t lParam) {
  (void)hwnd;
  // Calls of the handlers into this object need not hold it again meanwhile (see SendData).
  struct Held {
    int32_t& depth;
    ~Held() { --depth; }
  } held{++m_heldByWndProc};
  Dispatch(uMsg, wParam, lParam);
}

void CSocketMaster::Dispatch(int32_t uMsg, int32_t wParam, int32_t lParam) {
  // The most frequent notification, FD_READ with no error (a high word of 0), on a path of its
  // own: the others' branches, out of line, need a frame that this one does not.
  if (uMsg == modSocketMaster::SOCKET_MESSAGE && lParam == modSocketMaster::FD_READ) {
    OnReadNotification();
    return;
  }
  DispatchOther(uMsg, wParam, lParam);
}

[[gnu::noinline]] void CSocketMaster::DispatchOther(int32_t uMsg, int32_t wParam, int32_t lParam) {
  if (uMsg == modSocketMaster::RESOLVE_MESSAGE) {
    PostLookupResult(wParam, modSocketMaster::HiWord(lParam));
  } else if (uMsg == modSocketMaster::SOCKET_MESSAGE) {
    PostSocket(modSocketMaster::LoWord(lParam), modSocketMaster::HiWord(lParam));
  }
}

void CSocketMaster::PostSocket(int32_t eventCode, int32_t errorCode) {
  if (errorCode != 0) {
    // Whatever the event: a failed connect gives Error and no Connect, a broken connection
    // Error and no CloseSck.
    m_State = sckError;
    ErrorEventReport(errorCode, "CSocketMaster.PostSocket");
    return;
  }
  // Each branch is reached only in the state it handles; in any other state the notification
  // is ignored. The branches check again themselves.
  switch (eventCode) {
    case modSocketMaster::FD_READ: OnReadNotification(); break;
    case modSocketMaster::FD_WRITE:
      // Also while closing after the peer's close: what SendData accepted still goes out.
      if (m_State == sckConnected || (m_State == sckClosing && !IsDatagram())) {
        OnFdWrite();
      }
      break;
    case modSocketMaster::FD_ACCEPT:
      if (m_State == sckListening) OnFdAccept();
      break;
    case modSocketMaster::FD_CONNECT:
      if (m_State == sckConnecting) OnFdConnect();
      break;
    case modSocketMaster::FD_CLOSE:
      if (m_State == sckConnected) OnFdClose();
      break;
    default: break;
  }
}

// ---- Properties ---------------------------------------------------------------------------

void CSocketMaster::RemotePort(int32_t lngPort) {
  if (!IsDatagram() && m_State != sckClosed) sck::RaiseInvalidState("CSocketMaster.RemotePort");
  if (!IsPort(lngPort)) sck::RaiseOutOfRange("CSocketMaster.RemotePort");
  m_RemotePort = lngPort;
}

void CSocketMaster::RemoteHost(const std::string& strHost) {
  if (!IsDatagram() && m_State != sckClosed) sck::RaiseInvalidState("CSocketMaster.RemoteHost");
  m_senderLookupDue = false;
  m_RemoteHost = strHost;
}

void CSocketMaster::LocalPort(int32_t lngPort) {
  if (m_State != sckClosed) sck::RaiseInvalidState("CSocketMaster.LocalPort");
  if (!IsPort(lngPort)) sck::RaiseOutOfRange("CSocketMaster.LocalPort");
  m_LocalPort = lngPort;
}

void CSocketMaster::RecvHighWater(int32_t bytes) {
  if (bytes < 0) sck::RaiseOutOfRange("CSocketMaster.RecvHighWater");
  m_recvHighWater = bytes;
  ResumeReadingIfRoom();
}

int32_t CSocketMaster::BytesReceived() const {
  if (!IsDatagram()) return static_cast<int32_t>(m_recvBuffer.Size());
  return PendingDatagramSize();
}

void CSocketMaster::Protocol(int32_t enmProtocol) {
  if (m_State != sckClosed) sck::RaiseInvalidState("CSocketMaster.Protocol");
  m_Protocol = enmProtocol;
}

// ---- The handle ---------------------------------------------------------------------------

bool CSocketMaster::SocketExists() {
  if (m_SocketHandle != plat::INVALID_SOCKET) return true;

  const plat::SOCKET handle =
      IsDatagram() ? plat::socket(plat::WS_AF_INET, plat::WS_SOCK_DGRAM, plat::WS_IPPROTO_UDP)
                   : plat::socket(plat::WS_AF_INET, plat::WS_SOCK_STREAM, plat::WS_IPPROTO_TCP);
  if (handle == plat::INVALID_SOCKET) {
    const int32_t code = plat::WSAGetLastError();
    m_State = sckError;
    // The handler may close or drop the object here: nothing of it is touched afterwards.
    ErrorEventReport(code, "CSocketMaster.SocketExists");
    return false;
  }

  m_SocketHandle = handle;
  // Reports of either step pass to the caller; the handle stays in SocketHandle and
  // CloseSck closes it.
  ProcessOptions();
  return modSocketMaster::RegisterSocket(m_SocketHandle, weak_from_this(), true);
}

void CSocketMaster::ProcessOptions() {
  auto readOption = [this](int optname) {
    int32_t value = 0;
    int length = sizeof(value);
    if (plat::getsockopt(m_SocketHandle, plat::WS_SOL_SOCKET, optname,
                         reinterpret_cast<char*>(&value), &length) == plat::SOCKET_ERROR) {
      sck::RaiseLastNetworkError("CSocketMaster.ProcessOptions");
    }
    return value;
  };

  if (!IsDatagram()) {
    m_recvChunkSize = readOption(plat::WS_SO_RCVBUF);
    m_recvReadSize = m_recvChunkSize;
    m_sendChunkSize = readOption(plat::WS_SO_SNDBUF);
  } else {
    // May send to broadcast addresses; whether the library agrees is not looked at.
    const int32_t on = 1;
    plat::setsockopt(m_SocketHandle, plat::WS_SOL_SOCKET, plat::WS_SO_BROADCAST,
                     reinterpret_cast<const char*>(&on), sizeof(on));
    const int32_t largest = readOption(plat::WS_SO_MAX_MSG_SIZE);
    m_recvChunkSize = largest;
    m_recvReadSize = largest;
    m_sendChunkSize = largest;
  }
}

void CSocketMaster::DestroySocket() {
  if (m_SocketHandle == plat::INVALID_SOCKET) return;
  if (plat::closesocket(m_SocketHandle) == plat::SOCKET_ERROR) {
    const int32_t code = plat::WSAGetLastError();
    m_State = sckError;
    sck::RaiseNetworkError(code,
                           "CSocketMaster.DestroySocket");  // the handle stays, still registered
  }
  modSocketMaster::DeregisterSocket(m_SocketHandle);
  m_SocketHandle = plat::INVALID_SOCKET;
}

void CSocketMaster::CloseSck() {
  if (m_SocketHandle == plat::INVALID_SOCKET) return;
  m_State = sckClosing;
  CancelPendingResolutions();
  DestroySocket();  // its report ends CloseSck here, in sckError
  m_boundLocalPort = 0;
  m_RemoteHostIP.clear();
  m_senderIPKnown = false;
  m_recvBuffer.Clear();
  m_recvHeld = false;
  m_sendBuffer.Clear();
  m_sendChunkSize = 0;
  m_recvChunkSize = 0;
  m_recvReadSize = 0;
  m_lastReadSize = 0;
  m_lastReadFull = false;
  m_State = sckClosed;
}

int32_t CSocketMaster::BytesAvailable() const {
  uint32_t count = 0;
  if (plat::ioctlsocket(m_SocketHandle, plat::WS_FIONREAD, &count) == plat::SOCKET_ERROR) {
    return 0;
  }
  return static_cast<int32_t>(count);
}

// ---- Error event report -------------------------------------------------------------------

void CSocketMaster::ErrorEventReport(int32_t code, const std::string& source) {
  RaiseErrorEvent(static_cast<int16_t>(code), modSocketMaster::DescribeNetworkError(code), source,
                  true, true);
}

void CSocketMaster::RaiseErrorEvent(int16_t number, const std::string& description,
                                    const std::string& source, bool cancelDisplay,
                                    bool noticeAllowed) {
  // The handler rewrites a Description of its own; the notice shows the text as raised. The
  // handler may destroy the object: nothing of it is used afterwards (and the arguments never
  // live in it).
  std::string eventDescription = description;
  bool cancel = cancelDisplay;
  Events().Error(number, eventDescription, 0, source, std::string(), 0, cancel);
  if (noticeAllowed && !cancel) plat::MessageBoxA(description, source);
}

}  // namespace vigil
