// Socket: the control that holds one CSocketMaster. Pass-through of every member (the host's
// sink is the object's), the fixed size, the five stored settings and the description texts.
#include "vigil/socket/Socket.h"

#include <array>

namespace vigil {

namespace {

using Kind = Socket::MemberKind;

constexpr std::array<Socket::MemberInfo, 22> kMembers{{
    {"RemotePort", Kind::ReadWriteProperty,
     "Returns/Sets the port to be connected to on the remote computer"},
    {"RemoteHost", Kind::ReadWriteProperty,
     "Returns/Sets the name used to identify the remote computer"},
    {"RemoteHostIP", Kind::ReadOnlyProperty, "Returns the remote host IP address"},
    {"LocalPort", Kind::ReadWriteProperty, "Returns/Sets the port used on the local computer"},
    {"State", Kind::ReadOnlyProperty, "Returns the state of the socket connection"},
    {"LocalHostName", Kind::ReadOnlyProperty, "Returns the local machine name"},
    {"LocalIP", Kind::ReadOnlyProperty, "Returns the local machine IP address"},
    {"BytesReceived", Kind::ReadOnlyProperty,
     "Returns the number of bytes received on this connection"},
    {"SocketHandle", Kind::ReadOnlyProperty, "Returns the socket handle"},
    {"Tag", Kind::ReadWriteProperty,
     "Returns or sets an expression that stores any extra data needed for your program"},
    {"Protocol", Kind::ReadWriteProperty, "Returns/Sets the socket protocol"},
    {"BytesUnsent", Kind::ReadOnlyProperty,
     "Returns the number of bytes accepted for sending that are not yet sent"},
    {"RecvHighWater", Kind::ReadWriteProperty,
     "Returns/Sets the number of received bytes waiting at which reading pauses"},
    {"Accept", Kind::Method, "Accept an incoming connection request"},
    {"Bind", Kind::Method, "Binds socket to specific port and adapter"},
    {"CloseSck", Kind::Method, "Close current connection"},
    {"Connect", Kind::Method, "Connect to the remote computer"},
    {"GetData", Kind::Method, "Retrieve data sent by the remote computer"},
    {"Listen", Kind::Method, "Listen for incoming connection requests"},
    {"PeekData", Kind::Method, "Look at incoming data without removing it from the buffer"},
    {"SendData", Kind::Method, "Send data to remote computer"},
    {"ShutdownSend", Kind::Method,
     "Close the sending side of the connection once all data is sent; receiving goes on"},
}};

// Description finds a row here by name, not by number. A null description is kept as null in what
// Events() gives, so a caller there can tell "no text" from an empty text; Description turns it
// into "".
constexpr std::array<Socket::EventInfo, 7> kEvents{{
    {1, "CloseSck", nullptr},
    {2, "Connect", nullptr},
    {3, "ConnectionRequest", "Occurs when a remote client is attempting to connect"},
    {4, "DataArrival", "Occurs when data has been received from the remote computer"},
    {5, "Error", "Error occurred"},
    {6, "SendComplete", "Occurs after a send operation has completed"},
    {7, "SendProgress", "Occurs during process of sending data"},
}};

// Names and defaults of the stored settings, in the order they are read and written.
const char* const kLocalPortName = "LocalPort";
const char* const kProtocolName = "Protocol";
const char* const kRemoteHostName = "RemoteHost";
const char* const kRemotePortName = "RemotePort";
const char* const kTagName = "Tag";

}  // namespace

// ---- Creation and destruction -----------------------------------------------------------

Socket::Socket(SocketEvents* host) : m_host(host), cmSocket(CSocketMaster::Create(host)) {}

// Delegating first matters when a stored value is refused: once Socket(host) has finished, the
// object counts as constructed, so a report leaving ReadProperties still runs ~Socket, which
// detaches the relay and releases cmSocket. The host's sink is already set while the settings are
// read.
Socket::Socket(SocketEvents* host, const PropertyStore& stored) : Socket(host) {
  ReadProperties(stored);
}

Socket::~Socket() {
  // The router may still hold the object for the event that is running now (a host that
  // destroys the control from one of its handlers): from here on its events go nowhere.
  cmSocket->SetEventSink(nullptr);
  // This drops only the control's own reference. A running Accept, Bind, Connect, Listen or
  // SendData holds another, so the object can outlive m_relay, which ends with the control; that
  // is why the sink is cleared first, while the pointer is still at hand.
  cmSocket.reset();
}

// ---- Properties -------------------------------------------------------------------------

int32_t Socket::RemotePort() const { return cmSocket->RemotePort(); }
void Socket::RemotePort(int32_t lngPort) { cmSocket->RemotePort(lngPort); }
const std::string& Socket::RemoteHost() const { return cmSocket->RemoteHost(); }
void Socket::RemoteHost(const std::string& strHost) { cmSocket->RemoteHost(strHost); }
const std::string& Socket::RemoteHostIP() const { return cmSocket->RemoteHostIP(); }
int32_t Socket::LocalPort() const { return cmSocket->LocalPort(); }
void Socket::LocalPort(int32_t lngPort) { cmSocket->LocalPort(lngPort); }
int32_t Socket::State() const { return cmSocket->State(); }
std::string Socket::LocalHostName() const { return cmSocket->LocalHostName(); }
std::string Socket::LocalIP() const { return cmSocket->LocalIP(); }
int32_t Socket::BytesReceived() const { return cmSocket->BytesReceived(); }
int32_t Socket::SocketHandle() const { return cmSocket->SocketHandle(); }
std::string Socket::Tag() const { return cmSocket->Tag(); }
void Socket::Tag(const std::string& strTag) { cmSocket->Tag(strTag); }
int32_t Socket::Protocol() const { return cmSocket->Protocol(); }
void Socket::Protocol(int32_t enmProtocol) { cmSocket->Protocol(enmProtocol); }
int32_t Socket::BytesUnsent() const { return cmSocket->BytesUnsent(); }
int32_t Socket::RecvHighWater() const { return cmSocket->RecvHighWater(); }
void Socket::RecvHighWater(int32_t bytes) { cmSocket->RecvHighWater(bytes); }

// ---- Methods ----------------------------------------------------------------------------

// The members that may raise events before they return hold the object for the length of
// the call: a host handler may destroy the control (and so release cmSocket) meanwhile, and
// the object goes on with its own work after the event.
void Socket::Accept(int32_t& requestID) {
  const std::shared_ptr<CSocketMaster> held = cmSocket;
  held->Accept(requestID);
}
void Socket::Bind(const Variant& localPort, const Variant& localIp) {
  const std::shared_ptr<CSocketMaster> held = cmSocket;
  held->Bind(localPort, localIp);
}
void Socket::CloseSck() { cmSocket->CloseSck(); }
void Socket::Connect(const Variant& remoteHost, const Variant& remotePort) {
  const std::shared_ptr<CSocketMaster> held = cmSocket;
  held->Connect(remoteHost, remotePort);
}
void Socket::GetData(Variant& data, Variant& varType, Variant& maxLen) {
  cmSocket->GetData(data, varType, maxLen);
}
void Socket::GetData(Variant& data, const Variant& varType, const Variant& maxLen) {
  cmSocket->GetData(data, varType, maxLen);
}
void Socket::Listen() {
  const std::shared_ptr<CSocketMaster> held = cmSocket;
  held->Listen();
}
void Socket::PeekData(Variant& data, Variant& varType, Variant& maxLen) {
  cmSocket->PeekData(data, varType, maxLen);
}
void Socket::PeekData(Variant& data, const Variant& varType, const Variant& maxLen) {
  cmSocket->PeekData(data, varType, maxLen);
}
// (The object's SendData holds it itself whenever no notification of its own holds it.)
void Socket::SendData(const Variant& data) { cmSocket->SendData(data); }
void Socket::ShutdownSend() { cmSocket->ShutdownSend(); }

// ---- Size -------------------------------------------------------------------------------

void Socket::Move(int32_t width, int32_t height) {
  // Both sizes are stored before the handler runs, so one Move causes one outer run. Move(600,
  // 300): Width(420) stores 420 and runs the handler again, that run's Height(420) replaces 300,
  // and the remaining calls find nothing to change.
  if (width == m_width && height == m_height) return;
  m_width = width;
  m_height = height;
  UserControl_Resize();
}

void Socket::Width(int32_t width) {
  // This test ends the mutual recursion with UserControl_Resize. It works only because m_width is
  // assigned before the handler is called; with the assignment after it, the nested run would
  // still see the old width and never stop.
  if (width == m_width) return;
  m_width = width;
  UserControl_Resize();
}

void Socket::Height(int32_t height) {
  // Ends the recursion as in Width. After Height(500) the handler's Width(420) returns at once if
  // the width is already 420, and its Height(420) puts the height back.
  if (height == m_height) return;
  m_height = height;
  UserControl_Resize();
}

// Setting the width raises this handler again when it changes; the nested run sets the height
// and the runs after it find 420 x 420 and change nothing.
void Socket::UserControl_Resize() {
  Width(kWidthTwips);
  Height(kHeightTwips);
}

// ---- Stored settings --------------------------------------------------------------------

void Socket::ReadProperties(const PropertyStore& store) {
  // Numbers may be stored as text or with a fraction: "80.5" is rounded half to even and gives 80,
  // "abc" raises a type mismatch, and a value beyond 32 bits raises an overflow. Settings already
  // applied when a later one fails stay applied.
  LocalPort(store.ReadProperty(kLocalPortName, Variant(int32_t{0})).ToLongRounded());
  Protocol(store.ReadProperty(kProtocolName, Variant(int32_t{0})).ToLongRounded());
  // ToText also accepts a stored number, so a long 5 becomes "5", and an empty value gives "". A
  // Null raises a report instead of falling back to the default.
  RemoteHost(store.ReadProperty(kRemoteHostName, Variant(std::string())).ToText());
  RemotePort(store.ReadProperty(kRemotePortName, Variant(int32_t{0})).ToLongRounded());
  Tag(store.ReadProperty(kTagName, Variant(std::string())).ToText());
}

void Socket::WriteProperties(PropertyStore& store) const {
  // The defaults here must equal those in ReadProperties. A value equal to its default is not
  // stored, so if reading assumed another one, a port saved as 0 would come back as that other
  // number.
  store.WriteProperty(kLocalPortName, Variant(LocalPort()), Variant(int32_t{0}));
  store.WriteProperty(kProtocolName, Variant(Protocol()), Variant(int32_t{0}));
  store.WriteProperty(kRemoteHostName, Variant(RemoteHost()), Variant(std::string()));
  store.WriteProperty(kRemotePortName, Variant(RemotePort()), Variant(int32_t{0}));
  store.WriteProperty(kTagName, Variant(Tag()), Variant(std::string()));
}

// ---- Description texts ------------------------------------------------------------------

std::span<const Socket::MemberInfo> Socket::Members() { return kMembers; }
// The span views a constant array with static storage, so it stays valid without any Socket and
// may be kept by the caller.
std::span<const Socket::EventInfo> Socket::Events() { return kEvents; }

// The comparison is exact, case included: "connect" finds nothing. Members are searched before
// events; the other way round, "Connect" would stop at the event's null description and give "".
std::string Socket::Description(std::string_view name) {
  for (const MemberInfo& m : kMembers) {
    if (name == m.name) return m.description;
  }
  for (const EventInfo& e : kEvents) {
    // The null test is needed because a std::string must not be built from a null pointer.
    if (name == e.name) return e.description != nullptr ? e.description : "";
  }
  return "";
}

}  // namespace vigil
