// IPv4 socket addresses: building one from an address and a port, reading the port and the
// dotted text back, and the first address of a host entry as the library writes it into a
// byte buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vigil/socket/SocketAddress.h"
#include "vigil/socket_services/ErrorReport.h"
#include "vigil/tests/support/expect_report.h"

namespace {

using vigil::ErrorReport;
using vigil::test_support::expect_report;

uint32_t address_of(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};
  uint32_t v;
  std::memcpy(&v, bytes, 4);
  return v;
}

TEST(SocketAddress, CarriesTheAddressAndThePortInNetworkOrder) {
  struct Case {
    int32_t port;
    uint8_t high, low;  // the port's bytes on the wire
  };
  const Case cases[] = {
      {0, 0, 0}, {1, 0, 1}, {1980, 0x07, 0xBC}, {32768, 0x80, 0}, {65535, 0xFF, 0xFF}};
  const uint32_t address = address_of(10, 1, 2, 3);
  for (const Case& c : cases) {
    const plat::SOCKADDR_IN sa = vigil::SocketAddress(address, c.port);
    EXPECT_EQ(sa.sin_family, plat::WS_AF_INET);
    EXPECT_EQ(sa.sin_addr, address);
    uint8_t wire[2];
    std::memcpy(wire, &sa.sin_port, 2);
    EXPECT_EQ(wire[0], c.high) << c.port;
    EXPECT_EQ(wire[1], c.low) << c.port;
    for (char z : sa.sin_zero) EXPECT_EQ(z, 0);
    EXPECT_EQ(vigil::PortOf(sa), c.port);
  }
}

TEST(SocketAddress, APortOutsideSixteenBitsIsAnOverflow) {
  for (int32_t port : {-1, 65536, 1 << 20}) {
    SCOPED_TRACE(port);
    expect_report([&] { vigil::SocketAddress(0, port); }, 6, "modSocketMaster.UnsignedToSignedWord",
                  "Overflow");
  }
}

TEST(SocketAddress, DottedTextIsTheBytesInMemoryOrder) {
  EXPECT_EQ(vigil::DottedText(address_of(127, 0, 0, 1)), "127.0.0.1");
  EXPECT_EQ(vigil::DottedText(address_of(255, 255, 255, 255)), "255.255.255.255");
  EXPECT_EQ(vigil::DottedText(address_of(0, 0, 0, 0)), "0.0.0.0");
  EXPECT_EQ(vigil::DottedText(vigil::kNoAddress), "1.0.0.0");
}

TEST(SocketAddress, FirstAddressReadsAnEntryInAByteBuffer) {
  // An entry as the lookups lay it out: the record, then the list, then the addresses.
  alignas(plat::HOSTENT) char buffer[256] = {};
  char* list_at = buffer + sizeof(plat::HOSTENT);
  char* addresses = list_at + 3 * sizeof(char*);
  const uint32_t first = address_of(192, 0, 2, 7), second = address_of(192, 0, 2, 8);
  std::memcpy(addresses, &first, 4);
  std::memcpy(addresses + 4, &second, 4);
  char* list[3] = {addresses, addresses + 4, nullptr};
  std::memcpy(list_at, list, sizeof list);
  plat::HOSTENT entry{};
  entry.h_addr_list = reinterpret_cast<char**>(list_at);
  std::memcpy(buffer, &entry, sizeof entry);

  uint32_t got = 0;
  ASSERT_TRUE(vigil::FirstAddress(reinterpret_cast<const plat::HOSTENT*>(buffer), got));
  EXPECT_EQ(got, first);

  // An empty list, a null list and no entry give nothing and leave the output alone.
  char* empty[1] = {nullptr};
  std::memcpy(list_at, empty, sizeof empty);
  got = 42;
  EXPECT_FALSE(vigil::FirstAddress(reinterpret_cast<const plat::HOSTENT*>(buffer), got));
  entry.h_addr_list = nullptr;
  std::memcpy(buffer, &entry, sizeof entry);
  EXPECT_FALSE(vigil::FirstAddress(reinterpret_cast<const plat::HOSTENT*>(buffer), got));
  EXPECT_FALSE(vigil::FirstAddress(nullptr, got));
  EXPECT_EQ(got, 42u);
}

}  // namespace
