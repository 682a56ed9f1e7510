// Fuzz target of sockcat's command-line reading (parse_sockcat_args) on any words.
// Properties: an accepted command line to run has a port in range (not 0 when connecting), a
// host when connecting, an idle time that is finite and within 0..86400 s, and no TCP-only
// option with UDP; a refused one has a reason; reading again gives the same answer.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "argv_words.h"
#include "check.h"
#include "vigil/examples/common/SockcatOptions.h"

using tools::SockcatCommand;
using tools::SockcatOptions;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vigil::test_support::ArgvWords args("sockcat", data, size);
  const SockcatCommand first = tools::parse_sockcat_args(args.argc(), args.argv());
  const SockcatCommand again = tools::parse_sockcat_args(args.argc(), args.argv());
  FUZZ_CHECK(first.error == again.error);
  FUZZ_CHECK(first.options.host == again.options.host);
  FUZZ_CHECK(first.options.port == again.options.port);
  if (!first.error.empty() || first.options.action != SockcatOptions::Action::Run) return 0;
  const SockcatOptions& o = first.options;
  FUZZ_CHECK(o.port >= 0 && o.port <= 65535);
  if (!o.listen) {
    FUZZ_CHECK(o.port != 0);
    FUZZ_CHECK(!o.host.empty());
  }
  FUZZ_CHECK(std::isfinite(o.idle_seconds));
  FUZZ_CHECK(o.idle_seconds >= 0 && o.idle_seconds <= 86400);
  FUZZ_CHECK(!(o.udp && o.half_close));
  FUZZ_CHECK(!o.bind_address.empty());
  return 0;
}
