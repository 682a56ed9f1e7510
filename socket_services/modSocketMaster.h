// modSocketMaster: the process-wide side of the socket component. It owns
//   - the start and stop of the network library, by reference count, with the started flag;
//   - the hidden message window to which the library posts its notifications (it exists
//     exactly while at least one socket handle is registered), and the routing procedure
//     hooked onto it;
//   - the socket table (socket handle -> object, for readiness messages 2049) and the
//     resolution table (lookup request handle -> object, for lookup completions 2048), whose
//     slots hold weak references;
//   - the socket collection (which handles are registered) and the accept collection (the
//     objects that hold an accepted connection nobody has taken yet; strong references).
// It does not own the socket handles: the objects that registered them do.
//
// Everything runs on the one thread that runs the message pump; nothing is locked. Failures
// are ErrorReport exceptions with the numbers, sources and descriptions given per routine.
//
// The objects are known only as SocketEndpoint (CSocketMaster derives from it). The router
// calls an object only through SocketEndpoint::WndProc, holding a strong reference for the
// duration of that one call, so a handler that drops the last reference to its own object
// cannot pull it away from under the call. The accept collection creates its holders through
// a factory that the socket layer installs (SetAcceptHolderFactory).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window.h"
#include "socket_services/RoutingTable.h"
#include "socket_services/SocketEndpoint.h"

namespace vigil {
class CSocketMaster;
}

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
constexpr int32_t WINSOCK_VERSION = 257;   // 1.1
constexpr int32_t MAXGETHOSTSTRUCT = 1024; // lookup buffer size

// ---- Library start and stop -------------------------------------------------------------

// Adds 1 to the reference count. On the first call since the last stop it prepares the
// routing procedure, sets the started flag (kept even if the start fails) and starts the
// library (WSAStartup 1.1). Returns 0. Throws ErrorReport(code WSAStartup returned,
// "modSocketMaster.InitiateProcesses", its text); later calls do not try again.
int32_t InitiateProcesses();

// Subtracts 1 from the reference count. When the flag is set and the count reaches exactly 0:
// WSACleanup, then unhooks the routing, discards the routing procedure, resets both tables to
// a single empty slot and clears the flag. Returns 0. Throws ErrorReport(last error,
// "modSocketMaster.FinalizeProcesses", its text) when WSACleanup fails; flag, routing and
// tables then stay as they were. The message window is not destroyed here.
int32_t FinalizeProcesses();

// ---- Sockets ----------------------------------------------------------------------------

// Registers `socketHandle` for `object`:
//  1. the first registration while the socket collection does not exist creates it, creates
//     the message window (ErrorReport 7 "Out of memory", "modSocketMaster.RegisterSocket" when
//     that fails; the collection then exists without a window and later registrations do not
//     try again while it exists) and hooks the routing onto the window (result ignored);
//  2. adds (handle, object) to the socket table by the table rule;
//  3. with `selectEvents`, asks the library for messages 2049 with events 59 for the handle
//     (ErrorReport(last error, "modSocketMaster.RegisterSocket", its text) on failure; the
//     table entry of step 2 stays, the collection does not get the key);
//  4. adds the key "S" + handle to the socket collection (a key already there throws the
//     collection's ErrorReport 457 after steps 2 and 3 have run).
// Returns true.
bool RegisterSocket(int32_t socketHandle, std::weak_ptr<SocketEndpoint> object, bool selectEvents);

// Unregisters `socketHandle`, ignoring every failure: frees its table slot, removes its key
// from the socket collection, and when the collection is then empty (or absent) discards it,
// unhooks the routing (both table counts fall to 0) and destroys the message window.
void DeregisterSocket(int32_t socketHandle);

// True when the socket collection exists and holds "S" + handle. Never fails.
bool IsHandleRegistered(int32_t socketHandle);

// Makes the first socket-table slot holding `socketHandle` route to `object`; nothing when the
// handle has no slot.
void RerouteSocketHandle(int32_t socketHandle, std::weak_ptr<SocketEndpoint> object);

