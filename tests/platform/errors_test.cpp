// The errno and getaddrinfo translations, as tables.
#include <gtest/gtest.h>

#include "posix_probe.h"
#include "vigil/platform/errors.h"
#include "vigil/platform/winsock.h"

namespace {

using namespace plat;
namespace probe = vigil::test_support::probe;

TEST(ErrnoMapping, EveryTableEntry) {
  const probe::Errnos e = probe::errnos();
  // One errno with the code expected by default (stream) and the one expected when the second
  // argument marks a datagram socket.
  struct Row {
    int err;
    int stream;
    int datagram;
  };
  // The columns differ only for ECONNREFUSED: Winsock reports a refused datagram as a reset.
  // EAGAIN and EINPROGRESS join EWOULDBLOCK because Winsock uses that one code for a non-blocking
  // connect under way too. EPIPE has no Winsock code of its own and becomes a reset.
  const Row rows[] = {
      {0, 0, 0},
      {e.eintr, WSAEINTR, WSAEINTR},
      {e.eacces, WSAEACCES, WSAEACCES},
      {e.efault, WSAEFAULT, WSAEFAULT},
      {e.einval, WSAEINVAL, WSAEINVAL},
      {e.emfile, WSAEMFILE, WSAEMFILE},
      {e.ewouldblock, WSAEWOULDBLOCK, WSAEWOULDBLOCK},
      {e.eagain, WSAEWOULDBLOCK, WSAEWOULDBLOCK},
      {e.einprogress, WSAEWOULDBLOCK, WSAEWOULDBLOCK},
      {e.ealready, WSAEALREADY, WSAEALREADY},
      {e.enotsock, WSAENOTSOCK, WSAENOTSOCK},
      {e.edestaddrreq, WSAEDESTADDRREQ, WSAEDESTADDRREQ},
      {e.emsgsize, WSAEMSGSIZE, WSAEMSGSIZE},
      {e.enoprotoopt, WSAENOPROTOOPT, WSAENOPROTOOPT},
      {e.eprotonosupport, WSAEPROTONOSUPPORT, WSAEPROTONOSUPPORT},
      {e.eopnotsupp, WSAEOPNOTSUPP, WSAEOPNOTSUPP},
      {e.eafnosupport, WSAEAFNOSUPPORT, WSAEAFNOSUPPORT},
      {e.eaddrinuse, WSAEADDRINUSE, WSAEADDRINUSE},
      {e.eaddrnotavail, WSAEADDRNOTAVAIL, WSAEADDRNOTAVAIL},
      {e.enetdown, WSAENETDOWN, WSAENETDOWN},
      {e.enetunreach, WSAENETUNREACH, WSAENETUNREACH},
      {e.enetreset, WSAENETRESET, WSAENETRESET},
      {e.econnaborted, WSAECONNABORTED, WSAECONNABORTED},
      {e.econnreset, WSAECONNRESET, WSAECONNRESET},
      {e.enobufs, WSAENOBUFS, WSAENOBUFS},
      {e.eisconn, WSAEISCONN, WSAEISCONN},
      {e.enotconn, WSAENOTCONN, WSAENOTCONN},
      {e.eshutdown, WSAESHUTDOWN, WSAESHUTDOWN},
      {e.etimedout, WSAETIMEDOUT, WSAETIMEDOUT},
      {e.econnrefused, WSAECONNREFUSED, WSAECONNRESET},
      {e.ehostdown, WSAEHOSTDOWN, WSAEHOSTDOWN},
      {e.ehostunreach, WSAEHOSTUNREACH, WSAEHOSTUNREACH},
      {e.epipe, WSAECONNRESET, WSAECONNRESET},
  };
  for (const Row& r : rows) {
    // Leaving out the second argument must mean a stream socket.
    EXPECT_EQ(wsa_error_from_errno(r.err), r.stream) << "errno " << r.err;
    EXPECT_EQ(wsa_error_from_errno(r.err, true), r.datagram) << "errno " << r.err << " datagram";
  }
  // An errno outside the table still gives an error, so a failure cannot turn into 0, which means
  // success.
  EXPECT_EQ(wsa_error_from_errno(99999), WSAEINVAL) << "no counterpart";
}

TEST(GaiMapping, EveryTableEntry) {
  const probe::GaiCodes g = probe::gai_codes();
  struct Row {
    int eai;
    int wsa;
  };
  // These codes are a separate number space from errno, so they need their own translation; 0
  // stays success here as well.
  const Row rows[] = {
      {0, 0},
      {g.noname, WSAHOST_NOT_FOUND},
      {g.again, WSATRY_AGAIN},
      {g.fail, WSANO_RECOVERY},
      {g.nodata, WSANO_DATA},
  };
  for (const Row& r : rows) EXPECT_EQ(wsa_error_from_gai(r.eai), r.wsa) << "eai " << r.eai;
}

TEST(LastError, IsSetAndRead) {
  WSASetLastError(10061);
  EXPECT_EQ(WSAGetLastError(), 10061);
  // Zero must be stored like another value, and it also leaves no stale error behind for tests
  // that run later in this process.
  WSASetLastError(0);
  EXPECT_EQ(WSAGetLastError(), 0);
}

}  // namespace
