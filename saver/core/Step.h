// The saver's failure rule: each step of a handler runs on its own; a step that fails is
// skipped without a word and the handler goes on with the next one.
// A step fails by throwing StepFailed, or the socket's ErrorReport (a socket call of the stats
// link that failed); nothing else is ever swallowed.
#pragma once

#include <stdexcept>
#include <utility>

#include "vigil/socket_services/ErrorReport.h"

namespace vigil::saver {

// A step of a saver handler that could not be carried out (for example, no X11 window to
// restack on a display server without one).
class StepFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs one step; a StepFailed or an ErrorReport ends that step only.
template <class Step>
void run_step(Step&& step) {
  try {
    std::forward<Step>(step)();
  } catch (const StepFailed&) {
    // Skipped silently: whatever the step would have changed stays as it was.
  } catch (const vigil::ErrorReport&) {
    // The same for a socket call that failed.
  }
}

}  // namespace vigil::saver