// ---- Accepted connections waiting for an owner ------------------------------------------

// Creates the holder of a handle that accept returned. The socket layer installs one that
// creates a new CSocketMaster and calls its Accept(handle), which takes the handle over and
// registers it without a selection of its own.
using AcceptHolderFactory = std::shared_ptr<SocketEndpoint> (*)(int32_t socketHandle);
void SetAcceptHolderFactory(AcceptHolderFactory factory);

// Creates the accept collection when absent, makes a holder for `socketHandle` through the
// factory and keeps it (strong reference) under "S" + handle. Failures of the factory (the
// holder's creation or its Accept) pass to the caller; without a factory it throws
// ErrorReport 7 "Out of memory", "modSocketMaster.HoldAcceptedHandle".
void HoldAcceptedHandle(int32_t socketHandle);

// True when the accept collection exists and holds "S" + handle. Never fails.
bool IsAcceptHeld(int32_t socketHandle);

// The holder kept under "S" + handle; the collection's ErrorReport 5 when there is none.
std::shared_ptr<SocketEndpoint> GetAcceptHolder(int32_t socketHandle);

// Removes "S" + handle from the accept collection (discarding the collection when it becomes
// empty); the collection's ErrorReport 5 when the key is not there. Dropping the last
// reference destroys the holder, which leaves its handle open.
void DropAcceptHolder(int32_t socketHandle);

// ---- Lookups ----------------------------------------------------------------------------

// Adds (request handle, object) to the resolution table by the table rule.
void AddResolutionRoute(int32_t requestHandle, std::weak_ptr<SocketEndpoint> object);

// Frees the first resolution-table slot holding `requestHandle`; nothing when none does.
void RemoveResolutionRoute(int32_t requestHandle);

// Starts an asynchronous lookup of `host` (text, passed to the library as single-byte
// characters) whose completion the library posts to the message window as message 2048,
// with the host entry written into `buffer` (MAXGETHOSTSTRUCT bytes). A started request is
// added to the resolution table for `object`. Returns the request handle, 0 when the library
// did not start it (its error code is then the platform's last error). Never throws.
int32_t StartHostLookup(const std::string& host, char* buffer, std::weak_ptr<SocketEndpoint> object);

// ---- Message window and routing ---------------------------------------------------------

// Creates the hidden message window (class "STATIC", caption "SOCKET_WINDOW") and records
// it. Returns 0, or 7 when the platform gave no window.
int32_t CreateWinsockMessageWindow();

// Destroys the recorded message window and forgets it. Returns 0 (also when there is none).
// When the platform refuses, the handle stays recorded and ErrorReport 7 "Out of memory",
// "modSocketMaster.DestroyWinsockMessageWindow" is thrown (so the result 7 that goes with
// that case is carried by the report's number).
int32_t DestroyWinsockMessageWindow();

// Installs the routing procedure on `hwnd` and records the previous procedure. False when a
// window is hooked already (nothing changes) or when the platform refuses the procedure (the
// window then stays recorded as hooked). True when installed.
bool HookMessageWindow(plat::HWND hwnd);

// Sets both table counts to 0 (nothing is routed from now on), puts the previous procedure
// back and forgets the hooked window. False when no window is hooked.
bool UnhookMessageWindow();

// The routing procedure: 2048 is routed through the resolution table, 2049 through the socket
// table, to the first slot (in slot order) holding wParam, whose object's WndProc is called
// with the four values narrowed to 32 bits; a message without a slot (or whose object is
// gone) is dropped; ErrorReports thrown by the object end there. Every other message goes to
// the previous procedure. Returns 0 for routed messages. Finds the slot in constant time and
// allocates nothing.
plat::LRESULT RoutingProcedure(plat::HWND hwnd, uint32_t uMsg, plat::WPARAM wParam, plat::LPARAM lParam);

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
