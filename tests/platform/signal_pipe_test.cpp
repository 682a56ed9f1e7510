// SignalPipe: signals as numbers read from a pipe on the loop's thread, and the actions that
// were there before it put back when it goes.
#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "vigil/platform/posix.h"
#include "vigil/platform/stop_signals.h"

namespace {

volatile sig_atomic_t g_earlier_calls = 0;
void earlier_handler(int) { g_earlier_calls = g_earlier_calls + 1; }

bool readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN) != 0;
}

struct sigaction action_of(int signo) {
  struct sigaction now {};
  EXPECT_EQ(::sigaction(signo, nullptr, &now), 0);
  return now;
}

// Sets an action for one signal for the test's length, and the one before it back after.
class EarlierAction {
 public:
  EarlierAction(int signo, void (*handler)(int), int flags) : signo_(signo) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    EXPECT_EQ(::sigaction(signo, &sa, &saved_), 0);
  }
  ~EarlierAction() { ::sigaction(signo_, &saved_, nullptr); }

 private:
  int signo_;
  struct sigaction saved_ {};
};

TEST(SignalPipe, CarriesItsSignalsAndPutsTheEarlierActionsBack) {
  struct Row {
    int signo;
    void (*earlier)(int);
    int flags;
  } rows[] = {
      {SIGTERM, earlier_handler, 0},
      {SIGINT, earlier_handler, SA_RESTART},
      {SIGHUP, SIG_IGN, 0},
      {SIGUSR1, earlier_handler, SA_NODEFER},
  };
  for (const Row& r : rows) {
    EarlierAction earlier(r.signo, r.earlier, r.flags);
    g_earlier_calls = 0;
    std::vector<int> seen;
    {
      plat::SignalPipe pipe({r.signo}, [&](int n) { seen.push_back(n); });
      EXPECT_FALSE(readable(pipe.fd(), 0)) << r.signo;
      // raise() runs the handler before it returns, on this thread.
      ASSERT_EQ(::raise(r.signo), 0);
      ASSERT_EQ(::raise(r.signo), 0);
      EXPECT_EQ(g_earlier_calls, 0) << r.signo;
      EXPECT_TRUE(seen.empty()) << "nothing is called inside the handler: " << r.signo;
      EXPECT_TRUE(readable(pipe.fd(), 0)) << r.signo;
      pipe.drain();
      EXPECT_EQ(seen, (std::vector<int>{r.signo, r.signo}));
      EXPECT_FALSE(readable(pipe.fd(), 0)) << r.signo;
    }
    const struct sigaction back = action_of(r.signo);
    EXPECT_EQ(back.sa_handler, r.earlier) << r.signo;
    EXPECT_EQ(back.sa_flags & (SA_RESTART | SA_NODEFER), r.flags) << r.signo;
    ASSERT_EQ(::raise(r.signo), 0);
    EXPECT_EQ(g_earlier_calls, r.earlier == SIG_IGN ? 0 : 1) << r.signo;
    EXPECT_EQ(seen.size(), 2u) << r.signo;
  }
}

// Nothing is blocked: a signal that another thread of the process takes comes through the
// pipe too, and is read on the thread that drains it.
TEST(SignalPipe, ASignalTakenByAnotherThreadComesThroughThePipe) {
  std::vector<int> seen;
  plat::SignalPipe pipe({SIGTERM, SIGHUP}, [&](int n) { seen.push_back(n); });
  std::promise<void> done;
  std::thread other([f = done.get_future()] { f.wait(); });
  ASSERT_EQ(::pthread_kill(other.native_handle(), SIGHUP), 0);
  ASSERT_TRUE(readable(pipe.fd(), 10000));
  done.set_value();
  other.join();
  pipe.drain();
  EXPECT_EQ(seen, (std::vector<int>{SIGHUP}));
}

TEST(SignalPipe, ASecondWhileOneLivesIsRefused) {
  std::vector<int> seen;
  {
    plat::SignalPipe first({SIGUSR1}, [&](int n) { seen.push_back(n); });
    EXPECT_THROW(plat::SignalPipe({SIGUSR2}, [](int) {}), std::logic_error);
    // The first one goes on as before.
    ASSERT_EQ(::raise(SIGUSR1), 0);
    first.drain();
    EXPECT_EQ(seen, (std::vector<int>{SIGUSR1}));
  }
  // Once it has gone, another may come; what the first left unread is not the second's.
  {
    plat::SignalPipe first({SIGUSR1}, [&](int n) { seen.push_back(n); });
    ASSERT_EQ(::raise(SIGUSR1), 0);
  }
  plat::SignalPipe second({SIGUSR1}, [&](int n) { seen.push_back(n + 1000); });
  EXPECT_FALSE(readable(second.fd(), 0));
  second.drain();
  EXPECT_EQ(seen, (std::vector<int>{SIGUSR1}));
}

// SIGKILL can have no handler: the whole pipe fails and the handler it had installed before
// is taken back.
TEST(SignalPipe, AHandlerThatCannotBeInstalledLeavesNoneInstalled) {
  EarlierAction earlier(SIGUSR1, earlier_handler, 0);
  EXPECT_THROW(plat::SignalPipe({SIGUSR1, SIGKILL}, [](int) {}), std::system_error);
  EXPECT_EQ(action_of(SIGUSR1).sa_handler, earlier_handler);
  // And the failed one is not counted as living.
  plat::SignalPipe after({SIGUSR1}, [](int) {});
  EXPECT_NE(action_of(SIGUSR1).sa_handler, earlier_handler);
}

}  // namespace
