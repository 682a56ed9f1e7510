// check(): the fuzz targets' assertion. A property that does not hold prints what was expected
// and aborts, which libFuzzer reports as a crash and saves the input that caused it. Unlike
// assert() it stays on in every build type.
//
// fuzz_strict(): true when VIGIL_FUZZ_STRICT is set. A target skips the inputs of a known,
// reported fault only when it is not set, so the regular runs guard everything else while the
// fault waits for its fix, and a strict run still shows it.
#pragma once

#include <cstdio>
#include <cstdlib>

inline bool fuzz_strict() { return std::getenv("VIGIL_FUZZ_STRICT") != nullptr; }

#define FUZZ_CHECK(cond)                                                                 \
  do {                                                                                   \
    if (!(cond)) {                                                                       \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond);   \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)
