// platform/posix.h after the platform's API: the platform's names and the C library's both
// mean what they say, whichever header comes first (posix_header_first_test.cpp has the other
// order). In an optimised build glibc's byte-order macros would otherwise replace them.
#include <gtest/gtest.h>

#include <string>

#include "vigil/platform/posix.h"
#include "vigil/platform/winsock.h"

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

// The platform reads the plain a.b.c.d form by hand: every text gives the address the C
// library's inet_aton gives (or INADDR_NONE where inet_aton refuses it), the forms near the
// plain one and a sweep of short texts of digits, dots and a few other characters included.
TEST(PosixHeaderAfterWinsock, AddressTextReadsAsTheCLibraryReadsIt) {
  const auto expected = [](const std::string& text) {
    in_addr a{};
    return ::inet_aton(text.c_str(), &a) == 0 ? plat::INADDR_NONE : a.s_addr;
  };
  const char* const near[] = {"1.2.3.4",
                              "0.0.0.0",
                              "255.255.255.255",
                              "255.255.255.254",
                              "1.2.3.4 ",
                              "1.2.3.4x",
                              "01.2.3.4",
                              "1.2.3.04",
                              "00.1.1.1",
                              "1.2.3.256",
                              "1.2.3.",
                              ".1.2.3",
                              "1..2.3",
                              "1.2.3.4.",
                              "1234.1.1.1",
                              "1.2.3.4.5",
                              "127.000.0.1",
                              "0x1.2.3.4",
                              "1.2.3.0x4",
                              "1.2.3",
                              "1.2",
                              "1",
                              "",
                              " 1.2.3.4",
                              "1.2.3.4\t",
                              "9.99.100.254"};
  for (const char* text : near) EXPECT_EQ(plat::inet_addr(text), expected(text)) << text;

  // Texts of up to five parts, most of them plain; some with a leading zero, a part above 255,
  // a missing or doubled dot, or something after the last part.
  uint32_t seed = 1;
  const auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  const char* const endings[] = {"", "", "", "", " ", "x", ".", "0"};
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    const uint32_t parts = 3 + next(3);
    for (uint32_t k = 0; k < parts; ++k) {
      if (k > 0) text += next(16) == 0 ? "" : next(16) == 0 ? ".." : ".";
      if (next(8) == 0) text += '0';
      text += std::to_string(next(8) == 0 ? next(1000) : next(256));
    }
    text += endings[next(8)];
    ASSERT_EQ(plat::inet_addr(text.c_str()), expected(text)) << '"' << text << '"';
  }
}

}  // namespace
