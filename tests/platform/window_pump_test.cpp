// Message windows and their procedures, posted messages and the pump, watched fds.
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "posix_probe.h"
#include "support.h"
#include "vigil/platform/posix.h"
#include "vigil/platform/stop_signals.h"

namespace {

using namespace vigil::test_support;

// A replacement procedure that handles message 5000 itself and hands everything else to
// the procedure it replaced.
WNDPROC g_previous = nullptr;
// Counts the 5000s that replacing_proc kept for itself. A WNDPROC is a plain function pointer and
// carries no state of its own, so the count lives at file level and a test has to zero it before
// use.
int g_handled = 0;
LRESULT replacing_proc(HWND h, uint32_t msg, WPARAM w, LPARAM l) {
  if (msg == 5000) {
    ++g_handled;
    return 77;
  }
  // The call goes through the saved pointer, so g_previous has to be set before the pump delivers
  // anything but 5000 to this procedure.
  return CallWindowProcA(g_previous, h, msg, w, l);
}

TEST(Windows, OnlyTheStaticClassExists) {
  HWND w = CreateWindowExA(0, "STATIC", "SOCKET_WINDOW", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(IsWindow(w));
  EXPECT_EQ(CreateWindowExA(0, "BUTTON", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr), 0u);
  EXPECT_EQ(CreateWindowExA(0, nullptr, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr), 0u);
  // The default procedure does nothing and returns 0.
  auto def = reinterpret_cast<WNDPROC>(GetWindowLongA(w, GWL_WNDPROC));
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(CallWindowProcA(def, w, 5000, 1, 2), 0);
  EXPECT_EQ(CallWindowProcA(nullptr, w, 5000, 1, 2), 0);
  HWND w2 = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  // The first window is still alive here, so the second needs a handle of its own, and handles are
  // expected to rise.
  EXPECT_GT(w2, w);
  EXPECT_NE(DestroyWindow(w), 0);
  // From here on w is a dead handle: destroying, reading and setting it all report 0, while w2 is
  // still alive.
  EXPECT_EQ(DestroyWindow(w), 0) << "already gone";
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(GetWindowLongA(w, GWL_WNDPROC), 0);
  EXPECT_EQ(SetWindowLongA(w, GWL_WNDPROC, reinterpret_cast<intptr_t>(&record_proc)), 0);
  DestroyWindow(w2);
}

TEST(Windows, ReplaceCallPreviousThroughCallWindowProcAndRestore) {
  HWND w = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  ASSERT_NE(SetWindowLongA(w, GWL_WNDPROC, reinterpret_cast<intptr_t>(&record_proc)), 0);
  recorded().clear();
  intptr_t prev = SetWindowLongA(w, GWL_WNDPROC, reinterpret_cast<intptr_t>(&replacing_proc));
  EXPECT_EQ(prev, reinterpret_cast<intptr_t>(&record_proc));
  g_previous = reinterpret_cast<WNDPROC>(prev);
  EXPECT_EQ(GetWindowLongA(w, GWL_WNDPROC), reinterpret_cast<intptr_t>(&replacing_proc));

  g_handled = 0;
  ASSERT_NE(PostMessage(w, 5000, 1, 2), 0);
  ASSERT_NE(PostMessage(w, 6000, 3, 4), 0);
  EXPECT_TRUE(recorded().empty()) << "posted, not yet delivered";
  pump();
  EXPECT_EQ(g_handled, 1);
  ASSERT_EQ(recorded().size(), 1u) << "the other message reached the previous procedure";
  EXPECT_EQ(recorded()[0].msg, 6000u);
  EXPECT_EQ(recorded()[0].wParam, 3u);
  EXPECT_EQ(recorded()[0].lParam, 4);

  // A null procedure is refused; restoring gives back the replacement.
  EXPECT_EQ(SetWindowLongA(w, GWL_WNDPROC, 0), 0);
  EXPECT_EQ(SetWindowLongA(w, GWL_WNDPROC, prev), reinterpret_cast<intptr_t>(&replacing_proc));
  // The restored procedure takes the next message, though the window's messages went to the
  // replacement until now.
  recorded().clear();
  ASSERT_NE(PostMessage(w, 5000, 5, 6), 0);
  pump();
  EXPECT_EQ(g_handled, 1) << "the replacement is no longer asked";
  ASSERT_EQ(recorded().size(), 1u);
  EXPECT_EQ(recorded()[0].msg, 5000u);
  EXPECT_EQ(SetWindowLongA(w, 12345, 1), 0) << "unknown index";
  EXPECT_EQ(SetWindowLongA(w, GWL_USERDATA, 42), 0);
  EXPECT_EQ(GetWindowLongA(w, GWL_USERDATA), 42);
  EXPECT_NE(DestroyWindow(w), 0);
}

TEST(Windows, MessagesToADestroyedWindowAreDropped) {
  HWND w = recording_window();
  recorded().clear();
  ASSERT_NE(PostMessage(w, 1, 0, 0), 0);
  DestroyWindow(w);
  EXPECT_EQ(PostMessage(w, 2, 0, 0), 0);
  HWND w2 = recording_window();
  pump();
  EXPECT_TRUE(recorded().empty());
  DestroyWindow(w2);
}

TEST(Pump, RunsWhatWaitsNowLeavesWhatIsPostedMeanwhileAndMayNest) {
  HWND w = recording_window();
  recorded().clear();
  on_message() = [w](const Msg& m) {
    if (m.msg == 1) PostMessage(w, 2, 0, 0);  // posted while pumping: next pump
    if (m.msg == 10) pump();                  // a nested pump runs what still waits
  };
  PostMessage(w, 1, 0, 0);
  PostMessage(w, 10, 0, 0);
  PostMessage(w, 11, 0, 0);
  pump();
  ASSERT_EQ(recorded().size(), 4u);
  EXPECT_EQ(recorded()[0].msg, 1u);
  EXPECT_EQ(recorded()[1].msg, 10u);
  // The nested pump ran 11 and the 2 posted before it started.
  EXPECT_EQ(recorded()[2].msg, 11u);
  EXPECT_EQ(recorded()[3].msg, 2u);
  on_message() = nullptr;
  pump();
  EXPECT_EQ(recorded().size(), 4u) << "each message once";
  DestroyWindow(w);
}

// Long queues keep their order while their storage grows and the delivered messages ahead of
// the waiting ones are dropped from it: `waiting` messages posted before a pump, and the
// handlers of the first `reposting` of them each post one more while the pump runs.
TEST(Pump, LongQueuesKeepTheirOrderWhileTheirStorageGrowsAndIsReused) {
  struct Case {
    uint32_t waiting;
    uint32_t reposting;
  };
  for (const Case c : {Case{1, 0}, Case{64, 0}, Case{65, 65}, Case{130, 100}, Case{300, 200}}) {
    SCOPED_TRACE(testing::Message() << c.waiting << " waiting, " << c.reposting << " reposting");
    HWND w = recording_window();
    recorded().clear();
    on_message() = [w, c](const Msg& m) {
      if (m.msg <= c.reposting) PostMessage(w, 1000 + m.msg, m.msg, 0);
    };
    for (uint32_t i = 1; i <= c.waiting; ++i) ASSERT_NE(PostMessage(w, i, i, 0), 0);
    pump();
    ASSERT_EQ(recorded().size(), c.waiting) << "only what waited when the pump began";
    pump();
    ASSERT_EQ(recorded().size(), c.waiting + c.reposting);
    for (uint32_t i = 0; i < c.waiting; ++i) EXPECT_EQ(recorded()[i].msg, i + 1);
    for (uint32_t i = 0; i < c.reposting; ++i) {
      EXPECT_EQ(recorded()[c.waiting + i].msg, 1001 + i);
      EXPECT_EQ(recorded()[c.waiting + i].wParam, i + 1);
    }
    on_message() = nullptr;
    DestroyWindow(w);
  }
}

// The one-thread contract, checked in debug builds: a call that belongs to the pump thread
// (the thread that first used the pump) aborts on any other thread and names itself.
TEST(PumpDeathTest, PumpThreadCallsAbortOnAnotherThread) {
#ifdef NDEBUG
  GTEST_SKIP() << "the contract is checked in debug builds";
#else
  HWND w = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  pump();
  EXPECT_DEATH(std::thread([w] { PostMessage(w, 5000, 0, 0); }).join(),
               "post called off the pump thread");
  EXPECT_DEATH(std::thread([] { pump(); }).join(), "pump called off the pump thread");
  EXPECT_DEATH(std::thread([] { (void)plat::socket(WS_AF_INET, WS_SOCK_DGRAM, 0); }).join(),
               "socket API called off the pump thread");
  EXPECT_DEATH(std::thread([] { (void)plat::closesocket(1000); }).join(),
               "socket API called off the pump thread");
  PostMessage(w, 5000, 0, 0);  // the pump thread itself may
  pump();
  DestroyWindow(w);
#endif
}

TEST(Pump, WaitFdIsReadableExactlyWhileWorkWaits) {
  HWND w = recording_window();
  recorded().clear();
  pump();
  EXPECT_FALSE(probe::readable(wait_fd()));
  PostMessage(w, 7, 0, 0);
  EXPECT_TRUE(probe::readable(wait_fd()));
  on_message() = [w](const Msg& m) {
    if (m.msg == 7) PostMessage(w, 8, 0, 0);
  };
  pump();
  EXPECT_TRUE(probe::readable(wait_fd())) << "message 8 waits";
  pump();
  EXPECT_FALSE(probe::readable(wait_fd()));
  EXPECT_EQ(recorded().size(), 2u);
  on_message() = nullptr;
  DestroyWindow(w);
}

TEST(Pump, RunUntilReturnsWhenDoneOrAtTheTimeout) {
  HWND w = recording_window();
  recorded().clear();
  PostMessage(w, 9, 0, 0);
  EXPECT_TRUE(run_until([] { return !recorded().empty(); }, std::chrono::milliseconds(5000)));
  EXPECT_FALSE(run_until([] { return false; }, std::chrono::milliseconds(10)));
  DestroyWindow(w);
}

// run_until's deadline: it never ends a run early, a deadline of a run nested in a handler
// ends only that run (the outer one still ends by its own), and a run that ended leaves
// nothing behind that would make the pump's fd readable later.
TEST(Pump, RunUntilDeadlinesNestAndLeaveNothingBehind) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  HWND w = recording_window();
  recorded().clear();
  EXPECT_TRUE(run_until([] { return true; }, milliseconds(30)));
  std::this_thread::sleep_for(milliseconds(60));
  EXPECT_FALSE(probe::readable(wait_fd())) << "the deadline of a finished run went off";

  steady_clock::duration inner{};
  on_message() = [&inner](const Msg& m) {
    if (m.msg != 9) return;
    const auto start = steady_clock::now();
    EXPECT_FALSE(run_until([] { return false; }, milliseconds(20)));
    inner = steady_clock::now() - start;
  };
  PostMessage(w, 9, 0, 0);
  const auto start = steady_clock::now();
  EXPECT_FALSE(run_until([] { return false; }, milliseconds(150)));
  const auto outer = steady_clock::now() - start;
  on_message() = nullptr;
  ASSERT_EQ(recorded().size(), 1u);
  EXPECT_GE(inner, milliseconds(20));
  EXPECT_GE(outer, milliseconds(150));
  pump();
  EXPECT_FALSE(probe::readable(wait_fd()));
  DestroyWindow(w);
}

// run() until stop(): a stop from a handler ends the run after the pump under way (what the
// handler posts waits for the next pump), a run nested in a handler is ended by the next stop
// and the outer one goes on, and a stop outside any run is not remembered.
TEST(Pump, RunReturnsAfterStopFromAHandlerAndNests) {
  HWND w = recording_window();
  recorded().clear();
  on_message() = [w](const Msg& m) {
    if (m.msg == 1) {
      PostMessage(w, 2, 0, 0);
      stop();
    }
  };
  PostMessage(w, 1, 0, 0);
  run();
  ASSERT_EQ(recorded().size(), 1u);
  pump();
  ASSERT_EQ(recorded().size(), 2u) << "the message posted with the stop waited for the next pump";

  recorded().clear();
  on_message() = [w](const Msg& m) {
    if (m.msg == 1) {
      PostMessage(w, 3, 0, 0);
      run();  // ended by the stop of message 3
      PostMessage(w, 4, 0, 0);
    }
    if (m.msg == 3 || m.msg == 4) stop();
  };
  stop();  // outside a run: forgotten, or the run below would end before message 1
  PostMessage(w, 1, 0, 0);
  run();
  ASSERT_EQ(recorded().size(), 3u);
  EXPECT_EQ(recorded()[0].msg, 1u);
  EXPECT_EQ(recorded()[1].msg, 3u);
  EXPECT_EQ(recorded()[2].msg, 4u) << "the outer run went on after the inner one";
  on_message() = nullptr;
  DestroyWindow(w);
}

// run() sleeps in the kernel until there is news: a watched fd written by another thread
// later wakes it, and its callback stops it; so does SIGTERM through StopSignals.
TEST(Pump, RunSleepsUntilNewsAndStopsFromAWatchedFdOrASignal) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  watch_fd(p[0], [&] {
    char c;
    ASSERT_EQ(read(p[0], &c, 1), 1);
    stop();
  });
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(write(p[1], "x", 1), 1);
  });
  const auto started = std::chrono::steady_clock::now();
  run();
  writer.join();
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(40));
  unwatch_fd(p[0]);
  close(p[0]);
  close(p[1]);

  int seen = 0;
  {
    plat::StopSignals signals([&](int number) {
      seen = number;
      stop();
    });
    // The handler writes it into the signal pipe, which the pump reads in run().
    ASSERT_EQ(::raise(SIGTERM), 0);
    run();
  }
  EXPECT_EQ(seen, SIGTERM);
}

