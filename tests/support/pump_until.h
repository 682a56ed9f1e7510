// pump_until: the tests' wait for a condition that the real message pump brings about.
#pragma once

#include <chrono>
#include <functional>

namespace vigil::test_support {

// True at once when `done` holds already; otherwise pumps the real message pump until it holds
// (true) or `limit` passes (false). The limit is a guard against a hang, not a measured time.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

}  // namespace vigil::test_support
