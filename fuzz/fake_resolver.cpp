// The lookups fuzz target's stand-in resolver (see fake_resolver.h). Its lists are built the
// way the C library builds them (the canonical name on the first entry only, one socket
// address per entry) and freed by its own freeaddrinfo.
#include "fake_resolver.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "vigil/platform/host_cache.h"
#include "vigil/platform/posix.h"
#include "vigil/platform/resolver.h"

namespace vigil::test_support {

namespace {

ResolverAnswer current;  // written before a lookup starts, read by the lookup's thread
std::atomic<int> forwards{0};
std::atomic<int> reverses{0};

constexpr int kErrors[] = {EAI_NONAME, EAI_AGAIN,   EAI_FAIL,     EAI_NODATA, EAI_MEMORY,
                           EAI_FAMILY, EAI_SERVICE, EAI_OVERFLOW, EAI_SYSTEM, EAI_ADDRFAMILY};

int fake_getaddrinfo(const char*, const char*, const addrinfo* hints, addrinfo** result) {
  ++forwards;
  *result = nullptr;
  if (current.forward_error != 0) {
    if (current.forward_error == EAI_SYSTEM) errno = EIO;
    return current.forward_error;
  }
  if (current.entries.empty()) return EAI_NONAME;  // a resolver never succeeds with nothing
  addrinfo** tail = result;
  bool first = true;
  for (const ResolverAnswer::Entry& e : current.entries) {
    auto* ai = new addrinfo{};
    ai->ai_socktype = hints ? hints->ai_socktype : SOCK_STREAM;
    ai->ai_protocol = IPPROTO_TCP;
    if (e.v6) {
      auto* a = new sockaddr_in6{};
      a->sin6_family = AF_INET6;
      a->sin6_addr.s6_addr[15] = 1;
      ai->ai_family = AF_INET6;
      ai->ai_addr = reinterpret_cast<sockaddr*>(a);
      ai->ai_addrlen = sizeof *a;
    } else {
      auto* a = new sockaddr_in{};
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = e.v4;
      ai->ai_family = AF_INET;
      ai->ai_addr = reinterpret_cast<sockaddr*>(a);
      ai->ai_addrlen = sizeof *a;
    }
    if (first && hints && (hints->ai_flags & AI_CANONNAME) && !current.canonical_null) {
      ai->ai_canonname = new char[current.canonical.size() + 1];
      std::memcpy(ai->ai_canonname, current.canonical.c_str(), current.canonical.size() + 1);
    }
    first = false;
    *tail = ai;
    tail = &ai->ai_next;
  }
  return 0;
}

void fake_freeaddrinfo(addrinfo* list) {
  while (list) {
    addrinfo* next = list->ai_next;
    if (list->ai_family == AF_INET6) {
      delete reinterpret_cast<sockaddr_in6*>(list->ai_addr);
    } else {
      delete reinterpret_cast<sockaddr_in*>(list->ai_addr);
    }
    delete[] list->ai_canonname;
    delete list;
    list = next;
  }
}

int fake_getnameinfo(const sockaddr*, unsigned int, char* host, unsigned int host_length, char*,
                     unsigned int, int) {
  ++reverses;
  if (current.reverse_error != 0) {
    if (current.reverse_error == EAI_SYSTEM) errno = EIO;
    return current.reverse_error;
  }
  // NI_NAMEREQD: a resolver that finds no name says so; a name too long for the caller's
  // buffer is EAI_OVERFLOW, as in the C library.
  if (current.reverse_name.empty()) return EAI_NONAME;
  if (current.reverse_name.size() + 1 > host_length) return EAI_OVERFLOW;
  std::memcpy(host, current.reverse_name.c_str(), current.reverse_name.size() + 1);
  return 0;
}

}  // namespace

int pick_gai_error(uint8_t pick) { return kErrors[pick % std::size(kErrors)]; }

int named_wsa_error(int gai_error) {
  switch (gai_error) {
    case EAI_NONAME: return 11001;
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
    case EAI_NODATA: return 11004;
    default: return 0;
  }
}

void answer_with(const ResolverAnswer& answer) {
  current = answer;
  // Reverse answers of an earlier input must not stand in for this one's.
  plat::detail::forget_reverse_answers();
  plat::resolver::set_calls({&fake_getaddrinfo, &fake_freeaddrinfo, &fake_getnameinfo});
}

int forward_calls() { return forwards; }
int reverse_calls() { return reverses; }

}  // namespace vigil::test_support
