// RoutingTable and KeyedCollection: slot rules, the index against a plain scan, keyed order.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "vigil/socket_services/ErrorReport.h"
#include "vigil/socket_services/KeyedCollection.h"
#include "vigil/socket_services/NetErrors.h"
#include "vigil/socket_services/RoutingTable.h"
#include "vigil/tests/support/expect_report.h"

namespace {

using vigil::RoutingTable;
using vigil::test_support::expect_report;

// Drives a RoutingTable through Add, Remove, Replace and ZeroCount and reads the outcome back
// through Count, Storage, Find and ObjectAt. Find and ObjectAt number slots from 1 and Storage
// from 0, so slot 2 is Storage()[1], and a Find of 0 means no match. The fixed cases pin the slot
// layout after a few calls, and the parameterised one compares Find with scan after each random
// step. The table refers to endpoints weakly, so the tests hold the shared_ptr themselves while
// they compare objects. KeyedCollection is checked separately at the end.
struct Dummy : vigil::SocketEndpoint {
  void WndProc(int32_t, int32_t, int32_t, int32_t) override {}
};

std::vector<int32_t> handles(const RoutingTable& t) {
  std::vector<int32_t> h;
  h.reserve(static_cast<size_t>(t.Count()));
  for (int32_t i = 0; i < t.Count(); ++i) h.push_back(t.Storage()[static_cast<size_t>(i)].handle);
  return h;
}

// The result the table's rules define: the first slot 1..count holding the handle.
int32_t scan(const RoutingTable& t, int32_t handle) {
  // Bounded by Count(), not by the storage size: after ZeroCount the storage still holds the old
  // handles, which must not match.
  for (int32_t i = 1; i <= t.Count(); ++i) {
    if (t.Storage()[static_cast<size_t>(i - 1)].handle == handle) return i;
  }
  return 0;
}

TEST(RoutingTable, FreeSlotIsReusedBeforeGrowth) {
  auto a = std::make_shared<Dummy>(), b = std::make_shared<Dummy>();
  RoutingTable t;
  t.Add(10, a);
  t.Add(20, a);
  t.Add(30, a);
  t.Remove(20);
  // Remove leaves the slot in place with handle -1 and an empty object, so handle 30 keeps slot 3.
  EXPECT_EQ(handles(t), (std::vector<int32_t>{10, -1, 30}));
  EXPECT_TRUE(t.Storage()[1].object.expired());
  t.Add(40, b);
  EXPECT_EQ(handles(t), (std::vector<int32_t>{10, 40, 30}));
  EXPECT_EQ(t.Count(), 3);
  EXPECT_EQ(t.Storage().size(), 3u);
  EXPECT_EQ(t.Find(40), 2);
  EXPECT_EQ(t.ObjectAt(2).lock(), b);
}

TEST(RoutingTable, AddingAHandleAlreadyThereChangesNothing) {
  auto a = std::make_shared<Dummy>(), b = std::make_shared<Dummy>();
  RoutingTable t;
  t.Add(10, a);
  t.Add(20, a);
  t.Add(20, b);  // no free slot before slot 2
  EXPECT_EQ(handles(t), (std::vector<int32_t>{10, 20}));
  EXPECT_EQ(t.ObjectAt(2).lock(), a);
  // A free slot before the existing one takes the pair: the handle is then in two slots and
  // the first one routes.
  t.Remove(10);
  t.Add(20, b);
  EXPECT_EQ(handles(t), (std::vector<int32_t>{20, 20}));
  EXPECT_EQ(t.Find(20), 1);
  // Only the first match goes, which leaves {-1, 20}, so the older pair in slot 2 routes again.
  t.Remove(20);
  EXPECT_EQ(t.Find(20), 2);
  EXPECT_EQ(t.ObjectAt(2).lock(), a);
}

TEST(RoutingTable, RemoveAndReplaceOfAnUnknownHandleChangeNothing) {
  auto a = std::make_shared<Dummy>(), b = std::make_shared<Dummy>();
  RoutingTable t;
  t.Add(5, a);
  t.Remove(6);
  t.Replace(6, b);
  EXPECT_EQ(handles(t), (std::vector<int32_t>{5}));
  EXPECT_EQ(t.ObjectAt(1).lock(), a);
  t.Replace(5, b);
  EXPECT_EQ(t.ObjectAt(1).lock(), b);
}

TEST(RoutingTable, ZeroCountMatchesNothingAndTheNextAddRestartsAtSlotOne) {
  auto a = std::make_shared<Dummy>();
  RoutingTable t;
  t.Add(1, a);
  t.Add(2, a);
  t.Add(3, a);
  t.ZeroCount();
  EXPECT_EQ(t.Count(), 0);
  EXPECT_EQ(t.Storage().size(), 3u);
  EXPECT_EQ(t.Find(1), 0);
  // The old slot 3 still holds this handle but lies beyond the count, so the pair goes into slot 1
  // and the storage shrinks from 3 entries to 1.
  t.Add(3, a);
  EXPECT_EQ(t.Count(), 1);
  EXPECT_EQ(t.Storage().size(), 1u);
  EXPECT_EQ(handles(t), (std::vector<int32_t>{3}));
  t.ResetStorage();
  EXPECT_EQ(t.Count(), 0);
  // An ASSERT, since the next lines read entry 0. That entry has handle 0, not the -1 of a removed
  // slot.
  ASSERT_EQ(t.Storage().size(), 1u);
  EXPECT_EQ(t.Storage()[0].handle, 0);
  EXPECT_TRUE(t.Storage()[0].object.expired());
}

// Handles one apart, and handles 256 apart, which Find's slots found lately keep in one place.
class RoutingTableSpread : public ::testing::TestWithParam<int32_t> {};

TEST_P(RoutingTableSpread, IndexAgreesWithAScanUnderRandomUse) {
  const int32_t spread = GetParam();
  // -1 is not scaled, as it marks a free slot; with a spread of 256, 2 becomes 512.
  auto handle_of = [spread](int32_t n) { return n < 0 ? n : n * spread; };
  auto a = std::make_shared<Dummy>();
  RoutingTable t;
  std::mt19937 rng(12345);
  for (int step = 0; step < 20000; ++step) {
    // The remainder gives -1 to 38, so 39 is probed below but never added.
    const int32_t h = handle_of(static_cast<int32_t>(rng() % 40) - 1);  // -1 included
    switch (rng() % 7) {
      case 0:
      case 1:
      case 2: t.Add(h, a); break;
      case 3:
      case 4: t.Remove(h); break;
      case 5: t.Replace(h, a); break;
      default:
        // One step in 7 * 50 = 350 on average, about 57 in the run, which leaves time between them
        // for free and duplicate slots to build up.
        if (rng() % 50 == 0) t.ZeroCount();
        break;
    }
    // Probing -1 checks that Find gives the first free slot, just as the scan does.
    for (int32_t n = -1; n < 40; ++n) {
      const int32_t probe = handle_of(n);
      ASSERT_EQ(t.Find(probe), scan(t, probe)) << "step " << step << " handle " << probe;
    }
    // The storage holds exactly count slots after each growth (a zeroed count keeps it).
    if (t.Count() != 0) {
      ASSERT_EQ(t.Storage().size(), static_cast<size_t>(t.Count()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Handles, RoutingTableSpread, ::testing::Values(1, 256));

TEST(KeyedCollection, KeepsOrderAndReportsBadKeys) {
  vigil::KeyedCollection<int> c;
  c.Add("S3", 3);
  c.Add("S1", 1);
  c.Add("S2", 2);
  EXPECT_EQ(c.Keys(), (std::vector<std::string>{"S3", "S1", "S2"}));
  c.Remove("S1");
  EXPECT_EQ(c.Keys(), (std::vector<std::string>{"S3", "S2"}));
  EXPECT_EQ(c.Item("S2"), 2);
  EXPECT_TRUE(c.Contains("S3"));
  EXPECT_FALSE(c.Contains("S1"));
  const struct {
    const char* what;
    int32_t number;
    const char* source;
  } rows[] = {{"add", vigil::sck::kKeyTaken, "Collection.Add"},
              {"item", vigil::sck::kInvalidCall, "Collection.Item"},
              {"remove", vigil::sck::kInvalidCall, "Collection.Remove"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    expect_report(
        [&] {
          if (std::string(r.what) == "add") c.Add("S3", 9);
          if (std::string(r.what) == "item") c.Item("S9");
          if (std::string(r.what) == "remove") c.Remove("S9");
        },
        r.number, r.source);
  }
  // The refused calls changed nothing: S3 and S2 remain.
  EXPECT_EQ(c.Count(), 2u);
}

}  // namespace
