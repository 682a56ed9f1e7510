// The one translation of POSIX errno values and getaddrinfo codes into Windows Sockets codes,
// and the per-thread "last error" of the sockets API.
#pragma once

namespace plat {

// Maps an errno value to a Windows Sockets code. `datagram` selects the datagram meaning of
// ECONNREFUSED (an ICMP "port unreachable": 10054 instead of 10061). EINPROGRESS maps to
// 10035, as a non-blocking connect reports it. 0 maps to 0; an errno without a Windows
// Sockets counterpart maps to 10022 (WSAEINVAL).
int wsa_error_from_errno(int err, bool datagram = false);

// Maps a getaddrinfo/getnameinfo result (EAI_*) to a Windows Sockets code: EAI_NONAME 11001,
// EAI_AGAIN 11002, EAI_FAIL 11003, EAI_NODATA/EAI_ADDRFAMILY 11004, EAI_MEMORY 10055,
// EAI_SYSTEM through errno; 0 maps to 0; anything else 11003.
int wsa_error_from_gai(int eai);

}  // namespace plat
