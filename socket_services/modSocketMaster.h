// modSocketMaster: the process-wide side of the socket component. It owns the start and stop
// of the network library (by reference count), the hidden message window the library posts
// to (alive while a handle is registered) with the routing procedure hooked onto it, the
// socket and resolution tables (handle -> object, weak), the socket collection (registered
// handles) and the accept collection (holders of accepted connections nobody took yet,
// strong). Not the handles: the objects that registered them own those.
//
// Pump thread only; nothing is locked. Failures raise ErrorReport (NetErrors.h). Objects are
// known only as SocketEndpoint: the router calls WndProc and keeps the object alive through
// that call, so a handler may drop the last reference to its own object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vigil/platform/window.h"
#include "vigil/socket_services/RoutingTable.h"
#include "vigil/socket_services/SocketEndpoint.h"

namespace vigil::modSocketMaster {

// Messages and event codes.
constexpr int32_t RESOLVE_MESSAGE = 2048;  // lookup completion: wParam request, HiWord error
constexpr int32_t SOCKET_MESSAGE = 2049;   // readiness: wParam socket, LoWord event, HiWord error
constexpr int32_t FD_READ = 1;
constexpr int32_t FD_WRITE = 2;
constexpr int32_t FD_ACCEPT = 8;
constexpr int32_t FD_CONNECT = 16;
constexpr int32_t FD_CLOSE = 32;
constexpr int32_t FD_EVENTS = FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE;  // 59
constexpr int32_t WINSOCK_VERSION = 257;                                               // 1.1
constexpr int32_t MAXGETHOSTSTRUCT = 1024;  // lookup buffer size

// ---- Library start and stop -------------------------------------------------------------

// Counts one more user; the first since the last stop starts the library (version 1.1) and
// raises the code it refuses with. A refused start is not tried again. Returns 0.
int32_t InitiateProcesses();

// Counts one user less; the last stops the library, unhooks the routing and empties both
// tables. A refused stop raises and changes nothing. The window stays. Returns 0.
int32_t FinalizeProcesses();

// ---- Sockets ----------------------------------------------------------------------------

// Routes `socketHandle` to `object` and records it; with `selectEvents` asks the library for
// its notifications. The first registration makes the window (7 when it cannot; none is tried
// again while the collection lives). A refused selection raises with the route kept and the
// handle unrecorded; a handle recorded already raises 457 after both. Returns true.
bool RegisterSocket(int32_t socketHandle, std::weak_ptr<SocketEndpoint> object, bool selectEvents);

// Forgets `socketHandle`'s route and record; the last one takes the routing and the window
// with it. Raises nothing.
void DeregisterSocket(int32_t socketHandle);

// True while `socketHandle` is registered. Raises nothing.
bool IsHandleRegistered(int32_t socketHandle);

// Routes `socketHandle` to `object` instead; nothing for a handle without a route.
void RerouteSocketHandle(int32_t socketHandle, std::weak_ptr<SocketEndpoint> object);

// ---- Accepted connections waiting for an owner ------------------------------------------

// Makes the holder of an accepted handle; the socket layer installs one (a new object whose
// Accept takes the handle over).
using AcceptHolderFactory = std::shared_ptr<SocketEndpoint> (*)(int32_t socketHandle);
void SetAcceptHolderFactory(AcceptHolderFactory factory);

// Makes and keeps a holder for `socketHandle` until an object takes it. The factory's reports
// pass on (it may re-enter the services); without a factory, 7.
void HoldAcceptedHandle(int32_t socketHandle);

// True while a holder for `socketHandle` is kept. Raises nothing.
bool IsAcceptHeld(int32_t socketHandle);

// The holder kept for `socketHandle`; 5 when there is none.
std::shared_ptr<SocketEndpoint> GetAcceptHolder(int32_t socketHandle);

// Lets the holder of `socketHandle` go (its handle stays open); 5 when there is none. The
// holder's destruction runs socket code that sees the collection already updated.
void DropAcceptHolder(int32_t socketHandle);

// ---- Lookups ----------------------------------------------------------------------------

// Routes the lookup `requestHandle` to `object`.
void AddResolutionRoute(int32_t requestHandle, std::weak_ptr<SocketEndpoint> object);

// Forgets the route of `requestHandle`, if any.
void RemoveResolutionRoute(int32_t requestHandle);

// Starts the asynchronous lookup of `host` (as single-byte text) into `buffer`
// (MAXGETHOSTSTRUCT bytes), its completion routed to `object` as message 2048. The request
// handle, or 0 with the library's last error set. Raises nothing.
int32_t StartHostLookup(const std::string& host, char* buffer,
                        std::weak_ptr<SocketEndpoint> object);

// ---- Message window and routing ---------------------------------------------------------

// Makes and records the hidden message window; 0, or 7 when the platform gives none.
int32_t CreateWinsockMessageWindow();

// Destroys and forgets the message window, if any; 0. A refusal raises 7 with the window
// still recorded.
int32_t DestroyWinsockMessageWindow();

// Puts the routing procedure on `hwnd`, keeping the previous one. False when a window is
// hooked already, or when the platform refuses (the window stays recorded as hooked).
bool HookMessageWindow(plat::HWND hwnd);

// Routes nothing from now on (both table counts 0), puts the previous procedure back and
// forgets the window; false when none is hooked.
bool UnhookMessageWindow();

// Hands 2048 (by request handle) and 2049 (by socket handle) to the routed object's WndProc,
// drops one without a living object and ends the object's reports there; other messages go
// to the previous procedure. Constant time, no allocation. The handler may change the tables.
plat::LRESULT RoutingProcedure(plat::HWND hwnd, uint32_t uMsg, plat::WPARAM wParam,
                               plat::LPARAM lParam);

// "S" followed by the handle's decimal digits (no leading zeros, "-" for negatives).
std::string HandleKey(int32_t socketHandle);

}  // namespace vigil::modSocketMaster

// Read-only view of the module state, for tests and diagnostics.
namespace vigil::modSocketMaster::inspect {

int32_t ReferenceCount();
bool Started();
bool RoutingPrepared();
plat::HWND MessageWindow();
plat::HWND HookedWindow();
plat::WNDPROC PreviousProcedure();

int32_t SocketSlotCount();
int32_t ResolutionSlotCount();
// Every slot of the storage (including slots beyond the count, which route nothing).
const std::vector<RoutingTable::Slot>& SocketSlots();
const std::vector<RoutingTable::Slot>& ResolutionSlots();

bool SocketCollectionExists();
std::vector<std::string> SocketCollectionKeys();  // in order of registration
bool AcceptCollectionExists();
std::vector<std::string> AcceptCollectionKeys();

}  // namespace vigil::modSocketMaster::inspect
