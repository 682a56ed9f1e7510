// The stats link of the real saver window (offscreen) over real loopback sockets, against a
// fake monitor service: a plain UDP socket of the test on 127.0.0.1:1979 that sees every
// request and sends replies to the saver. The window's timers are stopped; the tests run the
// tick themselves, and pump Qt's event loop until the saver has taken every datagram waiting
// for it (read from the kernel's receive queue in /proc/net/udp), so no test waits on time.
#include "vigil/platform/fault.h"
#include "vigil/platform/posix.h"
#include "vigil/saver/core/PanelTable.h"
#include "vigil/saver/ui/FrmScreenSaver.h"
#include "vigil/saver/ui/SocketLink.h"
#include "vigil/saver/ui/TwipsLabel.h"
#include "vigil/socket/CSocketMaster.h"
#include "vigil/tests/saver/udp_peer.h"
#include "vigil/tests/support/field_labels.h"
#include "vigil/tests/support/notice_capture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace vigil::saver;
using namespace vigil::saver::test;

namespace {

const Endpoint kSaver{"127.0.0.1", 1980};
const Endpoint kMonitor{"127.0.0.1", 1979};

// Bytes waiting in the receive queue of the UDP socket bound to `local`, from /proc/net/udp;
// -1 when no such socket exists.
long receive_queue_of(const Endpoint& local) {
  for (const UdpSocketRow& row : udp_sockets())
    if (row.local == local) return row.receive_queue;
  return -1;
}

std::string own_non_loopback_address() {
  std::string found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (const ifaddrs* i = list; i && found.empty(); i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const in_addr a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    if ((ntohl(a.s_addr) >> 24) == 127) continue;
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, ip, sizeof ip);
    found = ip;
  }
  freeifaddrs(list);
  return found;
}

const char* const kRequest = "screensaver";

class StatsLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<FrmScreenSaver>(QString());
    window->set_end_program([this] { ++ended; });
    // The tests run the tick and the drift themselves.
    window->Timer2->stop();
    window->Timer1->stop();
    auto owned = std::make_unique<SocketLink>(*window->Picture1);
    link = owned.get();
    window->hold_stats_link(std::move(owned));
    labels = vigil::test_support::field_labels(*window->Picture1);
    for (TwipsLabel* l : labels) designed.push_back(l->text().toStdString());
  }
  void TearDown() override {
    plat::fault::disarm_all();
    window.reset();
  }

  // The fake monitor on 127.0.0.1:1979.
  void start_monitor() { ASSERT_TRUE(monitor.bind(kMonitor)) << std::strerror(errno); }

  // Runs Qt's event loop until the saver's socket bound to `at` has no datagram waiting.
  // Datagrams must be waiting when it starts (a reply that never reached the saver would
  // otherwise look like one it ignored).
  void pump_until_taken(const Endpoint& at = kSaver) {
    ASSERT_GT(receive_queue_of(at), 0) << "nothing waits for the saver at " << at;
    QElapsedTimer t;
    t.start();
    while (receive_queue_of(at) > 0 && t.elapsed() < 3000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(receive_queue_of(at), 0) << "the saver did not take its datagrams at " << at;
    // The handler of the last one has returned by now: it ran inside processEvents.
  }

  void send_reply(const std::string& reply, const Endpoint& to = kSaver) {
    ASSERT_TRUE(monitor.send_to(reply, to)) << std::strerror(errno);
  }

  // Each label's text against what it should show: a field, or nullopt for its designed text.
  void expect_labels(const std::array<std::optional<std::string>, 16>& want,
                     const std::string& why) {
    for (int i = 0; i < 16; ++i) {
      const std::string expected = want[i] ? *want[i] : designed[i];
      EXPECT_EQ(labels[i]->text().toStdString(), expected) << why << ": field " << i;
    }
  }
  void expect_designed(const std::string& why) { expect_labels({}, why); }

  std::unique_ptr<FrmScreenSaver> window;
  SocketLink* link = nullptr;
  std::array<TwipsLabel*, 16> labels{};
  std::vector<std::string> designed;
  Udp monitor;
  int ended = 0;
  vigil::test_support::NoticeCapture notices;
};

TEST_F(StatsLinkTest, LoadBindsToLoopback1980AndEveryTickSendsOneRequest) {
  start_monitor();
  window->Load();
  EXPECT_EQ(link->Socket1().State(), vigil::sckOpen);
  EXPECT_EQ(link->Socket1().Protocol(), vigil::sckUDPProtocol);
  EXPECT_EQ(link->Socket1().LocalPort(), 1980);
  EXPECT_EQ(link->Socket1().LocalIP(), "127.0.0.1");
  EXPECT_TRUE(monitor.take_all().empty()) << "Load sends nothing";

  for (int tick = 1; tick <= 3; ++tick) {
    window->Timer2_Timer();
    const auto got = monitor.take_all();
    ASSERT_EQ(got.size(), 1u) << "tick " << tick;
    EXPECT_EQ(got[0].first, kRequest);
    EXPECT_EQ(got[0].second, kSaver);
  }
  expect_designed("a monitor that never answers");
  EXPECT_TRUE(notices.shown.empty());
}

