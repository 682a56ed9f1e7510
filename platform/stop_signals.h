// StopSignals: SIGTERM and SIGINT turned into a call on the message pump's thread, so a
// headless program (a service, a tool) stops between two messages, never inside one. Owns the
// signalfd that receives them; blocks both signals for the whole process while it lives (create it
// before any thread starts, so every thread inherits the mask) and restores the earlier mask when
// it goes.
#pragma once

#include <signal.h>

#include <functional>

namespace plat {

class StopSignals {
 public:
  // `on_signal` runs from plat::pump() with the signal's number, once per signal received.
  // Throws std::system_error when the signalfd cannot be made.
  explicit StopSignals(std::function<void(int)> on_signal);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void drain();

  int fd_ = -1;
  sigset_t previous_mask_{};
  std::function<void(int)> on_signal_;
};

}  // namespace plat
