// The cache of reverse lookups behind gethostbyaddr: answers (a name, or the failure code)
// keyed by IPv4 address, so that a program that asks about every datagram's sender does not
// make the resolver read its files (or ask DNS) every time. The whole cache is dropped when
// /etc/hosts or /etc/nsswitch.conf changes (seen through inotify, or by comparing the files'
// status where inotify is not available), and each answer is kept only for a short while,
// since the resolver does not say which answers came from DNS or how long they may be kept.
// A forked child starts with an empty cache. Not a public header.
#pragma once

#include <cstdint>
#include <string>

namespace plat::detail {

struct ReverseAnswer {
  int error = 0;     // 0, or the Windows Sockets code of the failure
  std::string name;  // the host's name when error is 0
};

// The remembered answer for `addr` (network byte order), if it still holds; null otherwise.
// The answer stays valid until the next call of this header's functions.
const ReverseAnswer* cached_reverse(uint32_t addr);
// Remembers the resolver's answer for `addr`. Answers that may change at the next try (a
// resolver that could not be reached) are not kept.
void remember_reverse(uint32_t addr, const ReverseAnswer& answer);
// Forgets every answer.
void forget_reverse_answers();

}  // namespace plat::detail
