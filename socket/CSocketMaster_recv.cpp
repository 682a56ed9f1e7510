// CSocketMaster, receiving: the read-readiness branch (a stream object copies each arrival
// into its receive buffer, a datagram object announces the datagram the library holds),
// GetData and PeekData with their type and length rules, the reads from the receive buffer or
// straight from the library, and the decoding of a datagram's sender with its reverse lookup
// (made when RemoteHost is first read after the datagram).
//
// Which datagram is removed after DataArrival: the one announced, and only while it is still
// pending. A handler that took it with GetData has removed it already; removing "one more"
// then would destroy the next datagram unread. m_datagramsRemoved counts every removal this
// object makes, so the branch can tell.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

#include "vigil/platform/codepage.h"
#include "vigil/socket/BlockPool.h"
#include "vigil/socket/CSocketMaster.h"
#include "vigil/socket/SocketAddress.h"
#include "vigil/socket_services/NetErrors.h"

namespace vigil {

namespace {

// A numeric maxLen as a 32-bit count, rounded halves to even; counts beyond the 32-bit range
// are clamped (they only ever mean "everything").
int32_t MaxLenValue(const Variant& maxLen) {
  const double n = maxLen.ToNumber().value_or(0.0);
  if (n >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (n <= static_cast<double>(INT_MIN)) return INT_MIN;
  return maxLen.ToLongRounded();
}

// "Setting data to empty": the empty text for a text, else an empty byte array.
void SetEmpty(Variant& data, int32_t code) {
  data = code == Variant::vbString ? Variant(std::string()) : Variant(std::vector<uint8_t>());
}

// The type code a caller's varType names; -1 when it names none.
int32_t TypeCodeOf(const Variant& varType) {
  if (varType.VarType() == Variant::vbLong) return varType.AsLong();  // the usual form
  if (varType.IsWholeLong()) return varType.ToLongRounded();
  std::optional<double> n = varType.ToNumber();
  if (!n || !(*n >= INT_MIN && *n <= INT_MAX)) return -1;
  return varType.ToLongRounded();
}

// The type a read delivers: data's own unless it is empty, else the caller's varType, else
// (varType absent) a byte array; -1 when varType names none (a varType holding the empty value
// is given and names no type).
int32_t DeliveredType(const Variant& data, const Variant& varType) {
  if (!data.IsEmpty()) return data.VarType();
  if (varType.IsOmitted()) return Variant::vbByteArray;
  return TypeCodeOf(varType);
}

// Makes `block` the n bytes at `bytes`. A block grows by doubling, so that reads of slowly
// growing sizes do not each reallocate it; nothing of its old bytes is moved when it grows.
[[gnu::noinline]] void FillBlock(std::vector<uint8_t>& block, const uint8_t* bytes, std::size_t n) {
  if (block.capacity() < n) {
    block.clear();
    block.reserve(std::max(
        n, std::min(2 * block.capacity(), static_cast<std::size_t>(CSocketMaster::kRecvReadMost))));
  }
  block.assign(bytes, bytes + n);
}

// A stream read the library refused (out of line: the usual read builds no text for it).
[[noreturn, gnu::noinline]] void RaiseReadError(int error) {
  sck::RaiseNetworkError(error, "CSocketMaster.RecvDataToBuffer");
}

}  // namespace

void CSocketMaster::OnFdRead() {
  if (!IsDatagram()) {
    if (m_State != sckConnected) return;
    // Flow control: at the mark the bytes stay in the kernel, whose window then stops the
    // sender. No read means the notification stays disabled: nothing spins meanwhile.
    if (m_recvBuffer.Size() >= static_cast<std::size_t>(m_recvHighWater)) {
      m_recvHeld = true;
      return;
    }
    if (RecvDataToBuffer() > 0) {
      Events().DataArrival(static_cast<int32_t>(m_recvBuffer.Size()));
    }
    return;
  }
  OnDatagramRead();
}

void CSocketMaster::OnDatagramRead() {
  if (m_State != sckOpen) return;
  const int32_t handle = m_SocketHandle;
  const uint64_t removedBefore = m_datagramsRemoved;
  const int32_t count = BytesAvailable();
  if (count > 0) {
    // While this datagram is pending its size is the one asked for here (see
    // PendingDatagramSize): the handler's read need not ask again.
    m_announcedSize = count;
    m_announcedHandle = handle;
    m_announcedAt = removedBefore;
    Events().DataArrival(count);
    m_announcedHandle = plat::INVALID_SOCKET;
  }
  // Remove the announced datagram unless the handler has taken it (or closed or rebound the
  // object): a read-and-discard here would cost the next datagram.
  if (m_datagramsRemoved == removedBefore && m_SocketHandle == handle && m_State == sckOpen) {
    DiscardDatagram();
  }
}

int32_t CSocketMaster::RecvDataToBuffer() {
  // The library writes straight into the room after the receive buffer's last byte: one copy
  // per arrival, into memory the buffer keeps (and that stays warm) from one read to the next.
  // After a large arrival, an empty buffer takes a large byte array's block as its room
  // instead, so that the next arrival, taken whole, is handed out in the block the library
  // wrote it into.
  int32_t asked = NextReadSize();
  uint8_t* room = nullptr;
  if (m_recvBuffer.Empty() && m_lastReadSize > static_cast<int32_t>(BlockPool::kKeptBlockMost)) {
    const LandedRoom landed = LandLargeBlock(asked);
    room = landed.room;
    asked = landed.asked;
  } else {
    room = m_recvBuffer.PrepareTail(static_cast<std::size_t>(std::max(asked, 1)));
  }
  const int r = plat::recv(m_SocketHandle, reinterpret_cast<char*>(room), asked, 0);
  if (r == plat::SOCKET_ERROR) {
    const int e = plat::WSAGetLastError();
    // A notification that went stale before it was handled finds nothing to read; that is
    // not a failure of the connection.
    if (e == plat::WSAEWOULDBLOCK) return 0;
    m_State = sckError;
    RaiseReadError(e);
  }
  m_lastReadSize = std::max(r, 0);
  m_lastReadFull = r > 0 && r >= asked;
  if (r > 0) {
    m_recvBuffer.CommitTail(static_cast<std::size_t>(r));
    // Only a full read, or one of a grown size, can change the size (a connection of small
    // messages skips the call).
    if (r >= asked || asked > m_recvChunkSize) AdaptReadSize(asked, r);
  }
  return r;
}

CSocketMaster::LandedRoom CSocketMaster::LandLargeBlock(int32_t readSize) {
  std::shared_ptr<std::vector<uint8_t>> block = BlockPool::TakeLarge();
  const int32_t asked = LandingSize(block->size(), readSize);
  if (block->size() < static_cast<std::size_t>(asked)) {
    // Grows only after full reads (see LandingSize); a block that must move is emptied first,
    // so that nothing of its old bytes is copied.
    if (block->capacity() < static_cast<std::size_t>(asked)) block->clear();
    block->resize(static_cast<std::size_t>(asked));
  }
  return LandedRoom{m_recvBuffer.Land(std::move(block)), asked};
}

void CSocketMaster::AdaptReadSize(int32_t asked, int32_t got) {
  // The chunk is the library's receive buffer size as it was when the handle was made; the
  // kernel grows that buffer on a busy connection (to megabytes on the loopback), and then
  // each arrival can hold far more than the chunk. Reading it in chunks would cost a system
  // call, a window update to the sender and a wake-up of the peer per chunk. So a read that
  // fills what it asked for doubles the next one, up to the receive buffer's size now (no
  // more than the library can hold: one read passes the flow-control mark by no more than
  // before) and to kRecvReadMost; a read that brings less than a quarter of it halves it
  // again, down to the chunk. Connections of small messages never leave the chunk.
  if (got >= asked) {
    if (asked >= kRecvReadMost) return;
    int32_t now = 0;
    int length = static_cast<int>(sizeof now);
    if (plat::getsockopt(m_SocketHandle, plat::WS_SOL_SOCKET, plat::WS_SO_RCVBUF,
                         reinterpret_cast<char*>(&now), &length) == plat::SOCKET_ERROR) {
      return;
    }
    const int32_t doubled = asked > kRecvReadMost / 2 ? kRecvReadMost : asked * 2;
    m_recvReadSize = std::max(m_recvReadSize, std::min(doubled, now));
  } else if (got < asked / 4 && asked > m_recvChunkSize) {
    m_recvReadSize = std::max(m_recvChunkSize, asked / 2);
  }
}

int32_t CSocketMaster::LandingSize(std::size_t blockSize, int32_t readSize) const {
  // The block's bytes are made up to the size asked for, and that fill is all a landing costs:
  // the block keeps the size of the last byte array handed out in it, and the landing asks for
  // that, or the last read's size, whichever is more; twice that after a full read (more may
  // wait). Reads of steady sizes then fill nothing; never more than the read size.
  std::size_t want = std::max(blockSize, static_cast<std::size_t>(m_lastReadSize));
  if (m_lastReadFull) want *= 2;
  return static_cast<int32_t>(std::min(want, static_cast<std::size_t>(readSize)));
}

void CSocketMaster::ResumeReadingIfRoom() {
  if (!m_recvHeld || m_recvBuffer.Size() >= static_cast<std::size_t>(m_recvHighWater)) return;
  m_recvHeld = false;
  // Any receive call re-enables the read notification; one of no bytes takes nothing, and its
  // outcome (data, end of stream or a reset) is what the next notification tells.
  (void)plat::recv(m_SocketHandle, nullptr, 0, plat::WS_MSG_PEEK);
}

void CSocketMaster::DiscardDatagram() {
  char byte = 0;
  const int r = plat::recv(m_SocketHandle, &byte, 1, 0);
  if (r != plat::SOCKET_ERROR || plat::WSAGetLastError() == plat::WSAEMSGSIZE) {
    ++m_datagramsRemoved;
  } else {
    m_announcedHandle = plat::INVALID_SOCKET;
  }
}

void CSocketMaster::GetData(Variant& data, Variant& varType, Variant& maxLen) {
  // The usual read, whatever has arrived as a byte array, of a connected stream or an open
  // datagram object: the general path below comes to the same (no check can fail, varType
  // already names the type), with fewer questions on the way.
  if (maxLen.IsOmitted() && varType.VarType() == Variant::vbLong &&
      varType.AsLong() == Variant::vbByteArray &&
      (data.IsEmpty() || data.VarType() == Variant::vbByteArray)) {
    if (!IsDatagram()) {
      if (m_State == sckConnected && !m_recvBuffer.Empty()) {
        TakeReceivedBytes(data, m_recvBuffer.Size());
        ResumeReadingIfRoom();
        return;
      }
    } else if (m_State == sckOpen) {
      TakePendingDatagram(data);
      return;
    }
  }
  GetDataChecked(data, varType, maxLen);
}

void CSocketMaster::TakePendingDatagram(Variant& data) {
  const int32_t pending = PendingDatagramSize();
  if (pending == 0) return;  // nothing pending: the arguments stay untouched
  int32_t error = 0;
  TakeDatagramBytes(data, pending, false, error);
  if (error != 0) sck::RaiseNetworkError(error, "CSocketMaster.RecvData");
}

void CSocketMaster::GetDataChecked(Variant& data, Variant& varType, Variant& maxLen) {
  const int32_t pending = ReadyToDeliver(false, maxLen);
  if (pending >= 0) RecvData(data, false, varType, maxLen, pending);
}

void CSocketMaster::PeekData(Variant& data, Variant& varType, Variant& maxLen) {
  const int32_t pending = ReadyToDeliver(true, maxLen);
  if (pending >= 0) RecvData(data, true, varType, maxLen, pending);
}

int32_t CSocketMaster::ReadyToDeliver(bool peek, Variant& maxLen) {
  const char* source = peek ? "CSocketMaster.PeekData" : "CSocketMaster.GetData";
  const bool datagram = IsDatagram();
  int32_t pending = 0;
  if (datagram) {
    if (m_State != sckOpen) sck::RaiseWrongProtocolOrState(source);
    // Asked once: nothing happens to the pending datagram before RecvData takes it.
    pending = PendingDatagramSize();
    if (pending == 0) return -1;
  } else {
    if (m_State != sckConnected && (peek || !m_acceptHolder)) {
      // An accept holder is read (by the Accept that takes its connection over), never peeked.
      sck::RaiseWrongProtocolOrState(source);
    }
    pending = static_cast<int32_t>(m_recvBuffer.Size());
  }
  if (!maxLen.IsOmitted()) {
    if (!maxLen.IsNumeric()) {
      maxLen = Variant(pending);
    } else if (MaxLenValue(maxLen) < 0) {
      sck::RaiseOutOfRange(source);
    }
  }
  return pending;
}

int32_t CSocketMaster::RecvData(Variant& data, bool peek, Variant& varType, Variant& maxLen,
                                int32_t pending) {
  const int32_t code = DeliveredType(data, varType);
  // A varType that names no code at all is left as it was; the read is refused below.
  if (code != -1 && !(varType.VarType() == Variant::vbLong && varType.AsLong() == code)) {
    varType = Variant(code);
  }

  int32_t error = 0;
  int32_t result = 0;
  if (code == Variant::vbString || code == Variant::vbByteArray) {
    result = RecvTextOrBytes(data, code, peek, pending, maxLen, error);
  } else if (const int32_t size = Variant::FixedSize(code); size > 0) {
    if (pending < size) return 0;
    std::vector<uint8_t> bytes = RecvBytes(size, peek, error);
    data = Variant::FromFixedBytes(code, bytes.data());
    result = size;
  } else {
    sck::RaiseUnsupportedType("CSocketMaster.RecvData");
  }

  if (error != 0) sck::RaiseNetworkError(error, "CSocketMaster.RecvData");
  return result;
}

int32_t CSocketMaster::RecvTextOrBytes(Variant& data, int32_t code, bool peek, int32_t pending,
                                       const Variant& maxLen, int32_t& error) {
  int32_t n = pending;
  if (maxLen.IsOmitted()) {
    if (pending == 0) {
      SetEmpty(data, code);
      return 0;
    }
  } else {
    const int32_t limit = MaxLenValue(maxLen);
    if (pending == 0 || limit == 0) {
      SetEmpty(data, code);
      if (!IsDatagram()) return 0;
      DiscardDatagram();
      sck::RaiseNetworkError(plat::WSAEMSGSIZE, "CSocketMaster.RecvData");
    }
    if (limit < pending) n = limit;
  }
  if (code == Variant::vbByteArray && !peek && !IsDatagram()) {
    TakeReceivedBytes(data, static_cast<std::size_t>(n));
    ResumeReadingIfRoom();
    return n;
  }
  if (code == Variant::vbByteArray && IsDatagram()) {
    TakeDatagramBytes(data, n, peek, error);
    return n;
  }
  std::vector<uint8_t> bytes = RecvBytes(n, peek, error);
  if (code == Variant::vbString) {
    data = Variant(plat::bytes_to_text(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  } else {
    data = Variant(std::move(bytes));
  }
  return n;
}

void CSocketMaster::TakeReceivedBytes(Variant& data, std::size_t n) {
  if (m_recvBuffer.Landed() || n > BlockPool::kKeptBlockMost) {
    TakeLandedOrLargeBytes(data, n);
    return;
  }
  std::shared_ptr<std::vector<uint8_t>> block = BlockPool::Take();
  if (block->size() == n) {
    // The usual case, a block that held as many bytes before: the copy, and nothing else.
    std::memcpy(block->data(), m_recvBuffer.Data(), n);
  } else {
    FillBlock(*block, m_recvBuffer.Data(), n);
  }
  m_recvBuffer.Drop(n);
  data.AssignSharedBytes(std::move(block));
}

void CSocketMaster::TakeLandedOrLargeBytes(Variant& data, std::size_t n) {
  if (m_recvBuffer.Landed()) {
    if (std::shared_ptr<std::vector<uint8_t>> landed = m_recvBuffer.TakeLanded(n)) {
      data.AssignSharedBytes(std::move(landed));
      return;
    }
  }
  std::shared_ptr<std::vector<uint8_t>> block =
      n > BlockPool::kKeptBlockMost ? BlockPool::TakeLarge() : BlockPool::Take();
  FillBlock(*block, m_recvBuffer.Data(), n);
  m_recvBuffer.Drop(n);
  data.AssignSharedBytes(std::move(block));
}

void CSocketMaster::TakeDatagramBytes(Variant& data, int32_t n, bool peek, int32_t& error) {
  if (static_cast<std::size_t>(n) > BlockPool::kKeptBlockMost) {
    data = Variant(RecvBytes(n, peek, error));
    return;
  }
  std::shared_ptr<std::vector<uint8_t>> block = BlockPool::Take();
  RecvDatagram(*block, n, peek, error);
  data.AssignSharedBytes(std::move(block));
}

std::vector<uint8_t> CSocketMaster::RecvBytes(int32_t n, bool peek, int32_t& error) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (!IsDatagram()) {
    if (peek) return m_recvBuffer.Peek(count);
    std::vector<uint8_t> bytes = m_recvBuffer.Take(count);
    ResumeReadingIfRoom();
    return bytes;
  }

  std::vector<uint8_t> block;
  RecvDatagram(block, n, peek, error);
  return block;
}

void CSocketMaster::RecvDatagram(std::vector<uint8_t>& block, int32_t n, bool peek,
                                 int32_t& error) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  // What the library does not write is zeros. A block of another size is made count zeros
  // before the read; one of that size already (a kept block, datagrams of one size) has only
  // what the read leaves zeroed after it: a refused read writes nothing, but for WSAEMSGSIZE
  // from a datagram cut short, which fills the buffer and names the sender (a WSAEMSGSIZE
  // the library gives without taking a datagram, as a pending error, names none).
  const bool zeroed = block.size() != count;
  if (zeroed) block.assign(count, 0);
  plat::SOCKADDR_IN from{};
  int fromLength = static_cast<int>(sizeof from);
  const int r = plat::recvfrom(m_SocketHandle, reinterpret_cast<char*>(block.data()),
                               static_cast<int>(count), peek ? plat::WS_MSG_PEEK : 0,
                               reinterpret_cast<plat::SOCKADDR*>(&from), &fromLength);
  std::size_t written = static_cast<std::size_t>(std::max(r, 0));
  if (r == plat::SOCKET_ERROR) {
    error = plat::WSAGetLastError();
    m_announcedHandle = plat::INVALID_SOCKET;  // what is pending now is asked again
    if (error == plat::WSAEMSGSIZE) {
      if (from.sin_family != 0) written = count;
      if (!peek) ++m_datagramsRemoved;  // the rest is gone
    }
  } else if (!peek) {
    ++m_datagramsRemoved;
  }
  if (!zeroed && written < count) std::memset(block.data() + written, 0, count - written);
  NoteDatagramSender(from);
}

void CSocketMaster::NoteDatagramSender(const plat::SOCKADDR_IN& address) {
  m_RemotePort = PortOf(address);
  if (!m_senderIPKnown || m_senderAddress != address.sin_addr) {
    m_RemoteHostIP = DottedText(address.sin_addr);
    m_senderIPKnown = true;
  }
  m_senderAddress = address.sin_addr;
  m_senderLookupDue = true;
}

void CSocketMaster::LookUpSender() const {
  m_senderLookupDue = false;
  const uint32_t raw = m_senderAddress;
  plat::HOSTENT* entry =
      plat::gethostbyaddr(reinterpret_cast<const char*>(&raw), 4, plat::WS_AF_INET);
  m_RemoteHost = entry != nullptr ? modSocketMaster::TextFromCString(entry->h_name) : std::string();
}

void CSocketMaster::DecodeRemoteAddress(const plat::SOCKADDR_IN& address, int32_t& port,
                                        std::string& ip, std::string& host) {
  port = PortOf(address);
  ip = DottedText(address.sin_addr);
  const uint32_t raw = address.sin_addr;
  plat::HOSTENT* entry =
      plat::gethostbyaddr(reinterpret_cast<const char*>(&raw), 4, plat::WS_AF_INET);
  if (entry != nullptr) {
    host = modSocketMaster::TextFromCString(entry->h_name);
  } else {
    m_RemoteHost.clear();
  }
}

}  // namespace vigil
