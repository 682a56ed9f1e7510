// Signals turned into calls on a loop's thread, so that nothing of a program runs inside a
// signal handler and a program stops between two events, never inside one.
//
// SignalPipe is the mechanism: its handlers only write the signal's number into a pipe
// (async-signal-safe), and the loop that watches the pipe's fd calls drain(), which calls
// back once per signal received. The handlers are the process's (any thread may take the
// signal; nothing is blocked); the actions that were there before are put back when the
// SignalPipe goes, so a signal after that does what it did before. One SignalPipe at a time
// in a process: the pipe is the process's, made once and never closed, so a handler that
// runs late on another thread still writes into it.
//
// StopSignals is SignalPipe for a program on the message pump: SIGTERM and SIGINT, the pipe
// watched by the pump. The saver's Qt loop watches a SignalPipe of its own (SignalBridge).
#pragma once

#include <signal.h>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace plat {

class SignalPipe {
 public:
  // Installs the handlers of `signal_numbers` (each below 256); `on_signal` runs from drain()
  // with the signal's number. Throws std::system_error when the pipe cannot be made or a
  // handler cannot be installed (then nothing stays installed), std::logic_error while
  // another SignalPipe lives.
  SignalPipe(std::initializer_list<int> signal_numbers, std::function<void(int)> on_signal);
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // Readable while a signal waits for drain(). Never read or close it.
  int fd() const;
  // Calls back for every signal waiting, in the order they came; a signal repeated while
  // the pipe is full is seen once.
  void drain();

 private:
  std::vector<std::pair<int, struct sigaction>> previous_;
  std::function<void(int)> on_signal_;
};

class StopSignals {
 public:
  // `on_signal` runs from plat::pump() with the signal's number, once per SIGTERM or SIGINT
  // received. Throws as SignalPipe does. Pump thread only.
  explicit StopSignals(std::function<void(int)> on_signal);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  SignalPipe pipe_;
};

}  // namespace plat
