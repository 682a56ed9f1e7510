// CSocketMaster: the asynchronous socket object. One object owns at most one socket handle of
// the network library, TCP (a stream) or UDP (datagrams), its send and receive buffers, its
// 1024-byte lookup buffer and its pending asynchronous lookups. It never waits for the
// network: once it has a handle it registers it with the socket services (modSocketMaster),
// whose routing hands each readiness notification to WndProc -> PostSocket; the object then
// updates its state and buffers and raises its events synchronously through SocketEvents.
// Only the immediate host-name lookups (Bind, GetLocalIP, LocalHostName, datagram reads and
// accepted connections' reverse lookups) block. It does not own its event sink.
//
// Objects are always held by std::shared_ptr (Create). The services' tables hold weak
// references; the router keeps an object alive for the duration of one WndProc call, so a
// handler may drop the last reference to the object that raised the event. Every member that
// continues after raising an event re-reads the object's state (and handle) first.
//
// Failures inside a call are thrown as ErrorReport. Failures found while handling a
// notification or finishing work a call started go through the error event report
// (State := sckError, the Error event, and a notice when the handler clears CancelDisplay).
//
// Implementation files, one group each:
//   CSocketMaster.cpp          core: creation, destruction, properties, SocketExists,
//                              ProcessOptions, DestroySocket, CloseSck, BytesAvailable,
//                              WndProc, PostSocket (frame and dispatch), error event report
//   CSocketMaster_bind.cpp     Bind, BindInternal, AddressFromText, GetLocalHostName,
//                              GetLocalIP, QueryLocalPort, LocalHostName
//   CSocketMaster_send.cpp     SendData, FlushSendBuffer, SendBufferedData,
//                              SendBufferedDataUDP, on_fd_write
//   CSocketMaster_recv.cpp     GetData, PeekData, RecvData, RecvBytes, RecvDataToBuffer,
//                              DiscardDatagram, DecodeRemoteAddress, on_fd_read
//   CSocketMaster_connect.cpp  Connect, Bind_Connect, ConnectToIP (both forms),
//                              on_fd_connect, on_fd_close
//   CSocketMaster_resolve.cpp  ResolveIfHostname, PostLookupResult, CancelPendingResolutions,
//                              AllocateLookupBuffer, FreeLookupBuffer
//   CSocketMaster_listen.cpp   Listen, Accept, QueryRemoteInfo, on_fd_accept
//   CSocketMaster_shutdown.cpp ShutdownSend, FinishSendShutdown (the half-close)
// (StartHostLookup is a service: socket_services/modSocketMaster.)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/winsock.h"
#include "socket/ByteQueue.h"
#include "socket/SendQueue.h"
#include "socket/SocketEvents.h"
#include "socket/Variant.h"
#include "socket_services/KeyedCollection.h"
#include "socket_services/NetErrors.h"
#include "socket_services/SocketEndpoint.h"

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

// Protocols (Protocol). Handle creation and ProcessOptions treat every value but 0 as UDP;
// Connect treats every value but 1 as TCP. Other values are stored unchecked.
enum ProtocolConstants : int32_t {
  sckTCPProtocol = 0,
  sckUDPProtocol = 1,
};

