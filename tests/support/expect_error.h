// expect_error: the check that a sink saw exactly one Error event, with this number and source
// (and description, where one is given). Failures are reported at the caller's line. Needs
// GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "vigil/tests/support/recording_sink.h"

namespace vigil::test_support {

inline void expect_error(const RecordingSink& sink, int32_t number, const std::string& source,
                         const std::optional<std::string>& description = std::nullopt,
                         const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  // (__builtin_FILE/LINE rather than std::source_location, which clang 14's tools cannot read.)
  const ::testing::ScopedTrace trace(file, line, "expect_error");
  ASSERT_EQ(sink.errors.size(), 1u);
  const ErrorSeen& e = sink.errors[0];
  EXPECT_EQ(e.number, number);
  if (description) {
    EXPECT_EQ(e.description, *description);
  }
  EXPECT_EQ(e.source, source);
}

}  // namespace vigil::test_support
