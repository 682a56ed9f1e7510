// The system resolver as the lookups call it: getaddrinfo, freeaddrinfo and getnameinfo of
// the C library, behind one table of functions. It is a seam for tests and fuzz targets,
// which put in functions of their own to give the answers a resolver, DNS or /etc/hosts can
// give (any names, any number of addresses of any family, every failure code) without
// changing the machine's files. Inert unless replaced: every lookup then asks the C library.
#pragma once

struct addrinfo;
struct sockaddr;

namespace plat::resolver {

struct Calls {
  int (*getaddrinfo)(const char* node, const char* service, const ::addrinfo* hints,
                     ::addrinfo** result);
  void (*freeaddrinfo)(::addrinfo* list);
  // The lengths are socklen_t, which is unsigned int on Linux.
  int (*getnameinfo)(const ::sockaddr* address, unsigned int length, char* host,
                     unsigned int host_length, char* service, unsigned int service_length,
                     int flags);
};

// The C library's own functions.
Calls system_calls();

// The functions the lookups use now.
const Calls& calls();

// Replaces them; system_calls() puts the C library's back. Call it on the pump thread while
// no asynchronous lookup is running (the workers read the table without a lock). Every
// remembered answer is forgotten, so the next lookup asks the new functions.
void set_calls(const Calls& replacement);

}  // namespace plat::resolver
