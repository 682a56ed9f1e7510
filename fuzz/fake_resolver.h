// FakeResolver: the answers the lookups fuzz target hands the platform's lookups through the
// resolver seam (platform/resolver.h), standing in for getaddrinfo, freeaddrinfo and
// getnameinfo: whatever a resolver, DNS or /etc/hosts can return, chosen by the input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vigil::test_support {

struct ResolverAnswer {
  // Forward lookups (getaddrinfo): 0 or an EAI_* code.
  int forward_error = 0;
  bool canonical_null = false;  // no canonical name in the answer
  std::string canonical;        // the canonical name (bytes without NUL)
  struct Entry {
    bool v6 = false;  // an IPv6 address (its bytes do not matter here)
    uint32_t v4 = 0;  // network byte order, for an IPv4 address
  };
  std::vector<Entry> entries;  // in the resolver's order; duplicates allowed
  // Reverse lookups (getnameinfo): 0 or an EAI_* code, and the name (bytes without NUL).
  int reverse_error = 0;
  std::string reverse_name;
};

// One of the EAI_* failure codes, picked by a byte.
int pick_gai_error(uint8_t pick);

// The Windows Sockets code the lookups must give for a failure code whose meaning is fixed
// (EAI_NONAME 11001, EAI_AGAIN 11002, EAI_FAIL 11003, EAI_NODATA 11004); 0 for the others.
int named_wsa_error(int gai_error);

// Makes every later lookup get this answer (putting the fake functions in on the first call).
// The seam forgets remembered answers, so a reverse lookup asks again.
void answer_with(const ResolverAnswer& answer);

// How many getaddrinfo and getnameinfo calls the fake has answered.
int forward_calls();
int reverse_calls();

}  // namespace vigil::test_support
