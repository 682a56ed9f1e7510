// The table of resolver functions the lookups call (see resolver.h).
#include "vigil/platform/resolver.h"

#include "vigil/platform/posix.h"

namespace plat::resolver {

namespace {

Calls& table() {
  static Calls current = system_calls();
  return current;
}

}  // namespace

Calls system_calls() { return Calls{&::getaddrinfo, &::freeaddrinfo, &::getnameinfo}; }

const Calls& calls() { return table(); }

void set_calls(const Calls& replacement) { table() = replacement; }

}  // namespace plat::resolver
