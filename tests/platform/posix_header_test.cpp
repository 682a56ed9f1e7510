// platform/posix.h after the platform's API: the platform's names and the C library's both
// mean what they say, whichever header comes first (posix_header_first_test.cpp has the other
// order). In an optimised build glibc's byte-order macros would otherwise replace them.
#include <gtest/gtest.h>

#include "platform/posix.h"
#include "platform/winsock.h"

namespace {

TEST(PosixHeaderAfterWinsock, BothNamesakesMeanTheirOwn) {
  EXPECT_EQ(plat::INADDR_NONE, 0xFFFFFFFFu);
  EXPECT_EQ(plat::htons(0x1234), ::htons(0x1234));
  EXPECT_EQ(plat::ntohs(0x1234), ::ntohs(0x1234));
  EXPECT_EQ(plat::htonl(0x12345678u), ::htonl(0x12345678u));
  EXPECT_EQ(plat::ntohl(0x12345678u), ::ntohl(0x12345678u));
  in_addr a{};
  ASSERT_EQ(::inet_aton("1.2.3.4", &a), 1);
  EXPECT_EQ(plat::inet_addr("1.2.3.4"), a.s_addr);
}

}  // namespace
