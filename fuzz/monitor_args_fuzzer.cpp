// Fuzz target of vigil-monitor's command-line reading (parse_monitor_args) on any words.
// Properties: an accepted command line has a port in range and a directory for each tree it
// reads; no words at all serve on 1979; reading the same words again gives the same answer
// (getopt's global state is reset between readings).
#include <cstddef>
#include <cstdint>

#include "argv_words.h"
#include "check.h"
#include "vigil/monitor/options.h"

using vigil::monitor::MonitorCommand;
using vigil::monitor::MonitorOptions;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vigil::test_support::ArgvWords args("vigil-monitor", data, size);
  const MonitorCommand first = vigil::monitor::parse_monitor_args(args.argc(), args.argv());
  const MonitorCommand again = vigil::monitor::parse_monitor_args(args.argc(), args.argv());
  FUZZ_CHECK(first.error == again.error);
  FUZZ_CHECK(first.options.mode == again.options.mode);
  FUZZ_CHECK(first.options.port == again.options.port);
  if (!first.error.empty()) return 0;
  const MonitorOptions& o = first.options;
  FUZZ_CHECK(o.port >= 0 && o.port <= 65535);
  FUZZ_CHECK(!o.paths.proc.empty() && !o.paths.sys.empty() && !o.paths.directory.empty());
  // With no words at all, the defaults: serve on 1979.
  if (args.argc() == 1) {
    FUZZ_CHECK(o.mode == MonitorOptions::Mode::Serve);
    FUZZ_CHECK(o.port == 1979);
  }
  return 0;
}
