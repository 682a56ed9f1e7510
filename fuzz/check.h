// check(): the fuzz targets' assertion. A property that does not hold prints what was expected
// and aborts, which libFuzzer reports as a crash and saves the input that caused it. Unlike
// assert() it stays on in every build type.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                               \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)
