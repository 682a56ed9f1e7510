// StatsSource: the monitor service's running measurement (see stats_source.h).
#include "stats_source.h"

#include <utility>

namespace vigil::monitor {

StatsSource::StatsSource(Sampler sampler)
    : sampler_(std::move(sampler)), previous_(sampler_.take()) {}

ReplyFields StatsSource::next_fields() {
  Sample now = sampler_.take();
  ReplyFields fields = build_fields(previous_, now);
  previous_ = std::move(now);
  return fields;
}

}  // namespace vigil::monitor