TEST_F(StatsLinkTest, WithoutAServiceRequestsGoOnAndLabelsKeepTheirDesignedTexts) {
  // Nothing listens on 1979: the requests go nowhere, nothing fails and nothing is shown.
  window->Load();
  for (int tick = 0; tick < 3; ++tick) {
    window->Timer2_Timer();
    QCoreApplication::processEvents();
    EXPECT_EQ(link->Socket1().State(), vigil::sckOpen) << "tick " << tick;
  }
  expect_designed("no service");
  EXPECT_TRUE(notices.shown.empty());
  // A service that starts later gets the next request from the same address and port.
  start_monitor();
  window->Timer2_Timer();
  const auto got = monitor.take_all();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::make_pair(std::string(kRequest), kSaver));
}

// Replies of every shape: what each label shows afterwards (nullopt: its designed text).
struct ReplyCase {
  const char* name;
  std::string reply;
  std::array<std::optional<std::string>, 16> labels;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

std::array<std::optional<std::string>, 16> fields_shown(std::initializer_list<std::string> first) {
  std::array<std::optional<std::string>, 16> out{};
  int i = 0;
  for (const std::string& f : first) out[i++] = f;
  return out;
}

std::string numbered_fields(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += (i ? "|" : "") + ("f" + std::to_string(i));
  return s;
}

std::vector<ReplyCase> reply_cases() {
  std::array<std::optional<std::string>, 16> sixteen{};
  for (int i = 0; i < 16; ++i) sixteen[i] = "f" + std::to_string(i);
  return {
      {"ThreeFields", "12 %|2,394.00 MHz|host up 3 days",
       fields_shown({"12 %", "2,394.00 MHz", "host up 3 days"})},
      {"SixteenFields", numbered_fields(16), sixteen},
      {"TwentyFields", numbered_fields(20), sixteen},
      {"TwoSeparatorsInARow", "a||b", fields_shown({"a", "", "b"})},
      {"SeparatorsAtBothEnds", "|x|", fields_shown({"", "x", ""})},
      {"NoSeparator", "just one text, kept as it is ",
       fields_shown({"just one text, kept as it is "})},
      {"EmptyDatagram", "", {}},
      {"MarkupStaysText", "<b>bold</b>|&amp;", fields_shown({"<b>bold</b>", "&amp;"})},
      {"CodePageBytes", "caf\xe9|\x80", fields_shown({"caf\xc3\xa9", "\xe2\x82\xac"})},
  };
}

class StatsLinkReplies : public StatsLinkTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(StatsLinkReplies, FieldsGoIntoTheirLabels) {
  start_monitor();
  window->Load();
  send_reply(GetParam().reply);
  pump_until_taken();
  expect_labels(GetParam().labels, GetParam().name);
  EXPECT_EQ(link->Socket1().State(), vigil::sckOpen);
}

INSTANTIATE_TEST_SUITE_P(Shapes, StatsLinkReplies, ::testing::ValuesIn(reply_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatsLinkTest, EachReplyOverwritesOnlyTheFieldsItHas) {
  start_monitor();
  window->Load();
  send_reply(numbered_fields(16));
  pump_until_taken();
  send_reply("x|y");
  pump_until_taken();
  auto want = fields_shown({"x", "y"});
  for (int i = 2; i < 16; ++i) want[i] = "f" + std::to_string(i);
  expect_labels(want, "a short reply after a full one");
}

TEST_F(StatsLinkTest, TwoRepliesWaitingAtOnceAreBothShownInOrder) {
  start_monitor();
  window->Load();
  // Both are in the saver's queue before Qt runs again, so one notification finds both.
  send_reply("a|b|c");
  send_reply("d");
  pump_until_taken();
  // "d" came last (Label50), and the first reply was shown too: its fields 1 and 2 stay.
  expect_labels(fields_shown({"d", "b", "c"}), "two waiting replies");
}

TEST_F(StatsLinkTest, TheTicksPumpShowsAWaitingReplyBeforeItsRequestLeaves) {
  start_monitor();
  window->Load();
  send_reply("7 %");
  window->Timer2_Timer();
  EXPECT_EQ(window->Picture1->Label50->text().toStdString(), "7 %");
  EXPECT_EQ(receive_queue_of(kSaver), 0);
  const auto got = monitor.take_all();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::make_pair(std::string(kRequest), kSaver));
}

TEST_F(StatsLinkTest, AReplyWhoseReadFailsChangesNoLabelAndTheNextOneIsShown) {
  start_monitor();
  window->Load();
  // The read of this reply fails after the object has stored its (unfilled) block: that
  // block is not a reply, so no label changes, nothing is shown and the socket stays open.
  plat::fault::arm(plat::fault::Call::recvfrom, 10054, 1);
  send_reply("9 %|1,000.00 MHz");
  pump_until_taken();
  expect_designed("a reply whose read failed");
  EXPECT_EQ(link->Socket1().State(), vigil::sckOpen);
  EXPECT_TRUE(notices.shown.empty())
      << notices.shown.front().title << ": " << notices.shown.front().text;

  send_reply("10 %");
  pump_until_taken();
  expect_labels(fields_shown({"10 %"}), "the reply after the failed read");
}

TEST_F(StatsLinkTest, LoadsOwnPumpsDeliverAReplyThatArrivesDuringLoad) {
  // A reply sent the moment the socket is bound is shown by the pumps of the rest of Load.
  struct SendOnBind : StatsLink {
    SocketLink& real;
    Udp& from;
    SendOnBind(SocketLink& r, Udp& f) : real(r), from(f) {}
    void on_load() override {
      real.on_load();
      from.send_to("42 %", kSaver);
    }
  };
  start_monitor();
  SendOnBind wrapper(*link, monitor);
  window->set_stats_link(&wrapper);
  window->Load();
  EXPECT_EQ(window->Picture1->Label50->text().toStdString(), "42 %");
  window->set_stats_link(link);
}

// Replies from each kind of sender: shown only when the sender is on this machine.
struct SenderCase {
  const char* name;
  bool shown;
};

void PrintTo(const SenderCase& c, std::ostream* os) { *os << c.name; }

class StatsLinkSenders : public StatsLinkTest, public ::testing::WithParamInterface<SenderCase> {};

TEST_P(StatsLinkSenders, OnlySendersOnThisMachineAreShown) {
  const std::string name = GetParam().name;
  Udp sender;
  if (name == "Loopback") {
    ASSERT_TRUE(sender.bind({"127.0.0.1", 0}));
  } else if (name == "OtherLoopbackAddress") {
    ASSERT_TRUE(sender.bind({"127.9.8.7", 0}));
  } else if (name == "OwnNonLoopbackAddress") {
    const std::string own = own_non_loopback_address();
    if (own.empty()) GTEST_SKIP() << "this machine has no non-loopback IPv4 address";
    ASSERT_TRUE(sender.bind({own, 0})) << own;
  } else {
    // A sender that is not on this machine: a documentation address (TEST-NET-2) taken
    // with IP_TRANSPARENT, which needs CAP_NET_ADMIN.
    const std::string foreign = "198.51.100.7";
    if (own_non_loopback_address() == foreign) GTEST_SKIP() << foreign << " is this machine's";
    if (!sender.bind({foreign, 40000}, true))
      GTEST_SKIP() << "cannot send from a foreign address here (IP_TRANSPARENT: "
                   << std::strerror(errno) << "; it needs CAP_NET_ADMIN)";
  }
  window->Load();
  ASSERT_TRUE(sender.send_to(numbered_fields(16), kSaver)) << std::strerror(errno);
  pump_until_taken();
  std::array<std::optional<std::string>, 16> sixteen{};
  for (int i = 0; i < 16; ++i) sixteen[i] = "f" + std::to_string(i);
  if (GetParam().shown) {
    expect_labels(sixteen, name);
  } else {
    expect_designed(name);
  }
  EXPECT_EQ(link->Socket1().State(), vigil::sckOpen);

  // Whoever sent the last datagram, the next request goes to the monitor's address.
  start_monitor();
  window->Timer2_Timer();
  const auto got = monitor.take_all();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::make_pair(std::string(kRequest), kSaver));
}