class CSocketMaster final : public SocketEndpoint,
                            public std::enable_shared_from_this<CSocketMaster> {
  struct Passkey {
    explicit Passkey() = default;
  };
  // Tests reach the private routines (SocketExists, PostSocket, the fields) through this;
  // it is defined by the tests only.
  friend struct CSocketMasterTestAccess;

 public:
  // ---- Creation and destruction ---------------------------------------------------------

  // A new object: SocketHandle -1, State sckClosed, Protocol 0, ports 0, texts empty, empty
  // pending resolutions. Starts the network library through InitiateProcesses (the first
  // living object starts it) and installs the accept-holder factory of the services. Its
  // ErrorReport (source "modSocketMaster.InitiateProcesses") makes the creation fail.
  static std::shared_ptr<CSocketMaster> Create(SocketEvents* sink = nullptr);

  // Use Create. (Public only so that std::make_shared can reach it.)
  CSocketMaster(Passkey, SocketEvents* sink);

  // Destruction: CancelPendingResolutions; DestroySocket unless the object is an
  // accepted-connection holder (whose handle belongs to the accepting object or has been
  // closed by the services); FinalizeProcesses (the last object stops the library). Error
  // reports of these steps cannot leave a destructor: they are dropped.
  ~CSocketMaster() override;

  CSocketMaster(const CSocketMaster&) = delete;
  CSocketMaster& operator=(const CSocketMaster&) = delete;

  // The owner's event sink (not owned; may be null: events then go nowhere).
  void SetEventSink(SocketEvents* sink) { m_sink = sink; }
  SocketEvents* EventSink() const { return m_sink; }

  // ---- Notification entry ---------------------------------------------------------------

  // Called by the services' routing only. 2048: PostLookupResult(wParam, HiWord(lParam)).
  // 2049: PostSocket(LoWord(lParam), HiWord(lParam)); wParam is not looked at (the object
  // handles its own socket). Anything else: nothing. ErrorReports thrown by the branches
  // leave here and are dropped by the router.
  void WndProc(int32_t hwnd, int32_t uMsg, int32_t wParam, int32_t lParam) override;

  // ---- Properties -----------------------------------------------------------------------

  int32_t RemotePort() const { return m_RemotePort; }
  // 40020 "CSocketMaster.RemotePort" if Protocol is 0 and State is not sckClosed; else 40014
  // (out-of-range text) when lngPort < 0 or > 65535; else stored. A refused write changes
  // nothing. A UDP object takes a new value in every state.
  void RemotePort(int32_t lngPort);

  const std::string& RemoteHost() const { return m_RemoteHost; }
  // 40020 "CSocketMaster.RemoteHost" if Protocol is 0 and State is not sckClosed; else
  // stored unchanged (the text is not examined).
  void RemoteHost(const std::string& strHost);

  // Dotted address of the peer as the library reported it; read only.
  const std::string& RemoteHostIP() const { return m_RemoteHostIP; }

  // The bound local port when it is not 0, else the LocalPort field.
  int32_t LocalPort() const { return m_boundLocalPort != 0 ? m_boundLocalPort : m_LocalPort; }
  // 40020 "CSocketMaster.LocalPort" if State is not sckClosed; else 40014 when lngPort < 0 or
  // > 65535; else stored.
  void LocalPort(int32_t lngPort);

  int32_t State() const { return m_State; }

  // The local machine's name, asked of the library at every read (GetLocalHostName; its
  // ErrorReport passes to the reader).
  std::string LocalHostName() const;

  // Dotted local address the handle was bound to.
  const std::string& LocalIP() const { return m_LocalIP; }

  // TCP (Protocol 0): the length of the receive buffer; otherwise BytesAvailable().
  int32_t BytesReceived() const;

  // The bytes SendData has accepted that the library has not taken yet (the send buffer's
  // length): what is still unsent.
  int32_t BytesUnsent() const { return static_cast<int32_t>(m_sendBuffer.Size()); }

  // Read-side flow control of a stream object: while its receive buffer holds at least this
  // many bytes, a read notification takes nothing from the library, so the data waits in the
  // kernel and TCP's own window holds the sender back. Reading resumes (a read notification is
  // posted again) once the application has taken the buffer below the mark, or the mark is
  // raised above it. One read can pass the mark by up to the receive chunk size. 0 takes
  // nothing at all: an application holds a connection back that way. Default
  // kDefaultRecvHighWater; kept across CloseSck. Settable in every state; below 0 -> 40014
  // "CSocketMaster.RecvHighWater" (out-of-range text), nothing changes.
  static constexpr int32_t kDefaultRecvHighWater = 1 << 20;
  int32_t RecvHighWater() const { return m_recvHighWater; }
  void RecvHighWater(int32_t bytes);

  int32_t SocketHandle() const { return m_SocketHandle; }

  const std::string& Tag() const { return m_Tag; }
  // Stored in every state.
  void Tag(const std::string& strTag) { m_Tag = strTag; }

  int32_t Protocol() const { return m_Protocol; }
  // 40020 "CSocketMaster.Protocol" if State is not sckClosed; else stored without a range
  // check.
  void Protocol(int32_t enmProtocol);

  // ---- Methods --------------------------------------------------------------------------

  // Without a handle: returns at once, nothing changes (the state included). Otherwise:
  // sckClosing; CancelPendingResolutions; DestroySocket (its ErrorReport ends CloseSck there,
  // state sckError); then bound local port 0, RemoteHostIP empty, both buffers and both chunk
  // sizes cleared; sckClosed. Raises no event. RemoteHost, RemotePort, LocalPort, LocalIP,
  // Protocol, Tag and the accept-holder flag keep their values.
  void CloseSck();

  // Connects (TCP) or binds for datagrams (UDP). 40020 "CSocketMaster.Connect" unless
  // sckClosed. A given remoteHost is stored as text. A given remotePort must read as a number
  // (else 40018) and round (halves to even) to 1..65535 (else 40014), then is stored; a stored
  // RemoteHost stays when the port is refused. Then SocketExists (false: return). UDP: binds
  // (BindInternal with both omitted) and sets sckOpen. Other protocols: ResolveIfHostname
  // (RemoteHost, 0); a dotted address connects at once with ConnectToIP, a name waits for the
  // lookup (sckResolvingHost). Reports of SocketExists, BindInternal, ResolveIfHostname and
  // ConnectToIP pass through.
  void Connect(const Variant& remoteHost = Variant::Omitted(),
               const Variant& remotePort = Variant::Omitted());

  // 40020 "CSocketMaster.Bind" unless sckClosed; then BindInternal(localPort, localIP) (its
  // reports pass through) and sckOpen when it returns true.
  void Bind(const Variant& localPort = Variant::Omitted(),
            const Variant& localIP = Variant::Omitted());

  // Converts `data` to bytes by its type code (2, 3, 4, 5, 6, 7 by their little-endian
  // layout, 8 through the code page, 11 as 00 00 / FF FF, 17, 8209; anything else 40018
  // "CSocketMaster.SendData"), appends them to the send buffer and, when it was empty, flushes.
  // UDP first makes sure of a bound handle (SocketExists, BindInternal; sckOpen) and sends the
  // whole buffer as one datagram to RemoteHost:RemotePort (reports 10047 / 40014 from
  // SendBufferedDataUDP). TCP not sckConnected: the Error event with Number 0 and the
  // wrong-state text, CancelDisplay false and unread, no notice, nothing buffered, returns
  // normally. An empty text or byte array appends nothing and returns (after the UDP binding).
  void SendData(const Variant& data);

  // Delivers pending data into `data` and removes it. `data` by reference: unless empty (0)
  // its own code decides the type (a text holding "" counts as text); else `varType` (by
  // reference; omitted -> 8209), and the code used is stored back into `varType`. `maxLen` (by
  // reference) limits texts and byte arrays; a value that is not numeric is replaced by the
  // pending count, stored back. Reports: 40006 "CSocketMaster.GetData" for a UDP object not
  // sckOpen or a TCP object neither sckConnected nor accept holder; 40014 for a numeric
  // maxLen below 0; and what RecvData raises. A UDP object with nothing pending returns at
  // once, leaving all three arguments untouched.
  void GetData(Variant& data, Variant& varType, Variant& maxLen);
  // Value forms for callers that do not want varType/maxLen written back.
  void GetData(Variant& data, const Variant& varType = Variant::Omitted(),
               const Variant& maxLen = Variant::Omitted()) {
    Variant t = varType, m = maxLen;
    GetData(data, t, m);
  }

  // As GetData but removes nothing (a datagram is read with MSG_PEEK). 40006
  // "CSocketMaster.PeekData" for a TCP object not sckConnected (the accept-holder flag does
  // not help here) or a UDP object not sckOpen.
  void PeekData(Variant& data, Variant& varType, Variant& maxLen);
  void PeekData(Variant& data, const Variant& varType = Variant::Omitted(),
                const Variant& maxLen = Variant::Omitted()) {
    Variant t = varType, m = maxLen;
    PeekData(data, t, m);
  }

  // 40020 "CSocketMaster.Listen" unless sckClosed or sckOpen; SocketExists (false: return);
  // BindInternal with both omitted (keeps an existing binding); listen with backlog 5 (its
  // failure: ErrorReport(last error, "CSocketMaster.Listen"), state unchanged); sckListening.
  void Listen();

  // Takes over the accepted connection `requestID` (not changed; the by-reference argument of
  // the control maps onto this value). 40020 "CSocketMaster.Accept" unless sckClosed. Then
  // SocketHandle := requestID, Protocol := 0, ProcessOptions, and:
  //  - not held by the services (path A, how a holder is made): 40006 when the handle is
  //    registered by another object; otherwise accept-holder flag, sckConnected, registered
  //    without a selection.
  //  - held (path B): takes the holder out of the accept collection, reads the local end
  //    (getsockname; failure -> ErrorReport "CSocketMaster.Accept"), the peer
  //    (QueryRemoteInfo), sckConnected, moves the holder's received bytes into this object's
  //    receive buffer, reroutes the handle to this object, raises DataArrival(length) when
  //    the buffer is not empty and, when the holder had seen the peer close, sckClosing and
  //    CloseSck; then releases the holder (which leaves the handle open).
  // Interpretations: refused with 40006 (or when ProcessOptions fails), the object forgets the
  // handle (SocketHandle -1, chunk sizes 0, Protocol as before the call) without closing or
  // deregistering it. When getsockname fails in path B,
  // the connection is closed (closesocket, DeregisterSocket), the object forgets the handle
  // and the report is thrown; no notification can reach the released holder.
  void Accept(int32_t requestID);

  // Like Connect, but the handle is first bound to localIP (port chosen by the library) and
  // Protocol is not looked at. Steps 1-3 of Connect with the same reports (source
  // "CSocketMaster.Connect"); SocketExists; bind address := AddressFromText(localIP as text)
  // (its error code ignored; 1 when unconvertible); ResolveIfHostname(RemoteHost, 1);
  // LocalIP := localIP as text (an omitted localIP is stored as ""); a dotted remote address
  // connects at once with the bind-first ConnectToIP.
  void Bind_Connect(const Variant& localIP = Variant::Omitted(),
                    const Variant& remoteHost = Variant::Omitted(),
                    const Variant& remotePort = Variant::Omitted());

  // Half-close of a stream connection (our own member): ends the sending direction once
  // every byte SendData has accepted has gone to the network library. The peer then reads
  // the end of the stream; this object goes on receiving (DataArrival, and the CloseSck
  // event when the peer closes too) and stays sckConnected. 40006 "CSocketMaster.ShutdownSend"
  // for a UDP object or a stream neither sckConnected nor sckClosing. With the send buffer
  // empty the library's shutdown runs at once (its failure: ErrorReport(last error,
  // "CSocketMaster.ShutdownSend"), nothing changes). Otherwise it runs when the sender has
  // emptied the buffer, right after that run's SendComplete (so bytes a SendComplete handler
  // sends go first); its failure then is sckError and the Error event (source
  // "CSocketMaster.ShutdownSend", CancelDisplay true, never a notice). Calling it again, or
  // while it waits, does nothing more. A SendData after the half-close fails in the sender
  // with 10058 "Cannot send after socket shutdown." (the Error event). CloseSck and a new
  // connection forget it.
  void ShutdownSend();

  // ---- Diagnostics (read only, for tests) -----------------------------------------------

  // Keys of the pending resolutions ("R" + request handle), in order of addition.
  std::vector<std::string> PendingResolutionKeys() const { return m_pendingResolutions.Keys(); }
  // The lookup buffer's address; null while the object holds none.
  char* LookupBufferAddress() const { return m_lookupBufferAddress; }

 private:
  // ---- Core (CSocketMaster.cpp) ---------------------------------------------------------

  // Makes sure a handle exists. With one: true. Else creates one of the protocol (TCP for 0,
  // UDP otherwise); refused -> sckError, error event report "CSocketMaster.SocketExists",
  // false. Then SocketHandle := handle, ProcessOptions, RegisterSocket(handle, this, true) ->
  // true. ErrorReports of ProcessOptions and RegisterSocket pass to the caller with the new
  // handle kept in SocketHandle (CloseSck closes it).
  bool SocketExists();

  // TCP: receive chunk size := SO_RCVBUF, send chunk size := SO_SNDBUF. Other protocols:
  // SO_BROADCAST := 1 (result ignored), both chunk sizes := SO_MAX_MSG_SIZE. A failing
  // getsockopt: ErrorReport(last error, "CSocketMaster.ProcessOptions"), rest skipped.
  void ProcessOptions();

  // Without a handle nothing. closesocket; failure -> sckError and ErrorReport(last error,
  // "CSocketMaster.DestroySocket"), the handle kept and still registered. Then
  // DeregisterSocket(handle), SocketHandle := -1.
  void DestroySocket();

  // One readiness notification. errorCode != 0: sckError, error event report
  // "CSocketMaster.PostSocket", nothing else (whatever the event). Else dispatch: 1 on_fd_read,
  // 2 on_fd_write, 8 on_fd_accept, 16 on_fd_connect, 32 on_fd_close, others nothing. Each
  // branch checks the state it needs itself; ErrorReports of branches pass up to WndProc.
  void PostSocket(int32_t eventCode, int32_t errorCode);

  // ioctlsocket FIONREAD on the handle: bytes waiting (stream) or the size of the next
  // datagram; 0 when the call fails.
  int32_t BytesAvailable() const;

  // The error event report of a library code (State already sckError by the caller): the
  // Error event with the code as 16 bits, its description and `source`, CancelDisplay true;
  // a notice of that description when the handler clears CancelDisplay. Raises nothing.
  void ErrorEventReport(int32_t code, const std::string& source);

  // The Error event in general: number, description and `source` as given, sCode 0, HelpFile
  // "", HelpContext 0, CancelDisplay = cancelDisplay; a notice (description, source as title)
  // only when `noticeAllowed` and the handler left CancelDisplay false. Does not touch State.
  void RaiseErrorEvent(int16_t number, const std::string& description, const std::string& source,
                       bool cancelDisplay, bool noticeAllowed);

  // The sink or a sink that ignores everything.
  SocketEvents& Events() {
    static SocketEvents none;
    return m_sink != nullptr ? *m_sink : none;
  }

  // Creates an accepted-connection holder for the services: a new object whose Accept takes
  // the handle over (path A).
  static std::shared_ptr<SocketEndpoint> MakeAcceptHolder(int32_t socketHandle) {
    std::shared_ptr<CSocketMaster> holder = Create();
    holder->Accept(socketHandle);
    return holder;
  }

  // ---- Binding and local addresses (CSocketMaster_bind.cpp) -----------------------------

  // In sckOpen: true at once (arguments not looked at). Port: omitted -> the LocalPort field;
  // numeric -> 40014 "CSocketMaster.BindInternal" if below 0 or above 65535 (compared before
  // rounding), else rounded halves-to-even; anything else -> 40018. Address text: omitted or
  // "" -> GetLocalIP() (never the wildcard), else localIP as text; AddressFromText error ->
  // 40014 "Invalid argument" (no handle created yet). SocketExists (false: return false).
  // bind (failure: ErrorReport(last error, "CSocketMaster.BindInternal"), the handle stays
  // created and registered). LocalIP := the dotted text. Port != 0: LocalPort := port. Port 0:
  // bound local port := QueryLocalPort (-1: ErrorReport(last error, ...BindInternal)).
  // Changes no state itself.
  bool BindInternal(const Variant& localPort = Variant::Omitted(),
                    const Variant& localIP = Variant::Omitted());

  // Text to a network-order address. "" -> (1, dotted "", error 10047). A dotted address
  // (inet_addr != INADDR_NONE) -> that address, dotted := text as given, error 0. Otherwise
  // gethostbyname: none -> (1, "", last error); else its first address and its dotted text.
  // "255.255.255.255" is looked up as a name.
  uint32_t AddressFromText(const std::string& text, std::string& dottedText, int32_t& errorCode);

  // gethostname (256 bytes); failure -> ErrorReport(last error,
  // "CSocketMaster.GetLocalHostName").
  std::string GetLocalHostName() const;

  // The dotted text of the first address of the local name; no host entry ->
  // ErrorReport(last error, "CSocketMaster.GetLocalIP").
  std::string GetLocalIP() const;

  // getsockname port of `handle` as 0..65535, or -1 on failure.
  int32_t QueryLocalPort(int32_t handle) const;

  // ---- Sending (CSocketMaster_send.cpp) -------------------------------------------------

  // SendBufferedDataUDP when Protocol is 1, SendBufferedData otherwise. `pending` (null for
  // none): bytes that follow the send buffer's contents, which the senders take straight from
  // the caller's memory (SendData passes its value's bytes when the buffer is empty).
  void FlushSendBuffer(const uint8_t* pending, std::size_t pendingLength);

  // The stream sender: pieces of at most the send chunk size until the buffer is empty or a
  // send fails. 10035: SendProgress(sent in this run, remaining) if anything went out, the rest
  // waits for FD_WRITE. Other errors: sckError, Error (source "CSocketMaster.SendBufferedData",
  // CancelDisplay true, never a notice), bytes kept. Emptying the buffer: SendProgress(run
  // total, 0) then SendComplete, after the buffer was emptied and the counter reset (a
  // handler's SendData starts a new run at once). Re-reads state/handle after each event.
  // With `pending` (send buffer empty) the pieces come straight from it; what the library does
  // not take is moved into the send buffer before any event is raised.
  void SendBufferedData(const uint8_t* pending = nullptr, std::size_t pendingLength = 0);

  // The datagram sender: resolves RemoteHost with AddressFromText (10047 -> ErrorReport 10047
  // "CSocketMaster.SendBufferedDataUDP"; other errors -> 40014 "Invalid argument"; the send
  // buffer is emptied either way), takes and empties the whole buffer, one sendto to
  // RemoteHost:RemotePort. Failure: full error event report "CSocketMaster.SendBufferedDataUDP"
  // (sckError, data dropped). Success raises nothing. `pending`: as for FlushSendBuffer.
  void SendBufferedDataUDP(const uint8_t* pending = nullptr, std::size_t pendingLength = 0);

  // FD_WRITE: in sckConnected, and (deliberately, so accepted bytes are not lost) in
  // sckClosing on a stream whose peer has closed its side; only when the send buffer is not
  // empty: FlushSendBuffer.
  void on_fd_write();

  // ---- Receiving (CSocketMaster_recv.cpp) -----------------------------------------------

  // The common body of GetData (peek false) and PeekData (peek true), after their checks.
  // pending := receive buffer length (TCP) or BytesAvailable (UDP). Type: data's own code
  // unless empty, else varType, else 8209; stored into varType. Texts/byte arrays: maxLen
  // omitted and nothing pending -> data empty, 0; maxLen given and (nothing pending or maxLen
  // 0) -> data empty, and a datagram object discards the datagram and throws 10040 "Message
  // too long." "CSocketMaster.RecvData"; else n = min(pending, maxLen). Fixed types (11, 17, 6,
  // 7, 5, 2, 3, 4): nothing pending enough -> 0, data untouched; else exactly their size.
  // Other codes: 40018 "CSocketMaster.RecvData", nothing read. A datagram read error (10040
  // for a longer datagram included) is thrown after `data` has been set. Returns the bytes
  // delivered ("Setting data to empty": "" when typed as text, else an empty byte array).
  int32_t RecvData(Variant& data, bool peek, Variant& varType, Variant& maxLen);

  // n bytes. TCP: the front of the receive buffer (removed unless peek); `error` untouched.
  // UDP: recvfrom of n bytes (MSG_PEEK when peek) into a zeroed block; failure -> error := last
  // error; the whole zero-padded block is returned either way; then DecodeRemoteAddress of the
  // sender into RemotePort, RemoteHostIP, RemoteHost. A removal (no peek) counts in
  // m_datagramsRemoved.
  std::vector<uint8_t> RecvBytes(int32_t n, bool peek, int32_t& error);

  // One recv of at most the receive chunk size into the receive buffer. Failure -> sckError,
  // ErrorReport(last error, "CSocketMaster.RecvDataToBuffer"). Returns the bytes read; 0 when
  // the peer closed. Deliberately, 10035 (a read notification gone stale finds nothing) is no
  // failure: 0 is returned and the connection stays as it was.
  int32_t RecvDataToBuffer();

  // recv of one byte, result and error ignored: removes the next pending datagram whole.
  // Counts in m_datagramsRemoved when it removed one.
  void DiscardDatagram();

  // port := ntohs(sin_port) as 0..65535; ip := inet_ntoa text; gethostbyaddr: host := its
  // official name, or the object's RemoteHost := "" when there is no entry (blocks). Callers
  // pass m_RemotePort, m_RemoteHostIP, m_RemoteHost.
  void DecodeRemoteAddress(const plat::SOCKADDR_IN& address, int32_t& port, std::string& ip,
                           std::string& host);

  // FD_READ. TCP: only sckConnected; with the receive buffer at RecvHighWater or above,
  // nothing is read and the object notes that reading is held back (the notification stays
  // disabled until ResumeReading); else RecvDataToBuffer; > 0 -> DataArrival(receive buffer
  // length). UDP: only sckOpen; count := BytesAvailable; > 0 -> DataArrival(count). Then the
  // announced datagram is discarded only if it is still pending: when no datagram was removed
  // during the handler (m_datagramsRemoved unchanged) and the object still holds the same
  // handle in sckOpen. (A handler that read the datagram does not cost the next one.)
  void on_fd_read();

  // Reading was held back and the receive buffer is now below RecvHighWater: a receive call
  // of no bytes re-enables the read notification, which the library posts again while data
  // waits (no event is raised here).
  void ResumeReadingIfRoom();

  // ---- Outgoing connections (CSocketMaster_connect.cpp) ---------------------------------

  // Plain form. errorCode != 0 -> sckError, error event report "CSocketMaster.ConnectToIP".
  // BindInternal with both omitted (false: return). sckConnecting. connect to address:
  // RemotePort. Immediate success or 10035: return (FD_CONNECT finishes). 10049 ->
  // ErrorReport 10049 "CSocketMaster.ConnectToIP", state stays sckConnecting. Other errors ->
  // sckError, error event report "CSocketMaster.ConnectToIP".
  void ConnectToIP(uint32_t address, int32_t errorCode);

  // Bind-first form: errorCode as above; sckConnecting; bind to bindAddress port 0 (result not
  // looked at); connect; outcome as the plain form. LocalPort, bound port, LocalIP unchanged.
  void ConnectToIP(uint32_t bindAddress, uint32_t address, int32_t errorCode);

  // The connect that both forms end with, and its outcome as the plain form gives it.
  void StartConnect(uint32_t address);

  // FD_CONNECT: only in sckConnecting. getpeername -> RemotePort, RemoteHostIP (RemoteHost
  // keeps the connected-to text; no reverse lookup); sckConnected; Connect event.
  void on_fd_connect();

  // FD_CLOSE: only in sckConnected. sckClosing; CloseSck event. The handle stays open.
  void on_fd_close();

  // ---- Asynchronous host resolution (CSocketMaster_resolve.cpp) -------------------------

  // A dotted address: returned at once, nothing changes. Otherwise sckResolvingHost,
  // AllocateLookupBuffer (0 -> sckError, ErrorReport 7 "Out of memory"
  // "CSocketMaster.ResolveIfHostname"), StartHostLookup; request 0 -> FreeLookupBuffer,
  // sckError, error event report with the library's error "CSocketMaster.ResolveIfHostname";
  // else pending resolutions += ("R" + request, destination). Returns 1 in every lookup case.
  uint32_t ResolveIfHostname(const std::string& host, int32_t destination);

  // Lookup completion. Not sckResolvingHost: ignored. Takes and removes the pending entry and
  // the resolution route. errorCode != 0: FreeLookupBuffer, ConnectToIP(1, err) /
  // ConnectToIP(bind address, 1, err). 0: sckHostResolved, first address of the host entry in
  // the lookup buffer, FreeLookupBuffer, ConnectToIP(address, 0) / bind-first form. A host
  // entry with an empty address list is treated as a failed lookup with 11004.
  void PostLookupResult(int32_t requestHandle, int32_t errorCode);

  // For each pending resolution in order of addition: WSACancelAsyncRequest (result ignored)
  // and RemoveResolutionRoute. Then FreeLookupBuffer. The entries stay in the collection.
  void CancelPendingResolutions();

  // A fixed 1024-byte block (GlobalAlloc, GlobalLock, GlobalUnlock); records handle and
  // address and returns the address; 0 (releasing what was had) when none.
  char* AllocateLookupBuffer();

  // Releases the block if there is one; both fields 0. Safe to call any number of times.
  void FreeLookupBuffer();

  // ---- Half-close (CSocketMaster_shutdown.cpp) -------------------------------------------

  // Called by the stream sender once a run has emptied the send buffer: the half-close that
  // ShutdownSend left waiting for this handle, if any, now (see ShutdownSend).
  void FinishSendShutdown();

  // ---- Listening and accepting (CSocketMaster_listen.cpp) -------------------------------

  // getpeername of `handle` -> DecodeRemoteAddress into the outputs, true; failure -> 0, "",
  // "", false. Callers pass m_RemotePort, m_RemoteHostIP, m_RemoteHost.
  bool QueryRemoteInfo(int32_t handle, int32_t& port, std::string& ip, std::string& host);

  // FD_ACCEPT: only in sckListening. accept (INVALID_SOCKET: 10024, out of descriptors ->
  // the error event report with source "CSocketMaster.PostSocket", State kept sckListening,
  // return; any other -> ErrorReport(that error, "CSocketMaster.PostSocket"));
  // HoldAcceptedHandle; note RemotePort/RemoteHostIP/RemoteHost; QueryRemoteInfo into them; ConnectionRequest(new handle); if still sckListening restore
  // the noted values; if still held: closesocket, DeregisterSocket, DropAcceptHolder.
  void on_fd_accept();

  // ---- Fields, in declared order --------------------------------------------------------

  int32_t m_SocketHandle = plat::INVALID_SOCKET;  // -1: none
  int32_t m_State = sckClosed;
  std::string m_Tag;
  std::string m_RemoteHost;
  int32_t m_RemotePort = 0;
  std::string m_RemoteHostIP;
  int32_t m_LocalPort = 0;       // asked for, or bound by BindInternal
  int32_t m_boundLocalPort = 0;  // assigned by the library (bind to 0, accepted); 0 = none
  std::string m_LocalIP;
  int32_t m_Protocol = sckTCPProtocol;
  // Lookup buffer: a fixed 1024-byte block; both 0 when none.
  plat::HGLOBAL m_lookupBufferHandle = 0;
  char* m_lookupBufferAddress = nullptr;
  int32_t m_sendChunkSize = 0;   // most bytes per send call
  int32_t m_recvChunkSize = 0;   // most bytes per recv call
  SendQueue m_sendBuffer;        // bytes accepted by SendData not yet taken by the library
  ByteQueue m_recvBuffer;        // stream bytes received, not yet taken by the application
  int32_t m_recvHighWater = kDefaultRecvHighWater;  // see RecvHighWater
  bool m_recvHeld = false;       // a read notification found the buffer at the mark
  bool m_acceptHolder = false;   // holds an accepted connection waiting in the accept collection
  // Running lookups: "R" + request handle -> destination (0 Connect, 1 Bind_Connect).
  KeyedCollection<int32_t> m_pendingResolutions;
  uint32_t m_bindAddress = 0;    // local address for the bind-first connect (network order)

  // Our own: the event sink (not owned).
  SocketEvents* m_sink = nullptr;
  // Datagrams this object has removed from the library (non-peek datagram reads and
  // DiscardDatagram). The FD_READ branch compares it across DataArrival to know whether the
  // announced datagram is still pending.
  uint64_t m_datagramsRemoved = 0;
  // The handle whose sending direction ShutdownSend asked to end and whether that is done.
  // Tied to the handle (handles are never reused), so CloseSck and Accept need not reset it.
  int32_t m_sendShutdownHandle = plat::INVALID_SOCKET;
  bool m_sendShutdownDone = false;
};

}  // namespace vigil
