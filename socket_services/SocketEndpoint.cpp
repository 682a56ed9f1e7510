// SocketEndpoint: the out-of-line destructor that anchors the interface.
#include "socket_services/SocketEndpoint.h"

namespace vigil {

SocketEndpoint::~SocketEndpoint() = default;

}  // namespace vigil
