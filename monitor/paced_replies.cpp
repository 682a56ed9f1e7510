// PacedReplies: measuring a new reply at most once per minimum interval (see paced_replies.h).
#include "paced_replies.h"

#include <utility>

namespace vigil::monitor {

PacedReplies::PacedReplies(StatsSource source, Clock::duration min_interval,
                           Clock::time_point baseline_taken)
    : source_(std::move(source)), min_interval_(min_interval), baseline_at_(baseline_taken) {}

const std::string& PacedReplies::reply_at(Clock::time_point now) {
  // The first request is answered at once even when the baseline is young: a reply with a
  // short measuring span beats no reply.
  if (!last_ || now - baseline_at_ >= min_interval_) {
    last_ = source_.next_reply();
    baseline_at_ = now;
    ++measured_;
  }
  return *last_;
}

}  // namespace vigil::monitor
