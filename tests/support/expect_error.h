// expect_error: the check that a sink saw exactly one Error event, with this number and source
// (and description, where one is given). Failures are reported at the caller's line. Needs
// GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>

#include "tests/support/recording_sink.h"

namespace vigil::test_support {

inline void expect_error(const RecordingSink& sink, int32_t number, const std::string& source,
                         const std::optional<std::string>& description = std::nullopt,
                         std::source_location at = std::source_location::current()) {
  const ::testing::ScopedTrace trace(at.file_name(), static_cast<int>(at.line()), "expect_error");
  ASSERT_EQ(sink.errors.size(), 1u);
  const ErrorSeen& e = sink.errors[0];
  EXPECT_EQ(e.number, number);
  if (description) {
    EXPECT_EQ(e.description, *description);
  }
  EXPECT_EQ(e.source, source);
}

}  // namespace vigil::test_support