INSTANTIATE_TEST_SUITE_P(Kinds, StatsLinkSenders,
                         ::testing::Values(SenderCase{"Loopback", true},
                                           SenderCase{"OtherLoopbackAddress", true},
                                           SenderCase{"OwnNonLoopbackAddress", true},
                                           SenderCase{"ForeignAddress", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatsLinkTest, Port1980TakenAtStartUpRequestsLeaveFromAnotherLoopbackPort) {
  Udp squatter;
  ASSERT_TRUE(squatter.bind(kSaver))
      << "port 1980 must be free for this test: " << std::strerror(errno);
  start_monitor();
  window->Load();
  // Bound at Load all the same: 127.0.0.1, on a port of the system's choosing.
  EXPECT_EQ(link->Socket1().State(), vigil::sckOpen);
  EXPECT_EQ(link->Socket1().LocalIP(), "127.0.0.1");
  expect_designed("after the bind on another port");
  EXPECT_TRUE(notices.shown.empty());

  window->Timer2_Timer();
  const auto got = monitor.take_all();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, kRequest);
  const Endpoint from = got[0].second;
  EXPECT_NE(from.port, 1980);
  EXPECT_EQ(from.ip, "127.0.0.1");
  EXPECT_EQ(link->Socket1().State(), vigil::sckOpen);

  // Replies to that address and port are shown; the squatter's port is not the saver's.
  send_reply("3 %|1,000.00 MHz", from);
  pump_until_taken(from);
  expect_labels(fields_shown({"3 %", "1,000.00 MHz"}), "reply to the chosen port");
  EXPECT_FALSE(squatter.take().has_value());
}

TEST_F(StatsLinkTest, AnErrorClosesTheSocketAndTheNextTickBindsItAgain) {
  start_monitor();
  window->Load();
  ASSERT_EQ(link->Socket1().State(), vigil::sckOpen);

  // The send of this tick fails: the object reports it through its Error event, whose
  // handler closes the socket and shows nothing.
  plat::fault::arm(plat::fault::Call::sendto, 10065, 1);
  window->Timer2_Timer();
  EXPECT_EQ(link->Socket1().State(), vigil::sckClosed);
  EXPECT_EQ(link->Socket1().SocketHandle(), -1);
  EXPECT_EQ(link->Socket1().LocalPort(), 1980);
  EXPECT_TRUE(monitor.take_all().empty());
  EXPECT_TRUE(notices.shown.empty())
      << notices.shown.front().title << ": " << notices.shown.front().text;
  // Port 1980 is free while the saver is closed.
  {
    Udp probe;
    EXPECT_TRUE(probe.bind(kSaver));
  }

  // The next tick binds again before its send: 127.0.0.1 port 1980, as at Load.
  window->Timer2_Timer();
  const auto got = monitor.take_all();
  ASSERT_EQ(got.size(), 1u);
  const Endpoint rebound = kSaver;
  EXPECT_EQ(got[0], std::make_pair(std::string(kRequest), rebound));
  EXPECT_EQ(link->Socket1().State(), vigil::sckOpen);
  EXPECT_EQ(link->Socket1().LocalPort(), 1980);

  send_reply("back", rebound);
  pump_until_taken(rebound);
  expect_labels(fields_shown({"back"}), "after the rebind");
}

TEST_F(StatsLinkTest, ShutdownClosesTheSocketAndFreesThePort) {
  start_monitor();
  window->Load();
  window->unload_window();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(link->Socket1().State(), vigil::sckClosed);
  EXPECT_EQ(link->Socket1().SocketHandle(), -1);
  Udp probe;
  EXPECT_TRUE(probe.bind(kSaver)) << "port 1980 still taken after the shutdown";
  // A reply that comes now finds no saver, and nothing changes.
  send_reply("late");
  QCoreApplication::processEvents();
  expect_designed("after the shutdown");
}

// A network library that fails to start stays failed for the whole process (the services do
// not try again), so this runs in a child process of its own: gtest's "threadsafe" death-test
// style starts the test program again for it.
bool saver_runs_without_network_library() {
  bool ok = true;
  auto check = [&](bool good, const char* what) {
    if (!good) std::fprintf(stderr, "not so: %s\n", what);
    ok = ok && good;
  };
  // No socket object lives in the child yet, so the next one starts the library, which fails.
  plat::fault::arm(plat::fault::Call::WSAStartup, 10091, 1);
  FrmScreenSaver window{QString()};
  int ended = 0;
  window.set_end_program([&] { ++ended; });
  window.Timer2->stop();
  window.Timer1->stop();
  std::unique_ptr<StatsLink> link = make_socket_link(*window.Picture1);
  plat::fault::disarm_all();
  check(link == nullptr, "no link without the network library");
  window.hold_stats_link(std::move(link));
  window.Load();
  check(window.cursor_counter().count() == -1, "Load ran to its end and hid the pointer");
  window.Timer2_Timer();
  window.unload_window();
  check(ended == 1, "the shutdown ended the program once");
  check(window.cursor_counter().count() == 1, "the shutdown showed the pointer twice");
  return ok;
}

TEST(StatsLinkWithoutNetworkDeathTest,
     TheSaverRunsOnWithoutALinkWhenTheNetworkLibraryDoesNotStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(saver_runs_without_network_library() ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
