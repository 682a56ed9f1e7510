// modSocketMaster: library start/stop by reference count, the message window and the routing
// procedure hooked onto it, the socket and resolution tables, and the socket and accept
// collections. One instance of the state per process, used from the pump thread only.
#include "vigil/socket_services/modSocketMaster.h"

#include <optional>
#include <utility>

#include "vigil/platform/codepage.h"
#include "vigil/platform/lasting.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket_services/ErrorReport.h"
#include "vigil/socket_services/KeyedCollection.h"
#include "vigil/socket_services/NetErrors.h"

namespace vigil::modSocketMaster {

// The event codes go to WSAAsyncSelect and come back in notifications as they are.
static_assert(FD_READ == plat::FD_READ && FD_WRITE == plat::FD_WRITE &&
              FD_ACCEPT == plat::FD_ACCEPT && FD_CONNECT == plat::FD_CONNECT &&
              FD_CLOSE == plat::FD_CLOSE);

namespace {

struct ModuleState {
  int32_t referenceCount = 0;
  bool started = false;
  // Value: the registering object's address, kept as a number and never read back.
  std::optional<KeyedCollection<uintptr_t>> socketCollection;
  std::optional<KeyedCollection<std::shared_ptr<SocketEndpoint>>> acceptCollection;
  plat::HWND messageWindow = 0;
  RoutingTable socketTable;
  RoutingTable resolutionTable;
  plat::HWND hookedWindow = 0;
  plat::WNDPROC previousProcedure = nullptr;
  // The routing procedure exists from each start of the library to the next stop; it is one
  // function that reads the tables and the previous procedure as they are per message.
  bool routingPrepared = false;
  AcceptHolderFactory acceptHolderFactory = nullptr;
};

// Never destroyed: objects still alive at exit (an accept holder, a socket object held by a
// static) may call back into the services from their destructors. Every routed notification
// asks for it.
constinit plat::detail::Lasting<ModuleState> moduleState;

ModuleState& M() { return moduleState.get(); }

}  // namespace

std::string HandleKey(int32_t socketHandle) { return "S" + std::to_string(socketHandle); }

// ---- Library start and stop ---------------------------------------------------------------

int32_t InitiateProcesses() {
  ModuleState& m = M();
  ++m.referenceCount;
  if (m.started) return 0;
  m.routingPrepared = true;
  // Set before the start is tried, and kept when it fails: later calls do not try again.
  m.started = true;
  plat::WSADATA data{};
  const int result = plat::WSAStartup(static_cast<uint16_t>(WINSOCK_VERSION), &data);
  if (result == 0) return 0;
  sck::RaiseNetworkError(result, "modSocketMaster.InitiateProcesses");
}

int32_t FinalizeProcesses() {
  ModuleState& m = M();
  --m.referenceCount;
  if (!m.started || m.referenceCount != 0) return 0;
  if (plat::WSACleanup() == plat::SOCKET_ERROR) {
    sck::RaiseLastNetworkError("modSocketMaster.FinalizeProcesses");
  }
  UnhookMessageWindow();
  m.routingPrepared = false;
  m.socketTable.ResetStorage();
  m.resolutionTable.ResetStorage();
  m.started = false;
  return 0;
}

// ---- Message window and routing -----------------------------------------------------------

int32_t CreateWinsockMessageWindow() {
  ModuleState& m = M();
  m.messageWindow =
      plat::CreateWindowExA(0, "STATIC", "SOCKET_WINDOW", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  return m.messageWindow == 0 ? sck::kOutOfMemory : 0;
}

int32_t DestroyWinsockMessageWindow() {
  ModuleState& m = M();
  if (m.messageWindow == 0) return 0;
  if (plat::DestroyWindow(m.messageWindow) == 0) {
    sck::RaiseOutOfMemory("modSocketMaster.DestroyWinsockMessageWindow");
  }
  m.messageWindow = 0;
  return 0;
}

bool HookMessageWindow(plat::HWND hwnd) {
  ModuleState& m = M();
  if (m.hookedWindow != 0) return false;
  m.hookedWindow = hwnd;
  m.previousProcedure =
      reinterpret_cast<plat::WNDPROC>(plat::GetWindowLongA(hwnd, plat::GWL_WNDPROC));
  // Without a prepared routing procedure (library not started) there is nothing to install:
  // the platform refuses the null procedure and the hook reports failure.
  const intptr_t routing =
      m.routingPrepared ? reinterpret_cast<intptr_t>(&RoutingProcedure) : intptr_t{0};
  if (plat::SetWindowLongA(hwnd, plat::GWL_WNDPROC, routing) == 0) return false;
  return true;
}

bool UnhookMessageWindow() {
  ModuleState& m = M();
  if (m.hookedWindow == 0) return false;
  m.socketTable.ZeroCount();
  m.resolutionTable.ZeroCount();
  plat::SetWindowLongA(m.hookedWindow, plat::GWL_WNDPROC,
                       reinterpret_cast<intptr_t>(m.previousProcedure));
  m.hookedWindow = 0;
  return true;
}

namespace {

// One notification to the object of slot `slot` (1..count) of `table`, held strongly for the
// duration of this one call only; the tables are not touched after it, as the handler may have
// changed them (or destroyed the window) meanwhile.
[[gnu::always_inline]] inline plat::LRESULT RouteToSlot(const RoutingTable& table, int32_t slot,
                                                        plat::HWND hwnd, uint32_t uMsg,
                                                        int32_t handle, plat::LPARAM lParam) {
  std::shared_ptr<SocketEndpoint> object = table.ObjectAt(slot).lock();
  if (!object) return 0;
  try {
    object->HeldWndProc(static_cast<int32_t>(hwnd), static_cast<int32_t>(uMsg), handle,
                        static_cast<int32_t>(lParam));
  } catch (const ErrorReport&) {
    // An error report raised while handling a routed message ends that handling; nobody is
    // told.
  }
  return 0;
}

// RoutingProcedure for every message but a socket notification whose handle is among the
// socket table's slots found lately: out of line, so that the common path needs no frame for
// the others.
[[gnu::noinline]] plat::LRESULT RouteOther(plat::HWND hwnd, uint32_t uMsg, plat::WPARAM wParam,
                                           plat::LPARAM lParam) {
  ModuleState& m = M();
  const RoutingTable* table;
  if (uMsg == static_cast<uint32_t>(RESOLVE_MESSAGE)) {
    table = &m.resolutionTable;
  } else if (uMsg == static_cast<uint32_t>(SOCKET_MESSAGE)) {
    table = &m.socketTable;
  } else {
    return plat::CallWindowProcA(m.previousProcedure, hwnd, uMsg, wParam, lParam);
  }
  const int32_t handle = static_cast<int32_t>(wParam);
  const int32_t slot = table->Find(handle);
  if (slot == 0) return 0;  // no slot: dropped, not passed on
  return RouteToSlot(*table, slot, hwnd, uMsg, handle, lParam);
}

}  // namespace

plat::LRESULT RoutingProcedure(plat::HWND hwnd, uint32_t uMsg, plat::WPARAM wParam,
                               plat::LPARAM lParam) {
  // Made by the start that prepared this procedure; RouteOther makes it otherwise, as M() does.
  const ModuleState* const m = moduleState.made();
  if (m == nullptr || uMsg != static_cast<uint32_t>(SOCKET_MESSAGE))
    return RouteOther(hwnd, uMsg, wParam, lParam);
  const int32_t handle = static_cast<int32_t>(wParam);
  const int32_t slot = m->socketTable.FindRecent(handle);
  if (slot < 0) return RouteOther(hwnd, uMsg, wParam, lParam);
  return RouteToSlot(m->socketTable, slot, hwnd, uMsg, handle, lParam);
}

// ---- Sockets ------------------------------------------------------------------------------

bool RegisterSocket(int32_t socketHandle, std::weak_ptr<SocketEndpoint> object, bool selectEvents) {
  ModuleState& m = M();
  if (!m.socketCollection) {
    m.socketCollection.emplace();
    if (CreateWinsockMessageWindow() != 0) sck::RaiseOutOfMemory("modSocketMaster.RegisterSocket");
    HookMessageWindow(m.messageWindow);
  }
  const uintptr_t address = reinterpret_cast<uintptr_t>(object.lock().get());
  m.socketTable.Add(socketHandle, std::move(object));
  if (selectEvents) {
    if (plat::WSAAsyncSelect(socketHandle, m.messageWindow, SOCKET_MESSAGE, FD_EVENTS) ==
        plat::SOCKET_ERROR) {
      sck::RaiseLastNetworkError("modSocketMaster.RegisterSocket");
    }
  }
  m.socketCollection->Add(HandleKey(socketHandle), address);
  return true;
}

void DeregisterSocket(int32_t socketHandle) {
  ModuleState& m = M();
  m.socketTable.Remove(socketHandle);
  try {
    if (m.socketCollection) m.socketCollection->Remove(HandleKey(socketHandle));
  } catch (const ErrorReport&) {
  }
  if (!m.socketCollection || m.socketCollection->Empty()) {
    m.socketCollection.reset();
    UnhookMessageWindow();
    try {
      DestroyWinsockMessageWindow();
    } catch (const ErrorReport&) {
    }
  }
}

bool IsHandleRegistered(int32_t socketHandle) {
  ModuleState& m = M();
  return m.socketCollection && m.socketCollection->Contains(HandleKey(socketHandle));
}

void RerouteSocketHandle(int32_t socketHandle, std::weak_ptr<SocketEndpoint> object) {
  M().socketTable.Replace(socketHandle, std::move(object));
}

// ---- Accepted connections -----------------------------------------------------------------

void SetAcceptHolderFactory(AcceptHolderFactory factory) { M().acceptHolderFactory = factory; }

void HoldAcceptedHandle(int32_t socketHandle) {
  ModuleState& m = M();
  if (!m.acceptCollection) m.acceptCollection.emplace();
  if (m.acceptHolderFactory == nullptr) {
    sck::RaiseOutOfMemory("modSocketMaster.HoldAcceptedHandle");
  }
  std::shared_ptr<SocketEndpoint> holder = m.acceptHolderFactory(socketHandle);
  // The factory ran socket code that may have re-entered the services; look again.
  if (!m.acceptCollection) m.acceptCollection.emplace();
  m.acceptCollection->Add(HandleKey(socketHandle), std::move(holder));
}

bool IsAcceptHeld(int32_t socketHandle) {
  ModuleState& m = M();
  return m.acceptCollection && m.acceptCollection->Contains(HandleKey(socketHandle));
}

std::shared_ptr<SocketEndpoint> GetAcceptHolder(int32_t socketHandle) {
  ModuleState& m = M();
  if (!m.acceptCollection) sck::RaiseInvalidCall("Collection.Item");
  return m.acceptCollection->Item(HandleKey(socketHandle));
}

void DropAcceptHolder(int32_t socketHandle) {
  ModuleState& m = M();
  const std::string key = HandleKey(socketHandle);
  if (!m.acceptCollection || !m.acceptCollection->Contains(key)) {
    sck::RaiseInvalidCall("Collection.Remove");
  }
  // Keep the holder until the collection is consistent again: its destruction runs socket
  // code (FinalizeProcesses) that must see the collection already updated.
  std::shared_ptr<SocketEndpoint> holder = m.acceptCollection->Item(key);
  m.acceptCollection->Remove(key);
  if (m.acceptCollection->Empty()) m.acceptCollection.reset();
  holder.reset();
}

// ---- Lookups ------------------------------------------------------------------------------

void AddResolutionRoute(int32_t requestHandle, std::weak_ptr<SocketEndpoint> object) {
  M().resolutionTable.Add(requestHandle, std::move(object));
}

void RemoveResolutionRoute(int32_t requestHandle) { M().resolutionTable.Remove(requestHandle); }

int32_t StartHostLookup(const std::string& host, char* buffer,
                        std::weak_ptr<SocketEndpoint> object) {
  const std::string name = plat::text_to_bytes(host);
  const int32_t request = plat::WSAAsyncGetHostByName(M().messageWindow, RESOLVE_MESSAGE,
                                                      name.c_str(), buffer, MAXGETHOSTSTRUCT);
  if (request != 0) AddResolutionRoute(request, std::move(object));
  return request;
}

}  // namespace vigil::modSocketMaster

namespace vigil::modSocketMaster::inspect {

int32_t ReferenceCount() { return M().referenceCount; }
bool Started() { return M().started; }
bool RoutingPrepared() { return M().routingPrepared; }
plat::HWND MessageWindow() { return M().messageWindow; }
plat::HWND HookedWindow() { return M().hookedWindow; }
plat::WNDPROC PreviousProcedure() { return M().previousProcedure; }

int32_t SocketSlotCount() { return M().socketTable.Count(); }
int32_t ResolutionSlotCount() { return M().resolutionTable.Count(); }
const std::vector<RoutingTable::Slot>& SocketSlots() { return M().socketTable.Storage(); }
const std::vector<RoutingTable::Slot>& ResolutionSlots() { return M().resolutionTable.Storage(); }

bool SocketCollectionExists() { return M().socketCollection.has_value(); }
std::vector<std::string> SocketCollectionKeys() {
  return M().socketCollection ? M().socketCollection->Keys() : std::vector<std::string>{};
}
bool AcceptCollectionExists() { return M().acceptCollection.has_value(); }
std::vector<std::string> AcceptCollectionKeys() {
  return M().acceptCollection ? M().acceptCollection->Keys() : std::vector<std::string>{};
}

}  // namespace vigil::modSocketMaster::inspect
