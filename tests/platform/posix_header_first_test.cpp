// platform/posix.h before the platform's API: the other order of posix_header_test.cpp.
#include <gtest/gtest.h>

#include "vigil/platform/posix.h"
#include "vigil/platform/winsock.h"

namespace {

// Compares the plat constant and byte-order functions with fixed values and the C library's own
// results, then reads a port stored in a native sockaddr_in back through plat::ntohs.
TEST(PosixHeaderBeforeWinsock, BothNamesakesMeanTheirOwn) {
  EXPECT_EQ(plat::INADDR_NONE, 0xFFFFFFFFu);
  EXPECT_EQ(plat::htons(0x1234), ::htons(0x1234));
  EXPECT_EQ(plat::ntohs(0x1234), ::ntohs(0x1234));
  EXPECT_EQ(plat::htonl(0x12345678u), ::htonl(0x12345678u));
  EXPECT_EQ(plat::ntohl(0x12345678u), ::ntohl(0x12345678u));
  sockaddr_in sa{};
  sa.sin_port = ::htons(1980);
  EXPECT_EQ(plat::ntohs(sa.sin_port), 1980);
}

}  // namespace
