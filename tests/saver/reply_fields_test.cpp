// The stats reply's split into fields and the local-sender rule, without a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vigil/platform/posix.h"
#include "vigil/saver/core/LocalSender.h"
#include "vigil/saver/core/PanelTable.h"
#include "vigil/saver/core/ReplyFields.h"

using namespace vigil::saver;
using vigil::stats_protocol::split_fields;

namespace {

struct SplitCase {
  const char* text;
  std::vector<std::string> fields;
};

class SplitFields : public ::testing::TestWithParam<SplitCase> {};

// A text with n separators gives n + 1 fields. Empty parts are kept, so a field's position never
// shifts when one before it is empty: "a||b" has "b" third, and the empty text is one empty field.
TEST_P(SplitFields, EverySeparatorCounts) {
  EXPECT_EQ(split_fields(GetParam().text), GetParam().fields)
      << "text: \"" << GetParam().text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SplitFields,
    ::testing::Values(SplitCase{"12 %", {"12 %"}}, SplitCase{"a|b|c", {"a", "b", "c"}},
                      SplitCase{"a||b", {"a", "", "b"}}, SplitCase{"|a|", {"", "a", ""}},
                      SplitCase{"|", {"", ""}}, SplitCase{"||", {"", "", ""}},
                      SplitCase{" a | b ", {" a ", " b "}},     // no trimming
                      SplitCase{"x\xc2\xa6y", {"x\xc2\xa6y"}},  // a broken bar is no separator
                      SplitCase{"", {""}}));

// Exactly one match is wanted: with none a field would have nowhere to be shown, and with two its
// label would be ambiguous. The inner loop compares with earlier fields only, which covers each
// pair once.
TEST(FieldLabels, EveryFieldHasItsOwnLabelOfThePanel) {
  for (std::size_t i = 0; i < kFieldLabels.size(); ++i) {
    const FieldLabel& f = kFieldLabels[i];
    int found = 0;
    for (const LabelDesign& d : panel_labels())
      if (std::string(d.name) == f.name && d.index == f.index) ++found;
    EXPECT_EQ(found, 1) << "field " << i << ": " << f.name << "(" << f.index << ")";
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_FALSE(std::string(kFieldLabels[j].name) == f.name && kFieldLabels[j].index == f.index)
          << "fields " << j << " and " << i << " share a label";
  }
}

// The machine's own IPv4 addresses, other than loopback ones, as getifaddrs gives them.
std::vector<std::string> own_non_loopback_addresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  // A failure gives an empty list, which the test below treats like a machine without such
  // addresses.
  if (getifaddrs(&list) != 0) return out;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface may have no address at all, so the pointer is tested before its family is read.
    // The cast below is valid for AF_INET entries only.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const in_addr a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    if ((ntohl(a.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    out.push_back(text);
  }
  // The texts in the result are copies, so the list can go now.
  freeifaddrs(list);
  return out;
}

TEST(LocalSender, LoopbackIsLocalAndOddTextsAreNot) {
  struct Row {
    const char* address;
    bool local;
  } rows[] = {{"127.0.0.1", true},  {"127.255.255.254", true},  {"127.1.2.3", true},
              {"128.0.0.1", false}, {"126.255.255.255", false}, {"", false},
              {"localhost", false}, {"127.0.0", false},         {"127.0.0.1 ", false}};
  for (const Row& r : rows)
    EXPECT_EQ(is_local_sender(r.address), r.local) << "\"" << r.address << "\"";
}

TEST(LocalSender, OwnAddressesAreLocalOthersNot) {
  const std::vector<std::string> own = own_non_loopback_addresses();
  for (const std::string& a : own) EXPECT_TRUE(is_local_sender(a)) << a;
  // Documentation addresses (TEST-NET-2 and -3) are nobody's unless configured here.
  for (const char* other : {"198.51.100.7", "203.0.113.9"}) {
    // If this machine does have the address, it is rightly local and the loop above has already
    // checked it.
    bool configured = false;
    for (const std::string& a : own) configured = configured || a == other;
    if (!configured) {
      EXPECT_FALSE(is_local_sender(other)) << other;
    }
  }
  // The skip comes last so that the checks on foreign addresses run even where the first loop had
  // nothing to check.
  if (own.empty()) GTEST_SKIP() << "this machine has no non-loopback IPv4 address to check";
}

}  // namespace
