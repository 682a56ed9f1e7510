// Error texts and the word conversions: the table of texts and the conversions' edge cases.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

#include "vigil/socket_services/ErrorReport.h"
#include "vigil/socket_services/NetErrors.h"
#include "vigil/tests/support/expect_report.h"

namespace ms = vigil::modSocketMaster;
using vigil::test_support::expect_report;

namespace {

struct CodeText {
  int32_t code;
  const char* text;
};

const CodeText kTexts[] = {
    {10004, "Interrupted function call."},
    {10013, "Permission denied."},
    {10014, "Bad address."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Resource temporarily unavailable."},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on nonsocket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported."},
    {10046, "Protocol family not supported."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Network dropped connection on reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send after socket shutdown."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10065, "No route to host."},
    {10067, "Too many processes."},
    {10091, "Network subsystem is unavailable."},
    {10092, "Winsock.dll version out of range."},
    {10093, "Successful WSAStartup not yet performed."},
    {11001, "Host not found."},
    {11002, "Nonauthoritative host not found."},
    {11003, "This is a nonrecoverable error."},
    {11004, "Valid name, no data record of requested type."},
};

TEST(DescribeNetworkError, EveryKnownCodeHasItsOwnText) {
  ASSERT_EQ(std::size(kTexts), 40u);
  std::set<std::string> seen;
  for (const CodeText& row : kTexts) {
    SCOPED_TRACE(row.code);
    const std::string text = ms::DescribeNetworkError(row.code);
    EXPECT_EQ(text, row.text);
    EXPECT_EQ(text.back(), '.');
    EXPECT_TRUE(seen.insert(text).second) << "shared text";
  }
}

TEST(DescribeNetworkError, EveryOtherCodeIsUnknown) {
  std::set<int32_t> known;
  for (const CodeText& row : kTexts) known.insert(row.code);
  // Left-out Windows Sockets codes, the component's own numbers, 0, negatives and extremes.
  for (int32_t code : {0, -1, 7, 6, vigil::sck::kWrongProtocolOrState, vigil::sck::kInvalidArgument,
                       vigil::sck::kUnsupportedType, vigil::sck::kInvalidState, 10009, 10059, 10062,
                       10063, 10064, 10101, 11000, 11005, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(ms::DescribeNetworkError(code), "Unknown error.");
  }
  // Nothing in the whole Windows Sockets range outside the table has a text.
  for (int32_t code = 10000; code <= 11100; ++code) {
    if (known.count(code) == 0) {
      EXPECT_EQ(ms::DescribeNetworkError(code), "Unknown error.") << code;
    }
  }
}

TEST(WordConversions, SignedWordToUnsigned) {
  const struct {
    int16_t in;
    int32_t out;
  } rows[] = {{-1, 65535}, {-32768, 32768}, {0, 0}, {32767, 32767}, {1, 1}, {-2, 65534}};
  for (const auto& r : rows) EXPECT_EQ(ms::SignedWordToUnsigned(r.in), r.out) << r.in;
}

TEST(WordConversions, UnsignedToSignedWordInRange) {
  const struct {
    int32_t in;
    int16_t out;
  } rows[] = {{0, 0}, {32767, 32767}, {32768, -32768}, {65535, -1}, {1980, 1980}, {65534, -2}};
  for (const auto& r : rows) EXPECT_EQ(ms::UnsignedToSignedWord(r.in), r.out) << r.in;
}

TEST(WordConversions, UnsignedToSignedWordOutOfRangeRaisesOverflow) {
  for (int32_t in : {65536, -1, INT_MIN, INT_MAX, 100000}) {
    SCOPED_TRACE(in);
    const vigil::ErrorReport e =
        expect_report([&] { ms::UnsignedToSignedWord(in); }, vigil::sck::kOverflow,
                      "modSocketMaster.UnsignedToSignedWord", vigil::sck::kOverflowText);
    EXPECT_STREQ(e.what(), "Overflow");
  }
}

TEST(WordConversions, RoundTripOverTheWholeRange) {
  for (int32_t v = 0; v <= 65535; ++v) {
    ASSERT_EQ(ms::SignedWordToUnsigned(ms::UnsignedToSignedWord(v)), v);
  }
}

TEST(WordConversions, LoWordAndHiWord) {
  const struct {
    int32_t in;
    int32_t lo;
    int32_t hi;
  } rows[] = {
      {32 * 65536 + 8, 8, 32}, {-1, 65535, 65535},
      {INT_MIN, 0, 32768},     {32767 * 65536, 0, 32767},
      {65535, 65535, 0},       {0, 0, 0},
      {INT_MAX, 65535, 32767}, {static_cast<int32_t>(0x80010002u), 2, 0x8001},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(ms::LoWord(r.in), r.lo);
    EXPECT_EQ(ms::HiWord(r.in), r.hi);
  }
}

TEST(TextFromCString, ReadsUpToTheTerminator) {
  const char dotted[] = "127.0.0.1";
  const char embedded[] = {'a', 'b', '\0', 'c', '\0'};
  const char lone[] = {'\0'};
  const char high[] = {'\xE9', '\x80', '\0'};  // é and the euro sign in the system code page
  EXPECT_EQ(ms::TextFromCString(dotted), "127.0.0.1");
  EXPECT_EQ(ms::TextFromCString(embedded), "ab");
  EXPECT_EQ(ms::TextFromCString(lone), "");
  EXPECT_EQ(ms::TextFromCString(nullptr), "");
  EXPECT_EQ(ms::TextFromCString(high), "\xC3\xA9\xE2\x82\xAC");
}

}  // namespace
