// StatsSource: the monitor service's running measurement. Owns a Sampler and the previous Sample,
// so every reply measures rates and CPU usage over the time since the one before it.
// Not thread-safe; the service calls it from its one loop thread.
#pragma once

#include <string>

#include "reply.h"
#include "sampler.h"

namespace vigil::monitor {

class StatsSource {
 public:
  // Takes the first sample at once, the baseline of the first reply.
  explicit StatsSource(Sampler sampler);

  // Samples now, builds the reply against the previous sample and keeps this one as the next
  // baseline.
  ReplyFields next_fields();
  std::string next_reply() { return join_fields(next_fields()); }

 private:
  Sampler sampler_;
  Sample previous_;
};

}  // namespace vigil::monitor
