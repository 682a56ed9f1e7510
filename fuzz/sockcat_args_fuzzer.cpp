// Fuzz target of sockcat's command-line reading (ParseSockcatArgs) on any words.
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
  const SockcatCommand first = tools::ParseSockcatArgs(args.argc(), args.argv());
  const SockcatCommand again = tools::ParseSockcatArgs(args.argc(), args.argv());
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
  FUZZ_CHECK(std::isfinite(o.idleSeconds));
  FUZZ_CHECK(o.idleSeconds >= 0 && o.idleSeconds <= 86400);
  FUZZ_CHECK(!(o.udp && o.halfClose));
  FUZZ_CHECK(!o.bindAddress.empty());
  return 0;
}