TEST(Pump, WatchedFdCallsBackFromThePump) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  int calls = 0;
  // The callback refers to locals of this test, so the fd has to be unwatched before they go out
  // of scope.
  watch_fd(p[0], [&] {
    char c;
    // Reading takes the byte out of the pipe. If it stayed, the fd would remain readable and a
    // later pump could call back again, past the one call expected.
    ASSERT_EQ(read(p[0], &c, 1), 1);
    ++calls;
  });
  pump();
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(write(p[1], "x", 1), 1);
  EXPECT_EQ(calls, 0) << "only from the pump";
  ASSERT_TRUE(run_until([&] { return calls == 1; }, std::chrono::milliseconds(5000)));
  unwatch_fd(p[0]);
  // The byte "y" is never read, so p[0] itself stays readable. The checks that follow therefore
  // show that an unwatched fd neither calls back nor keeps the wait fd readable.
  ASSERT_EQ(write(p[1], "y", 1), 1);
  pump();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(probe::readable(wait_fd()));
  close(p[0]);
  close(p[1]);
}

TEST(Pump, RegularFileCountsAsAlwaysReadable) {
  // mkstemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char path[] = "/tmp/vigil-platform-watch-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The name goes at once, while the open descriptor keeps the file usable. Nothing is left in
  // /tmp even if a later assertion ends the test.
  unlink(path);
  ASSERT_EQ(write(fd, "abc", 3), 3);
  // Writing left the offset at 3. Without the rewind the first read would already be at the end
  // and got would stay empty.
  lseek(fd, 0, SEEK_SET);
  std::string got;
  bool at_end = false;
  // Each callback reads one byte, so "abc" takes three calls, and a fourth, whose read returns 0,
  // sets at_end. The fd still counts as readable at the end of the file, without which that fourth
  // call would never come.
  watch_fd(fd, [&] {
    char c;
    if (read(fd, &c, 1) == 1)
      got += c;
    else
      at_end = true;
  });
  EXPECT_TRUE(probe::readable(wait_fd()));
  ASSERT_TRUE(run_until([&] { return at_end; }, std::chrono::milliseconds(5000)));
  EXPECT_EQ(got, "abc");
  unwatch_fd(fd);
  pump();
  EXPECT_FALSE(probe::readable(wait_fd()));
  close(fd);
}

}  // namespace
