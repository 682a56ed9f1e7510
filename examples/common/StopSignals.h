// StopSignals: SIGINT and SIGTERM delivered as a call inside the platform's message pump, so
// a tool stops cleanly between two messages instead of in the middle of one. Blocks both
// signals for the whole process (create it first, before any thread starts, so every thread
// inherits the mask) and owns the signalfd that receives them.
#pragma once

#include <functional>

namespace tools {

class StopSignals {
 public:
  explicit StopSignals(std::function<void(int signalNumber)> onSignal);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void OnReadable();
  int fd_ = -1;
  std::function<void(int)> onSignal_;
};

}  // namespace tools
