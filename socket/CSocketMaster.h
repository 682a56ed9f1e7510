// CSocketMaster: the asynchronous socket object. It owns at most one socket handle of the
// network library (TCP or UDP), its send and receive buffers, its lookup buffer and its pending
// asynchronous lookups; not its event sink. It never waits for the network: the services route
// each notification of its handle to HeldWndProc, and it raises its events synchronously through
// SocketEvents. Only its blocking lookups wait: the names of Bind and the local address, and
// the reverse lookups of a datagram's sender and of an accepted peer.
//
// Objects live in a std::shared_ptr (Create); the services hold weak references and keep the
// object alive through one HeldWndProc call, so a handler may drop the last reference to the
// object that raised its event. Every member that goes on after an event re-reads the state
// and the handle first.
//
// A failure inside a call is thrown as ErrorReport (numbers and texts in NetErrors.h). A
// failure found while handling a notification, or finishing work a call started, is the Error
// event instead: State sckError, the event, and a notice where the routine allows one.
//
// The members live in CSocketMaster.cpp (core, properties, notification entry, the Error
// event) and one CSocketMaster_<group>.cpp per group below.
#pragma once

#if __cplusplus < 202002L
#error "Vigil's socket component needs C++20: compile with -std=c++20 or later"
#endif

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vigil/platform/memory.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket/ByteQueue.h"
#include "vigil/socket/SendQueue.h"
#include "vigil/socket/SocketEvents.h"
#include "vigil/socket/Variant.h"
#include "vigil/socket_services/KeyedCollection.h"
#include "vigil/socket_services/NetErrors.h"
#include "vigil/socket_services/SocketEndpoint.h"

