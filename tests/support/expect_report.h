// expect_report: the check that a call throws an ErrorReport with this number and source (and
// description, where one is given), the one way the tests check a thrown report. Failures are
// reported at the caller's line; the report is returned for any further check. Needs GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "vigil/socket_services/ErrorReport.h"
#include "vigil/tests/support/report_of.h"

namespace vigil::test_support {

template <typename F>
ErrorReport expect_report(F&& f, int32_t number, const std::string& source,
                          const std::optional<std::string>& description = std::nullopt,
                          const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  // (__builtin_FILE/LINE rather than std::source_location, which clang 14's tools cannot read.)
  const ::testing::ScopedTrace trace(file, line, "expect_report");
  ErrorReport e = report_of(std::forward<F>(f));
  EXPECT_EQ(e.number, number) << e.source << ": " << e.description;
  EXPECT_EQ(e.source, source);
  if (description) {
    EXPECT_EQ(e.description, *description);
  }
  return e;
}

}  // namespace vigil::test_support
