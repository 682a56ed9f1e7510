// report_of: the ErrorReport a call throws, as a value, for a test that compares two reports or
// keeps one for later; expect_report.h checks a report's number, source and description.
#pragma once

#include <utility>

#include "vigil/socket_services/ErrorReport.h"

namespace vigil::test_support {

// The ErrorReport `f` throws; number -1 (description "no report") when it throws none.
template <typename F>
ErrorReport report_of(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const ErrorReport& e) {
    return e;
  }
  return ErrorReport(-1, "", "no report");
}

}  // namespace vigil::test_support