namespace vigil {

// Socket states (State). 3 is not used.
enum StateConstants : int32_t {
  sckClosed = 0,
  sckOpen = 1,
  sckListening = 2,
  sckResolvingHost = 4,
  sckHostResolved = 5,
  sckConnecting = 6,
  sckConnected = 7,
  sckClosing = 8,
  sckError = 9,
};

// Protocols (Protocol). Any value is stored unchecked; 0 alone is a stream (TCP), and every
// other value is a datagram (UDP) everywhere: the handle made, Connect, sending, receiving and
// the properties' rules.
enum ProtocolConstants : int32_t {
  sckTCPProtocol = 0,
  sckUDPProtocol = 1,
};

class CSocketMaster final : public SocketEndpoint,
                            public std::enable_shared_from_this<CSocketMaster> {
  struct Passkey {
    explicit Passkey() = default;
  };

 public:
  // ---- Creation and destruction ---------------------------------------------------------

  // A closed TCP object without a handle. The first living object starts the network library;
  // a failed start raises its report (source "modSocketMaster.InitiateProcesses").
  static std::shared_ptr<CSocketMaster> Create(SocketEvents* sink = nullptr);

  // Use Create. (Public only so that std::make_shared can reach it.)
  CSocketMaster(Passkey, SocketEvents* sink);

  // Cancels the lookups, closes the handle (an accept holder leaves its handle to the object
  // that took it) and lets the library stop with the last object. Raises nothing.
  ~CSocketMaster() override;

  CSocketMaster(const CSocketMaster&) = delete;
  CSocketMaster& operator=(const CSocketMaster&) = delete;

  // The owner's event sink, not owned; null sends the events nowhere.
  void SetEventSink(SocketEvents* sink) { m_sink = sink; }
  SocketEvents* EventSink() const { return m_sink; }

  // ---- Notification entry ---------------------------------------------------------------

  // For the services' routing only: 2048 is a lookup completion, 2049 a readiness notification
  // of this object's handle; other messages do nothing. Its reports end with the router.
  void WndProc(int32_t hwnd, int32_t uMsg, int32_t wParam, int32_t lParam) override;
  // WndProc for a caller that holds the object alive through the call (the routing does).
  void HeldWndProc(int32_t hwnd, int32_t uMsg, int32_t wParam, int32_t lParam) override;
  // True while a WndProc of this object holds it alive: its handlers' calls into it need not.
  bool HeldForHandlers() const { return m_heldByWndProc != 0; }

  // ---- Properties -----------------------------------------------------------------------
  // A refused write changes nothing.

  int32_t RemotePort() const { return m_RemotePort; }
  // 40020 for a TCP object that is not closed, 40014 outside 0..65535 (source
  // "CSocketMaster.RemotePort"). A UDP object takes a new port in every state.
  void RemotePort(int32_t lngPort);

  // After a datagram, the sender's name from the reverse lookup, which is made (blocking) at
  // the first read of this property or of anything that uses it, not for every datagram.
  const std::string& RemoteHost() const {
    if (m_senderLookupDue) LookUpSender();
    return m_RemoteHost;
  }
  // 40020 for a TCP object that is not closed; the text is stored as it is.
  void RemoteHost(const std::string& strHost);

  // The peer's dotted address as the library reported it.
  const std::string& RemoteHostIP() const { return m_RemoteHostIP; }

  // The port the library bound when there is one, else the port asked for.
  int32_t LocalPort() const { return m_boundLocalPort != 0 ? m_boundLocalPort : m_LocalPort; }
  // 40020 unless closed, 40014 outside 0..65535.
  void LocalPort(int32_t lngPort);

  int32_t State() const { return m_State; }

  // The machine's name, asked of the library at every read; its failure raises.
  std::string LocalHostName() const;

  // The dotted local address the handle was bound to.
  const std::string& LocalIP() const { return m_LocalIP; }

  // TCP: the bytes in the receive buffer; UDP: the size of the pending datagram.
  int32_t BytesReceived() const;

  // The bytes SendData accepted that the library has not taken yet.
  int32_t BytesUnsent() const { return static_cast<int32_t>(m_sendBuffer.Size()); }

  // Read-side flow control of a stream: while the receive buffer holds this many bytes a read
  // notification takes nothing, and TCP's window holds the sender back; reading resumes below
  // the mark (one read may pass it by at most the library's receive buffer size, see
  // AdaptReadSize). 0 holds the connection. Kept across CloseSck;
  // below 0 raises 40014 "CSocketMaster.RecvHighWater".
  static constexpr int32_t kDefaultRecvHighWater = 1 << 20;
  int32_t RecvHighWater() const { return m_recvHighWater; }
  void RecvHighWater(int32_t bytes);

  // The most bytes one stream read asks for, however large the library's receive buffer has
  // grown (see AdaptReadSize).
  static constexpr int32_t kRecvReadMost = 4 << 20;

  int32_t SocketHandle() const { return m_SocketHandle; }

  const std::string& Tag() const { return m_Tag; }
  // Stored in every state.
  void Tag(const std::string& strTag) { m_Tag = strTag; }

  int32_t Protocol() const { return m_Protocol; }
  // 40020 unless closed; stored without a range check.
  void Protocol(int32_t enmProtocol);

  // ---- Methods --------------------------------------------------------------------------

  // Closes the handle and forgets the connection (buffers, chunk sizes, bound port, peer
  // address); sckClosed. Without a handle nothing changes. Raises no event; a refused close
  // raises its report and leaves sckError.
  void CloseSck();

  // TCP: starts the connect to RemoteHost:RemotePort, at once for a dotted address, after an
  // asynchronous lookup (sckResolvingHost) for a name; the outcome is the Connect or the Error
  // event. UDP: binds (sckOpen). Given arguments are stored first; 40020 unless closed, 40018
  // for a port that is not a number, 40014 for one that does not round to 1..65535.
  void Connect(const Variant& remoteHost = Variant::Omitted(),
               const Variant& remotePort = Variant::Omitted());

  // Binds to localPort on localIP (by default the machine's first address); sckOpen. 40020
  // unless closed; BindInternal's reports.
  void Bind(const Variant& localPort = Variant::Omitted(),
            const Variant& localIP = Variant::Omitted());

  // Queues the bytes of `data` (by its type; 40018 for a type that has none) and sends at once
  // when nothing waited. UDP binds on demand and sends the buffer as one datagram to
  // RemoteHost:RemotePort. A TCP object not connected gets the Error event (Number 0), no
  // report. May raise SendProgress, SendComplete and Error before it returns.
  void SendData(const Variant& data);

  // Delivers pending data into `data` and removes it: typed by data's own type, else by
  // varType (a byte array when omitted), the type used written back; at most maxLen bytes of a
  // text or byte array. 40006 unless connected (TCP, or an accept holder) or open (UDP), 40014
  // for a maxLen below 0. A UDP object with nothing pending leaves the arguments untouched.
  void GetData(Variant& data, Variant& varType, Variant& maxLen);
  // Value forms for callers that do not want varType and maxLen written back.
  void GetData(Variant& data, const Variant& varType = Variant::Omitted(),
               const Variant& maxLen = Variant::Omitted()) {
    Variant t = varType, m = maxLen;
    GetData(data, t, m);
  }

  // As GetData, but removes nothing; an accept holder may not peek.
  void PeekData(Variant& data, Variant& varType, Variant& maxLen);
  void PeekData(Variant& data, const Variant& varType = Variant::Omitted(),
                const Variant& maxLen = Variant::Omitted()) {
    Variant t = varType, m = maxLen;
    PeekData(data, t, m);
  }

  // Binds (keeping an existing binding) and listens; sckListening. Each connection arrives as
  // ConnectionRequest. 40020 unless closed or open; a refused listen raises its report.
  void Listen();

  // Takes over the accepted connection `requestID` (sckConnected), with whatever its holder
  // received (DataArrival) and a close it saw (CloseSck). 40020 unless closed, 40006 for a
  // handle another object holds: a refused handle is forgotten, not closed. A local end that
  // cannot be read closes the connection and raises.
  void Accept(int32_t requestID);

  // As Connect for TCP, with the handle bound to localIP first (the library picks the port;
  // an address it refuses leaves the choice to it); LocalIP := localIP as text.
  void Bind_Connect(const Variant& localIP = Variant::Omitted(),
                    const Variant& remoteHost = Variant::Omitted(),
                    const Variant& remotePort = Variant::Omitted());

  // Ends the sending direction of a stream once every accepted byte has gone to the library
  // (after the SendComplete that empties the buffer); receiving goes on. 40006 for UDP or a
  // stream neither connected nor closing; a refused half-close raises at once, later it is
  // the Error event. Later SendData fails with 10058 (the Error event); a second call does
  // nothing.
  void ShutdownSend();

 private:
  // ---- Core (CSocketMaster.cpp) ---------------------------------------------------------

  // The one protocol rule (see ProtocolConstants): every value but sckTCPProtocol is UDP.
  bool IsDatagram() const { return m_Protocol != sckTCPProtocol; }

  // True when the object has a handle, making and registering one of its protocol on demand.
  // A refused handle is the Error event and false; later reports leave the new handle kept.
  bool SocketExists();

  // Reads the chunk sizes from the handle (UDP: also allows broadcasts); raises a refused read.
  void ProcessOptions();

  // Closes and unregisters the handle, if any. A refused close raises, leaving the handle
  // registered and sckError.
  void DestroySocket();

  // One readiness notification: an error code is the Error event whatever the event, else the
  // event's branch runs in the state it belongs to. Branch reports pass up to WndProc.
  void PostSocket(int32_t eventCode, int32_t errorCode);
  // FD_READ without an error: OnFdRead in the state it belongs to (connected for a stream,
  // open for a datagram object), else nothing.
  void OnReadNotification() {
    if (m_State == (IsDatagram() ? sckOpen : sckConnected)) OnFdRead();
  }
  // The message's branch: PostLookupResult for 2048, PostSocket for 2049, else nothing.
  void Dispatch(int32_t uMsg, int32_t wParam, int32_t lParam);
  // Dispatch of every message but an FD_READ without an error.
  void DispatchOther(int32_t uMsg, int32_t wParam, int32_t lParam);

  // Bytes waiting (stream) or the next datagram's size, as the library tells; 0 on failure.
  int32_t BytesAvailable() const;
  // The pending datagram's size: the one DataArrival announced while that datagram is still
  // pending (no receive call of this object removed it or failed, the handle is the same),
  // else BytesAvailable.
  int32_t PendingDatagramSize() const {
    if (m_announcedHandle == m_SocketHandle && m_announcedAt == m_datagramsRemoved &&
        m_SocketHandle != plat::INVALID_SOCKET) {
      return m_announcedSize;
    }
    return BytesAvailable();
  }

  // The Error event of a library code with its description; CancelDisplay true, a notice if
  // the handler clears it. The caller has set sckError. The handler may destroy the object.
  void ErrorEventReport(int32_t code, const std::string& source);

  // The Error event with the given number, description, source and CancelDisplay; a notice of
  // the raised text only if `noticeAllowed` and the handler cleared CancelDisplay. The handler
  // may destroy the object, so the arguments must not live in it.
  void RaiseErrorEvent(int16_t number, const std::string& description, const std::string& source,
                       bool cancelDisplay, bool noticeAllowed);

  // The sink or a sink that ignores everything.
  SocketEvents& Events() { return m_sink != nullptr ? *m_sink : sNoEvents; }
  // (Made at compile time, so that Events() asks no guard whether it was made.)
  static constinit inline SocketEvents sNoEvents{};

  // For the services: a new object that holds the accepted handle (Accept on a handle the
  // services do not hold).
  static std::shared_ptr<SocketEndpoint> MakeAcceptHolder(int32_t socketHandle) {
    std::shared_ptr<CSocketMaster> holder = Create();
    holder->Accept(socketHandle);
    return holder;
  }

  // ---- Binding and local addresses (CSocketMaster_bind.cpp) -----------------------------

  // Binds the handle (made on demand) to a port (0..65535 before rounding, else 40014; not a
  // number, 40018) and an address (the machine's first when none; a name it cannot look up,
  // 40014 "Invalid argument"). True at once when already open; a refused bind raises.
  bool BindInternal(const Variant& localPort = Variant::Omitted(),
                    const Variant& localIP = Variant::Omitted());

  // A dotted address or a host name (looked up, blocking) as a network-order address and its
  // dotted text. No address: kNoAddress, "" and the error (10047 for an empty text).
  uint32_t AddressFromText(const std::string& text, std::string& dottedText, int32_t& errorCode);

  // The machine's name; a refusal raises (source "CSocketMaster.GetLocalHostName").
  std::string GetLocalHostName() const;

  // The dotted text of the machine name's first address; no address raises.
  std::string GetLocalIP() const;

  // The port `handle` is bound to, or -1.
  int32_t QueryLocalPort(int32_t handle) const;

  // ---- Sending (CSocketMaster_send.cpp) -------------------------------------------------

  // SendData for a caller that holds the object alive through the call.
  void SendHeldData(const Variant& data);
  // SendData holding the object alive through the call itself.
  void SendHoldingData(const Variant& data);
  // A datagram object's bound handle, made and bound on demand (sckOpen); false when that
  // failed (the Error event or a report of its own). Kept out of line, as the next one, so
  // that a send on an object that is ready needs no stack frame for them.
  [[gnu::cold, gnu::noinline]] bool OpenForDatagrams();
  // SendData on a stream that is not connected: the Error event (Number 0), no report.
  [[gnu::cold, gnu::noinline]] void RefuseUnconnectedSend();
  // SendData's bytes of a value other than a byte array (40018 for a type that has none). Out
  // of line: the frame for the bytes it makes is no byte array's send's to pay.
  [[gnu::noinline]] void SendConvertedBytes(const Variant& data);
  // SendData's bytes, appended to a waiting buffer or sent at once. `owner` is the byte array
  // they lie in (null for bytes that live only through the call).
  void SendBytes(const uint8_t* bytes, std::size_t length, const Variant* owner);

  // Sends what waits in the send buffer, by the protocol's sender.
  void FlushSendBuffer();

  // The stream sender: chunks until the buffer is empty (SendProgress, SendComplete, then a
  // waiting half-close) or the library takes no more (SendProgress; FD_WRITE goes on). A
  // failure is the Error event, the bytes kept. Re-reads the state after each event. When
  // `pendingOwner` is given, `pending` lies in its bytes, and what the library leaves of them
  // becomes the send buffer without a copy.
  void SendBufferedData(const uint8_t* pending = nullptr, std::size_t pendingLength = 0,
                        const Variant* pendingOwner = nullptr);

  // What the stream sender leaves of `pending` becomes the (empty) send buffer: the rest of
  // `pendingOwner`'s bytes, shared, or a copy when there is no owner. Out of line, as the next
  // one: a run that the library takes whole needs no frame for their values.
  [[gnu::noinline]] void KeepUnsent(const uint8_t* pending, std::size_t pendingLength,
                                    const Variant* pendingOwner);

  // A stream send the library refused: for 10035 the run's SendProgress (if anything went
  // out), else sckError and the Error event.
  [[gnu::noinline]] void SendStopped(int32_t sentThisRun);

  // The datagram sender: the whole buffer as one datagram to RemoteHost:RemotePort, the buffer
  // emptied first. A host without an address raises (10047, or 40014); a refused send is the
  // Error event.
  void SendBufferedDataUDP();
  // As SendBufferedDataUDP when the send buffer is empty: the datagram straight from the
  // caller's bytes. Out of line, as RefusedDatagram and LookUpSendAddress: a stream send needs
  // no frame for the address it builds, nor a datagram sent for their values.
  [[gnu::noinline]] void SendValueDatagram(const uint8_t* bytes, std::size_t length);
  // One datagram of `length` bytes to `to`; a refused send is the Error event.
  void SendDatagram(const uint8_t* bytes, std::size_t length, const plat::SOCKADDR_IN& to);
  // A refused datagram send: sckError and the Error event (source SendBufferedDataUDP).
  [[gnu::noinline]] void RefusedDatagram();
  // The address of RemoteHost for a datagram: the one remembered for the same dotted text,
  // else LookUpSendAddress's.
  uint32_t SendAddress();
  // AddressFromText's address of `host` (remembered when it is a dotted text); one it cannot
  // give empties the send buffer and raises (10047, else 40014).
  [[gnu::noinline]] uint32_t LookUpSendAddress(const std::string& host);

  // FD_WRITE: sends what waits, also while closing after the peer's close.
  void OnFdWrite();

  // ---- Receiving (CSocketMaster_recv.cpp) -----------------------------------------------

  // GetData past its usual read: ReadyToDeliver's checks, then RecvData. Out of line, so that
  // the usual read sets up none of the general path's frame.
  [[gnu::noinline]] void GetDataChecked(Variant& data, Variant& varType, Variant& maxLen);
  // GetData's usual read of an open datagram object: the pending datagram whole, as a byte
  // array; nothing pending leaves `data` untouched. Out of line for the same reason.
  [[gnu::noinline]] void TakePendingDatagram(Variant& data);

  // The delivery GetData and PeekData share, after ReadyToDeliver (`pending`: the count it
  // gave): types the data, takes the bytes and returns their count. 40018 for a type it cannot
  // deliver; a datagram read with no room, or a failed one, raises (10040 and others) after
  // `data` is set.
  int32_t RecvData(Variant& data, bool peek, Variant& varType, Variant& maxLen, int32_t pending);

  // RecvData's text and byte-array delivery: at most maxLen of the pending bytes into `data`,
  // their count returned. A datagram object given a maxLen of 0, or with nothing pending,
  // discards the datagram and raises 10040.
  int32_t RecvTextOrBytes(Variant& data, int32_t code, bool peek, int32_t pending,
                          const Variant& maxLen, int32_t& error);

  // The checks GetData (peek false) and PeekData (peek true) make before RecvData, with their
  // reports; a maxLen that is not numeric becomes the pending count. Returns that count (the
  // receive buffer's bytes, or the pending datagram's size); -1 when a datagram object has
  // nothing pending: the call then returns leaving its arguments untouched.
  int32_t ReadyToDeliver(bool peek, Variant& maxLen);

  // n bytes: the front of the receive buffer (TCP) or of the pending datagram, zero-padded,
  // its sender decoded into the remote fields (UDP). A failed datagram read sets `error`.
  std::vector<uint8_t> RecvBytes(int32_t n, bool peek, int32_t& error);
  // The datagram part of RecvBytes, into `block` (made n bytes long, zero-filled first).
  void RecvDatagram(std::vector<uint8_t>& block, int32_t n, bool peek, int32_t& error);
  // Takes n stream bytes from the receive buffer into `data` as a byte array (n from 1 to its
  // size: an empty read never comes here).
  void TakeReceivedBytes(Variant& data, std::size_t n);
  // TakeReceivedBytes with a landed block (handed out whole when TakeLanded gives it) or of
  // more than a kept block holds: out of line, so that the usual copy sets up none of it.
  [[gnu::noinline]] void TakeLandedOrLargeBytes(Variant& data, std::size_t n);
  // Reads the pending datagram (n bytes, as RecvBytes) into `data` as a byte array.
  void TakeDatagramBytes(Variant& data, int32_t n, bool peek, int32_t& error);

  // One read into the receive buffer, of at most the library's receive buffer size (see
  // m_recvReadSize); the bytes read, 0 at the end of the stream or for a notification gone
  // stale. A failure raises and leaves sckError.
  int32_t RecvDataToBuffer();

  // The bytes a read into a large byte array's block (landed in the empty receive buffer)
  // asks for, given the block's size and the read size (see RecvDataToBuffer).
  int32_t LandingSize(std::size_t blockSize, int32_t readSize) const;
  // The room of a read into a large byte array's block, landed in the empty receive buffer,
  // and the bytes that read asks for (LandingSize). Out of line, as is the datagram branch of
  // OnFdRead and AdaptReadSize: a stream's usual read sets up none of their frames.
  struct LandedRoom {
    uint8_t* room;
    int32_t asked;
  };
  [[gnu::noinline]] LandedRoom LandLargeBlock(int32_t readSize);

  // The bytes the next stream read asks for: the grown read size, never below the chunk.
  int32_t NextReadSize() const { return std::max(m_recvReadSize, m_recvChunkSize); }

  // The read size after a stream read of `got` bytes that asked for `asked`: grown towards the
  // library's current receive buffer size after a full read, shrunk towards the chunk after a
  // short one.
  [[gnu::noinline]] void AdaptReadSize(int32_t asked, int32_t got);

  // Removes the pending datagram whole, whatever the outcome.
  void DiscardDatagram();

  // The port, dotted address and host name (reverse lookup, blocking) of `address`; without a
  // name the object's RemoteHost becomes "".
  void DecodeRemoteAddress(const plat::SOCKADDR_IN& address, int32_t& port, std::string& ip,
                           std::string& host);
  // A datagram's sender: RemotePort and RemoteHostIP now (the text kept when the address is
  // the one it was made from), RemoteHost by the reverse lookup once it is read (LookUpSender).
  void NoteDatagramSender(const plat::SOCKADDR_IN& address);
  // The reverse lookup NoteDatagramSender left due: RemoteHost becomes the name, or "".
  void LookUpSender() const;
  // RemoteHost as a field to read or write, its due lookup made first.
  std::string& RemoteHostField() {
    if (m_senderLookupDue) LookUpSender();
    return m_RemoteHost;
  }

  // FD_READ. TCP: reads into the buffer (nothing at the flow-control mark) and raises
  // DataArrival. UDP: announces the pending datagram and, unless the handler took it or
  // changed the object, removes it.
  void OnFdRead();
  // OnFdRead's datagram branch.
  [[gnu::noinline]] void OnDatagramRead();

  // Asks for the read notification again once a held-back buffer is below the mark.
  void ResumeReadingIfRoom();

  // ---- Outgoing connections (CSocketMaster_connect.cpp) ---------------------------------

  // Binds (plain form; bind-first: binds to bindAddress, outcome not looked at) and starts the
  // connect (sckConnecting). A non-zero errorCode, or a refused connect, is the Error event;
  // 10049 raises instead. The outcome arrives as FD_CONNECT.
  void ConnectToIP(uint32_t address, int32_t errorCode);
  void ConnectToIP(uint32_t bindAddress, uint32_t address, int32_t errorCode);

  // The connect both forms end with.
  void StartConnect(uint32_t address);

  // FD_CONNECT: records the peer's port and address, sckConnected, the Connect event.
  void OnFdConnect();

  // FD_CLOSE: sckClosing and the CloseSck event; the handle stays open until CloseSck.
  void OnFdClose();

  // ---- Asynchronous host resolution (CSocketMaster_resolve.cpp) -------------------------

  // A dotted address at once; for a name starts a lookup (sckResolvingHost) and gives
  // kNoAddress. No buffer raises 7; a lookup that cannot start is the Error event.
  uint32_t ResolveIfHostname(const std::string& host, int32_t destination);

  // A lookup's completion, ignored unless resolving: goes on with the connect it waited for,
  // or the Error event (a host entry without an address is 11004). Its handlers may destroy
  // the object; a connect's report becomes the Error event here.
  void PostLookupResult(int32_t requestHandle, int32_t errorCode);

  // Cancels every pending lookup and frees the lookup buffer; the entries stay.
  void CancelPendingResolutions();

  // The lookup buffer (a fixed block the size of a host entry); null when none can be had.
  char* AllocateLookupBuffer();

  // Frees the lookup buffer, if any; safe to call again.
  void FreeLookupBuffer();

  // ---- Half-close (CSocketMaster_shutdown.cpp) -------------------------------------------

  // The half-close ShutdownSend left waiting, once the sender has emptied the buffer. Out of
  // line: the stream sender calls it only after a ShutdownSend.
  [[gnu::noinline]] void FinishSendShutdown();

  // ---- Listening and accepting (CSocketMaster_listen.cpp) -------------------------------

  // The peer of `handle` into the outputs, decoded; false (and 0, "", "") when there is none.
  bool QueryRemoteInfo(int32_t handle, int32_t& port, std::string& ip, std::string& host);

  // FD_ACCEPT: accepts, hands the connection to a holder of the services and offers it as
  // ConnectionRequest (the caller in the remote fields meanwhile); one nobody took is closed.
  // Out of descriptors is the Error event (still listening); another refused accept raises.
  void OnFdAccept();

  // The steps of Accept. Makes `requestID` this object's stream handle and reads its chunk
  // sizes; a refused read forgets the handle again and raises.
  void AdoptAcceptedHandle(int32_t requestID, int32_t protocolBefore);
  // Gives up an accepted handle that is not this object's to keep (State stays sckClosed,
  // Protocol back to `protocolBefore`): it is never closed, bound or used here.
  void ForgetAcceptedHandle(int32_t protocolBefore);
  // A handle nobody holds yet: this object becomes its accept holder (sckConnected, no
  // selection of its own). 40006, the handle forgotten, for one another object has.
  void BecomeAcceptHolder(int32_t requestID, int32_t protocolBefore);
  // A connection waiting in its holder: this object takes its local and remote ends, its
  // received bytes and its route, then raises DataArrival and the close the holder saw. The
  // holder is released on return.
  void TakeWaitingConnection(int32_t requestID, int32_t protocolBefore);
  // The local end of `requestID` into LocalIP and the bound port; one that cannot be read
  // closes and unregisters the connection, forgets the handle and raises.
  void TakeAcceptedLocalAddress(int32_t requestID, int32_t protocolBefore);
  // Moves what `holder` received into the receive buffer, unchanged.
  void TakeHolderBytes(CSocketMaster& holder);
  // DataArrival for a non-empty receive buffer, then sckClosing and CloseSck when the peer
  // had closed and the handler left the connection held and connected.
  void AnnounceTakenConnection(int32_t requestID, bool peerClosed);

  // ---- Fields, in declared order --------------------------------------------------------

  int32_t m_SocketHandle = plat::INVALID_SOCKET;  // -1: none
  int32_t m_State = sckClosed;
  std::string m_Tag;
  // WndProc calls under way that hold the object alive (a handler's calls need not).
  int32_t m_heldByWndProc = 0;
  mutable std::string m_RemoteHost;  // see RemoteHost(): written by LookUpSender when due
  int32_t m_RemotePort = 0;
  std::string m_RemoteHostIP;
  // The datagram sender whose reverse lookup is due (m_senderLookupDue), and whose dotted text
  // RemoteHostIP holds (m_senderIPKnown: nothing else wrote RemoteHostIP since).
  uint32_t m_senderAddress = 0;
  mutable bool m_senderLookupDue = false;
  bool m_senderIPKnown = false;
  // The address of the dotted RemoteHost text m_sendHostText that the last datagram went to:
  // parsing it again for every datagram sent to the same text gives the same address.
  std::string m_sendHostText;
  uint32_t m_sendHostAddress = 0;
  int32_t m_LocalPort = 0;       // asked for, or bound by BindInternal
  int32_t m_boundLocalPort = 0;  // assigned by the library (bind to 0, accepted); 0 = none
  std::string m_LocalIP;
  int32_t m_Protocol = sckTCPProtocol;
  // Lookup buffer: a fixed 1024-byte block; both 0 when none.
  plat::HGLOBAL m_lookupBufferHandle = 0;
  char* m_lookupBufferAddress = nullptr;
  int32_t m_sendChunkSize = 0;  // most bytes per send call
  int32_t m_recvChunkSize = 0;  // bytes per recv call, as the handle's receive buffer began
  // Bytes the next stream recv call asks for: the chunk, or more while reads keep filling it
  // (see RecvDataToBuffer); never above the library's receive buffer as it was last read.
  int32_t m_recvReadSize = 0;
  int32_t m_lastReadSize = 0;   // bytes the last stream read brought
  bool m_lastReadFull = false;  // and whether they were all it asked for
  SendQueue m_sendBuffer;       // bytes accepted by SendData not yet taken by the library
  ByteQueue m_recvBuffer{ByteQueue::Storage::Lends};  // stream bytes received, not yet taken
  int32_t m_recvHighWater = kDefaultRecvHighWater;    // see RecvHighWater
  bool m_recvHeld = false;      // a read notification found the buffer at the mark
  bool m_acceptHolder = false;  // holds an accepted connection waiting in the accept collection
  // Running lookups: "R" + request handle -> destination (0 Connect, 1 Bind_Connect).
  KeyedCollection<int32_t> m_pendingResolutions;
  uint32_t m_bindAddress = 0;  // local address for the bind-first connect (network order)

  // Our own: the event sink (not owned).
  SocketEvents* m_sink = nullptr;
  // Datagrams this object has removed from the library (non-peek datagram reads and
  // DiscardDatagram). The FD_READ branch compares it across DataArrival to know whether the
  // announced datagram is still pending.
  uint64_t m_datagramsRemoved = 0;
  // The datagram DataArrival is announcing: its size, the handle, and m_datagramsRemoved when
  // it was announced (m_announcedHandle is INVALID_SOCKET outside the event, and after a
  // failed receive call).
  int32_t m_announcedSize = 0;
  int32_t m_announcedHandle = plat::INVALID_SOCKET;
  uint64_t m_announcedAt = 0;
  // The handle whose sending direction ShutdownSend asked to end and whether that is done.
  // Tied to the handle (handles are never reused), so CloseSck and Accept need not reset it.
  int32_t m_sendShutdownHandle = plat::INVALID_SOCKET;
  bool m_sendShutdownDone = false;
};

}  // namespace vigil
