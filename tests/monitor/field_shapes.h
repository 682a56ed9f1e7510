// The shape each of the sixteen reply fields must have (a regular expression per field, in
// field order), and a check of a whole reply against them, for tests that read replies from
// this machine: the in-process source, `vigil-monitor --once` and served datagrams.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vigil/monitor/reply.h"

namespace vigil::test_support {

// (field, pattern) for the live machine. The clock may be "n/a" where the machine tells none.
std::vector<std::pair<monitor::Field, std::string>> live_field_shapes();

// Empty when `reply` has sixteen fields of the right shapes; else a description of the
// first field count or shape that is wrong, for the test's failure message.
std::string reply_shape_problems(const std::string& reply);

}  // namespace vigil::test_support
