// CSocketMaster, asynchronous host resolution: ResolveIfHostname (a dotted address at once, any
// other text through an asynchronous lookup of the library), PostLookupResult (the completion,
// which goes on with the waiting connect), CancelPendingResolutions, and the fixed 1024-byte
// lookup buffer the library writes the host entry into. The lookup is started and routed by
// the services (modSocketMaster::StartHostLookup and the resolution table); the object owns the
// buffer and its pending entries ("R" + request handle -> destination).
#include <string>

#include "vigil/platform/codepage.h"
#include "vigil/platform/memory.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket/CSocketMaster.h"
#include "vigil/socket/SocketAddress.h"
#include "vigil/socket_services/ErrorReport.h"
#include "vigil/socket_services/NetErrors.h"
#include "vigil/socket_services/modSocketMaster.h"

namespace vigil {

namespace {

// Destinations of a pending lookup: which connect continues when it completes.
constexpr int32_t kToConnect = 0;  // ConnectToIP(address, error)
// 1, Bind_Connect: ConnectToIP(bind address, address, error)

std::string ResolutionKey(int32_t requestHandle) { return "R" + std::to_string(requestHandle); }

}  // namespace

uint32_t CSocketMaster::ResolveIfHostname(const std::string& host, int32_t destination) {
  const std::string bytes = plat::text_to_bytes(host);
  const uint32_t dotted = plat::inet_addr(bytes.c_str());
  if (dotted != plat::INADDR_NONE) return dotted;

  // Not a dotted address ("255.255.255.255" included): an asynchronous lookup.
  m_State = sckResolvingHost;
  char* buffer = AllocateLookupBuffer();
  if (buffer == nullptr) {
    m_State = sckError;
    sck::RaiseOutOfMemory("CSocketMaster.ResolveIfHostname");
  }

  const int32_t request = modSocketMaster::StartHostLookup(host, buffer, weak_from_this());
  if (request == 0) {
    const int e = plat::WSAGetLastError();
    FreeLookupBuffer();
    m_State = sckError;
    ErrorEventReport(e, "CSocketMaster.ResolveIfHostname");
    return kNoAddress;
  }
  // The completion is a message taken from the loop only after this call has returned, so the
  // entry is in place before it can be handled.
  m_pendingResolutions.Add(ResolutionKey(request), destination);
  return kNoAddress;
}

void CSocketMaster::PostLookupResult(int32_t requestHandle, int32_t errorCode) {
  if (m_State != sckResolvingHost) return;

  const std::string key = ResolutionKey(requestHandle);
  const int32_t destination = m_pendingResolutions.Item(key);
  m_pendingResolutions.Remove(key);
  modSocketMaster::RemoveResolutionRoute(requestHandle);

  uint32_t address = kNoAddress;
  if (errorCode == 0) {
    m_State = sckHostResolved;
    // A host entry that lists no address is a failed lookup: "Valid name, no data record of
    // requested type." The list is never read past its end.
    if (!FirstAddress(reinterpret_cast<const plat::HOSTENT*>(m_lookupBufferAddress), address)) {
      errorCode = plat::WSANO_DATA;
      address = kNoAddress;
    }
  }
  FreeLookupBuffer();

  // Both forms report a non-zero code through the error event report and do not connect. An
  // event handler inside them may close or destroy this object: nothing follows them here.
  // This connect runs outside any call of the application, so a failure that the connect
  // would report to its caller (a bind refused, 10049) goes to the Error event instead of
  // being lost on the way back to the router with the object left waiting.
  try {
    if (destination == kToConnect) {
      ConnectToIP(address, errorCode);
    } else {
      ConnectToIP(m_bindAddress, address, errorCode);
    }
  } catch (const ErrorReport& report) {
    m_State = sckError;
    RaiseErrorEvent(static_cast<int16_t>(report.number), report.description, report.source, true,
                    true);
  }
}

void CSocketMaster::CancelPendingResolutions() {
  for (const auto& entry : m_pendingResolutions.Entries()) {
    const int32_t request = static_cast<int32_t>(std::stol(entry.first.substr(1)));
    (void)plat::WSACancelAsyncRequest(request);
    modSocketMaster::RemoveResolutionRoute(request);
  }
  // The entries stay; they go with the object.
  FreeLookupBuffer();
}

char* CSocketMaster::AllocateLookupBuffer() {
  const plat::HGLOBAL block =
      plat::GlobalAlloc(plat::GMEM_FIXED, static_cast<size_t>(modSocketMaster::MAXGETHOSTSTRUCT));
  if (block == 0) return nullptr;
  // A fixed block's address stays valid after the unlock, until the block is freed.
  void* address = plat::GlobalLock(block);
  (void)plat::GlobalUnlock(block);
  if (address == nullptr) {
    (void)plat::GlobalFree(block);
    return nullptr;
  }
  m_lookupBufferHandle = block;
  m_lookupBufferAddress = static_cast<char*>(address);
  return m_lookupBufferAddress;
}

void CSocketMaster::FreeLookupBuffer() {
  if (m_lookupBufferHandle != 0) (void)plat::GlobalFree(m_lookupBufferHandle);
  m_lookupBufferHandle = 0;
  m_lookupBufferAddress = nullptr;
}

}  // namespace vigil
