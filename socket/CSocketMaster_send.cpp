// CSocketMaster, sending: SendData (typed value to bytes, appended to the send buffer), the
// stream sender that hands the buffer to the library in chunks and goes on at write
// readiness, the datagram sender that sends a value's bytes (or the whole buffer) as one
// datagram to the remote host, its address found afresh unless it is the dotted text of the
// last one, and the write-readiness branch of the notification handler.
#include <algorithm>
#include <climits>

#include "vigil/platform/codepage.h"
#include "vigil/socket/CSocketMaster.h"
#include "vigil/socket/SocketAddress.h"
#include "vigil/socket_services/NetErrors.h"

namespace vigil {

namespace {

// Drops the `taken` bytes a send took from the front of what waits: `pending` while it is
// given, else the send buffer. True while bytes of that piece still wait.
bool DropSent(const uint8_t*& pending, std::size_t& pendingLength, SendQueue& buffer,
              std::size_t taken) {
  if (pending == nullptr) {
    // Emptied, the copied bytes' storage is kept: the next large append then reuses it
    // instead of asking the system for fresh pages again (CloseSck gives the memory back).
    buffer.Drop(taken);
    return !buffer.Empty();
  }
  pending += taken;
  pendingLength -= taken;
  if (pendingLength > 0) return true;
  pending = nullptr;
  return false;
}

}  // namespace

void CSocketMaster::SendData(const Variant& data) {
  // The stream sender reads the object again after SendProgress and SendComplete, whose
  // handlers may drop the owner's last reference: the object stays alive for this call (as it
  // does anyway while a notification of its own is being handled).
  if (!HeldForHandlers()) {
    SendHoldingData(data);
    return;
  }
  SendHeldData(data);
}

void CSocketMaster::SendHoldingData(const Variant& data) {
  const std::shared_ptr<CSocketMaster> self = weak_from_this().lock();
  SendHeldData(data);
}

void CSocketMaster::SendHeldData(const Variant& data) {
  if (IsDatagram()) {
    // An open object with its handle is bound already (as after every datagram it sent).
    if ((m_SocketHandle == plat::INVALID_SOCKET || m_State != sckOpen) && !OpenForDatagrams()) {
      return;
    }
  } else if (m_State != sckConnected) {
    RefuseUnconnectedSend();
    return;
  }

  // A byte array's bytes are sent straight from the value; other types' bytes are made first.
  if (data.VarType() == Variant::vbByteArray) {
    const std::vector<uint8_t>& bytes = data.AsBytes();
    SendBytes(bytes.data(), bytes.size(), &data);
  } else {
    SendConvertedBytes(data);
  }
}

bool CSocketMaster::OpenForDatagrams() {
  // A datagram object makes sure of a bound handle on demand.
  if (m_SocketHandle == plat::INVALID_SOCKET && !SocketExists()) return false;
  if (m_State != sckOpen && !BindInternal()) return false;
  m_State = sckOpen;
  return true;
}

void CSocketMaster::RefuseUnconnectedSend() {
  // Told through the Error event, not thrown; the handler's CancelDisplay is not looked at.
  RaiseErrorEvent(0, sck::kWrongProtocolOrStateText, "CSocketMaster.SendData", false, false);
}

void CSocketMaster::SendConvertedBytes(const Variant& data) {
  // Large texts are appended straight from their converted bytes.
  std::vector<uint8_t> fixed;
  std::string textBytes;
  const uint8_t* bytes = nullptr;
  std::size_t length = 0;
  const int32_t code = data.VarType();
  if (!data.IsOmitted() && Variant::FixedSize(code) > 0) {
    data.AppendFixedBytes(fixed);
    bytes = fixed.data();
    length = fixed.size();
  } else if (code == Variant::vbString) {
    textBytes = plat::text_to_bytes(data.AsString());
    bytes = reinterpret_cast<const uint8_t*>(textBytes.data());
    length = textBytes.size();
  } else {
    sck::RaiseUnsupportedType("CSocketMaster.SendData");
  }
  SendBytes(bytes, length, nullptr);
}

void CSocketMaster::SendBytes(const uint8_t* bytes, std::size_t length, const Variant* owner) {
  if (length == 0) return;
  // A non-empty buffer means a stream send waits for write readiness; its next run takes the
  // new bytes with the old.
  if (!m_sendBuffer.Empty()) {
    m_sendBuffer.Append(bytes, length);
    return;
  }
  // The buffer was empty: the bytes are flushed at once, and they are handed to the library
  // straight from the value, a datagram's as the whole datagram (as between any two SendData
  // calls). A stream keeps what the library leaves of a byte array's own (shared, unchanging)
  // bytes as its send buffer, so they are never copied; other values' bytes are local to the
  // caller, and the sender copies what it leaves (see SendBufferedData).
  if (IsDatagram()) {
    SendValueDatagram(bytes, length);
    return;
  }
  SendBufferedData(bytes, length, owner);
}

void CSocketMaster::FlushSendBuffer() {
  if (IsDatagram()) {
    SendBufferedDataUDP();
  } else {
    SendBufferedData();
  }
}

void CSocketMaster::SendBufferedData(const uint8_t* pending, std::size_t pendingLength,
                                     const Variant* pendingOwner) {
  // `pending` (when given, with an empty send buffer) stands for the send buffer's contents:
  // the sender takes its pieces straight from there, and moves what is left into the send
  // buffer before it raises any event or returns, so every handler and every later run sees
  // exactly the buffer it would have seen had the bytes been appended first.
  int32_t sentThisRun = 0;
  while (pending != nullptr || !m_sendBuffer.Empty()) {
    // The next contiguous piece waiting (the send buffer hands out an adopted value's rest
    // and the bytes copied behind it one after the other).
    const std::size_t waiting = pending != nullptr ? pendingLength : m_sendBuffer.FrontSize();
    const uint8_t* front = pending != nullptr ? pending : m_sendBuffer.Front();
    // A chunk size of 0 only exists without a handle; then the send fails on its own.
    std::size_t n = m_sendChunkSize > 0
                        ? std::min(waiting, static_cast<std::size_t>(m_sendChunkSize))
                        : std::min<std::size_t>(waiting, INT_MAX);
    const int sent =
        plat::send(m_SocketHandle, reinterpret_cast<const char*>(front), static_cast<int>(n), 0);
    if (sent == plat::SOCKET_ERROR) {
      if (pending != nullptr) KeepUnsent(pending, pendingLength, pendingOwner);
      SendStopped(sentThisRun);
      return;
    }
    sentThisRun += sent;
    if (DropSent(pending, pendingLength, m_sendBuffer, static_cast<std::size_t>(sent))) continue;
    const int32_t v = sentThisRun;
    sentThisRun = 0;
    Events().SendProgress(v, 0);
    Events().SendComplete();
    if (m_sendShutdownHandle != plat::INVALID_SOCKET) FinishSendShutdown();
    // Goes on only when a handler put new bytes into the buffer, and never once a handler has
    // closed the object or a nested run has failed.
    if (m_State != sckConnected) return;
  }
}

void CSocketMaster::KeepUnsent(const uint8_t* pending, std::size_t pendingLength,
                               const Variant* pendingOwner) {
  if (pendingOwner != nullptr) {
    const std::shared_ptr<const std::vector<uint8_t>> owner = pendingOwner->SharedBytes();
    m_sendBuffer.Adopt(owner, static_cast<std::size_t>(pending - owner->data()));
  } else {
    m_sendBuffer.Append(pending, pendingLength);
  }
}

void CSocketMaster::SendStopped(int32_t sentThisRun) {
  const int e = plat::WSAGetLastError();
  if (e == plat::WSAEWOULDBLOCK) {
    // The library takes no more for now; write readiness resumes with what is left.
    if (sentThisRun > 0) {
      Events().SendProgress(sentThisRun, static_cast<int32_t>(m_sendBuffer.Size()));
    }
    return;
  }
  m_State = sckError;
  RaiseErrorEvent(static_cast<int16_t>(e), modSocketMaster::DescribeNetworkError(e),
                  "CSocketMaster.SendBufferedData", true, false);
}

void CSocketMaster::SendBufferedDataUDP() {
  const uint32_t address = SendAddress();
  const plat::SOCKADDR_IN to = SocketAddress(address, m_RemotePort);
  // The send buffer is emptied before the send, so a handler of the Error event finds it
  // empty.
  const std::vector<uint8_t> buffered = m_sendBuffer.TakeAll();
  m_sendBuffer.Clear();
  SendDatagram(buffered.data(), buffered.size(), to);
}

void CSocketMaster::SendValueDatagram(const uint8_t* bytes, std::size_t length) {
  const uint32_t address = SendAddress();
  const plat::SOCKADDR_IN to = SocketAddress(address, m_RemotePort);
  // (The buffer is empty and holds no storage: every datagram send empties it.)
  SendDatagram(bytes, length, to);
}

void CSocketMaster::SendDatagram(const uint8_t* bytes, std::size_t length,
                                 const plat::SOCKADDR_IN& to) {
  const int n = static_cast<int>(std::min<std::size_t>(length, INT_MAX));
  if (plat::sendto(m_SocketHandle, reinterpret_cast<const char*>(bytes), n, 0,
                   reinterpret_cast<const plat::SOCKADDR*>(&to),
                   static_cast<int>(sizeof to)) == plat::SOCKET_ERROR) {
    RefusedDatagram();
  }
}

void CSocketMaster::RefusedDatagram() {
  const int e = plat::WSAGetLastError();
  m_State = sckError;
  ErrorEventReport(e, "CSocketMaster.SendBufferedDataUDP");
}

uint32_t CSocketMaster::SendAddress() {
  const std::string& host = RemoteHost();
  if (!m_sendHostText.empty() && host == m_sendHostText) return m_sendHostAddress;
  return LookUpSendAddress(host);
}

uint32_t CSocketMaster::LookUpSendAddress(const std::string& host) {
  std::string dotted;
  int32_t error = 0;
  const uint32_t address = AddressFromText(host, dotted, error);
  if (error != 0) {
    m_sendBuffer.Clear();
    if (error == plat::WSAEAFNOSUPPORT) {
      sck::RaiseNetworkError(error, "CSocketMaster.SendBufferedDataUDP");
    }
    sck::RaiseInvalidArgument("CSocketMaster.SendBufferedDataUDP");
  }
  // Only a dotted text is remembered: a name may stand for another address at the next lookup.
  if (dotted == host) {
    m_sendHostText = host;
    m_sendHostAddress = address;
  }
  return address;
}

void CSocketMaster::OnFdWrite() {
  // A stream whose peer has closed its side may still read: bytes that SendData accepted
  // before the close are sent on, not dropped (SendData itself takes no new ones then).
  const bool peerClosed = m_State == sckClosing && !IsDatagram();
  if (m_State != sckConnected && !peerClosed) return;
  if (!m_sendBuffer.Empty()) FlushSendBuffer();
}

}  // namespace vigil
