// CSocketMaster, binding and local addresses: Bind and BindInternal (the argument rules, the
// bind to a local address that is never the wildcard), AddressFromText (dotted text or a
// blocking host lookup), the local machine's name and first address, and the local port a
// handle is bound to. The lookups here block the caller until the library answers.
#include "vigil/platform/codepage.h"
#include "vigil/socket/CSocketMaster.h"
#include "vigil/socket/SocketAddress.h"
#include "vigil/socket_services/NetErrors.h"

namespace vigil {

void CSocketMaster::Bind(const Variant& localPort, const Variant& localIP) {
  if (m_State != sckClosed) {
    sck::RaiseInvalidState("CSocketMaster.Bind");
  }
  if (BindInternal(localPort, localIP)) m_State = sckOpen;
}

bool CSocketMaster::BindInternal(const Variant& localPort, const Variant& localIP) {
  if (m_State == sckOpen) return true;

  // The port: the field when omitted, else anything that reads as a number, range-checked
  // before it is rounded.
  int32_t port = m_LocalPort;
  if (!localPort.IsOmitted()) {
    std::optional<double> number = localPort.ToNumber();
    if (!number) {
      sck::RaiseUnsupportedType("CSocketMaster.BindInternal");
    }
    if (!(*number >= 0.0 && *number <= 65535.0)) {
      sck::RaiseOutOfRange("CSocketMaster.BindInternal");
    }
    port = localPort.ToLongRounded();
  }

  // The address: without one, the local machine's first address (never the wildcard).
  std::string addressText = localIP.IsOmitted() ? std::string() : localIP.ToText();
  if (addressText.empty()) addressText = GetLocalIP();

  std::string dotted;
  int32_t lookupError = 0;
  uint32_t address = AddressFromText(addressText, dotted, lookupError);
  if (lookupError != 0) {
    sck::RaiseInvalidArgument("CSocketMaster.BindInternal");
  }

  if (!SocketExists()) return false;

  const plat::SOCKADDR_IN name = SocketAddress(address, port);
  if (plat::bind(m_SocketHandle, reinterpret_cast<const plat::SOCKADDR*>(&name),
                 static_cast<int>(sizeof name)) == plat::SOCKET_ERROR) {
    sck::RaiseLastNetworkError("CSocketMaster.BindInternal");
  }

  m_LocalIP = dotted;
  if (port != 0) {
    m_LocalPort = port;
    return true;
  }
  int32_t assigned = QueryLocalPort(m_SocketHandle);
  if (assigned == -1) sck::RaiseLastNetworkError("CSocketMaster.BindInternal");
  m_boundLocalPort = assigned;
  return true;
}

uint32_t CSocketMaster::AddressFromText(const std::string& text, std::string& dottedText,
                                        int32_t& errorCode) {
  if (text.empty()) {
    dottedText.clear();
    errorCode = plat::WSAEAFNOSUPPORT;
    return kNoAddress;
  }
  // A numeric address is digits and dots, the same in every code page: the text is tried as
  // it is (every datagram sent to a dotted address comes here), and only a name is converted.
  uint32_t address = plat::inet_addr(text.c_str());
  if (address != plat::INADDR_NONE) {
    dottedText = text;
    errorCode = 0;
    return address;
  }
  const std::string bytes = plat::text_to_bytes(text);
  plat::HOSTENT* entry = plat::gethostbyname(bytes.c_str());
  if (entry == nullptr) {
    errorCode = plat::WSAGetLastError();
    dottedText.clear();
    return kNoAddress;
  }
  if (!FirstAddress(entry, address)) {
    // An entry without any address gives nothing to bind or send to.
    errorCode = plat::WSANO_DATA;
    dottedText.clear();
    return kNoAddress;
  }
  dottedText = DottedText(address);
  errorCode = 0;
  return address;
}

std::string CSocketMaster::GetLocalHostName() const {
  char name[256] = {};
  if (plat::gethostname(name, 256) == plat::SOCKET_ERROR) {
    sck::RaiseLastNetworkError("CSocketMaster.GetLocalHostName");
  }
  name[255] = '\0';
  return modSocketMaster::TextFromCString(name);
}

std::string CSocketMaster::LocalHostName() const { return GetLocalHostName(); }

std::string CSocketMaster::GetLocalIP() const {
  const std::string name = plat::text_to_bytes(GetLocalHostName());
  plat::HOSTENT* entry = plat::gethostbyname(name.c_str());
  if (entry == nullptr) sck::RaiseLastNetworkError("CSocketMaster.GetLocalIP");
  uint32_t address = 0;
  if (!FirstAddress(entry, address)) {
    sck::RaiseNetworkError(plat::WSANO_DATA, "CSocketMaster.GetLocalIP");
  }
  return DottedText(address);
}

int32_t CSocketMaster::QueryLocalPort(int32_t handle) const {
  plat::SOCKADDR_IN name{};
  int length = static_cast<int>(sizeof name);
  if (plat::getsockname(handle, reinterpret_cast<plat::SOCKADDR*>(&name), &length) ==
      plat::SOCKET_ERROR) {
    return -1;
  }
  return PortOf(name);
}

}  // namespace vigil
