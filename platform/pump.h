// The message pump: the one place where posted messages, socket readiness notifications,
// completed host lookups and watched file descriptors are turned into calls on the pump thread.
// Owns the epoll set and the wake-up eventfd. Two drivers share it: a headless loop (run until
// stopped, or run_until a condition) and another event loop (Qt) that watches wait_fd() and
// calls pump().
#pragma once

#include <chrono>
#include <functional>

namespace plat {

// Runs every message that is waiting now and every notification that is due, then returns.
// Messages posted while it runs are left for the next call (wait_fd() stays readable).
// May be called from inside a window procedure (a nested pump).
void pump();

// Pumps until stop() is called, then returns: the loop of a server or a tool. Blocks in the
// kernel while there is nothing to do. stop() comes from a handler (an event, a watched fd's
// callback, a StopSignals callback for SIGTERM and SIGINT) and takes effect once the pump under
// way has finished, so no message is cut short. A run() inside a handler of an outer run() is
// ended by the next stop(); the outer one goes on. Pump thread only, as every call here.
void run();

// Makes the innermost run() return after the pump under way. Outside a run() it does
// nothing (a later run() starts afresh).
void stop();

// Pumps until done() returns true (-> true) or the timeout passes (-> false). Blocks in the
// kernel while there is nothing to do; done() is checked after every pump.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// A file descriptor that is readable whenever pump() has work. Never read or close it.
int wait_fd();

// Watches an ordinary fd (stdin, a pipe) for readability in the same loop; the
// callback runs on the pump thread from pump(), as long as the fd stays readable (level).
// Watching an fd again replaces its callback. The fd is not owned. An fd that epoll cannot
// watch (a regular file, such as stdin redirected from one) counts as always readable: its
// callback runs at every pump until it is unwatched.
void watch_fd(int fd, std::function<void()> on_readable);
void unwatch_fd(int fd);

}  // namespace plat
