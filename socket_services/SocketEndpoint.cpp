// SocketEndpoint: the out-of-line destructor that anchors the interface.
#include "vigil/socket_services/SocketEndpoint.h"

namespace vigil {

SocketEndpoint::~SocketEndpoint() = default;

}  // namespace vigil
