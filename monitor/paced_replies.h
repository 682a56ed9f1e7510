// PacedReplies: the reply the service sends for a request arriving at a given moment. Owns the
// StatsSource and the last reply built from it. A new reply is measured only once a minimum
// interval has passed since the baseline it would be measured against; requests closer together
// get the last reply again, so rates and CPU usage are never taken over a few milliseconds
// (which would make them noisy, or "n/a" when no CPU tick passed). The moment is passed in, so
// the pacing does not depend on the clock it is read from.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "stats_source.h"

namespace vigil::monitor {

class PacedReplies {
 public:
  using Clock = std::chrono::steady_clock;

  // `baseline_taken`: when the source took its first sample (its construction).
  PacedReplies(StatsSource source, Clock::duration min_interval, Clock::time_point baseline_taken);

  // The reply for a request at `now`: measured now when no reply was built yet or when at least
  // the minimum interval has passed since the current baseline (which then becomes `now`),
  // else the last reply unchanged.
  const std::string& reply_at(Clock::time_point now);

  // How many replies were measured (not repeated) so far.
  std::size_t measured() const { return measured_; }

 private:
  StatsSource source_;
  Clock::duration min_interval_;
  Clock::time_point baseline_at_;
  std::optional<std::string> last_;
  std::size_t measured_ = 0;
};

}  // namespace vigil::monitor
