// Fuzz target of sockecho's command-line reading (parse_sockecho_args) on any words.
// Properties: an accepted command line to run has a port in range and an address to listen
// on; a refused one has a reason; reading again gives the same answer.
#include <cstddef>
#include <cstdint>

#include "argv_words.h"
#include "check.h"
#include "vigil/examples/common/SockechoOptions.h"

using tools::SockechoCommand;
using tools::SockechoOptions;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vigil::test_support::ArgvWords args("sockecho", data, size);
  const SockechoCommand first = tools::parse_sockecho_args(args.argc(), args.argv());
  const SockechoCommand again = tools::parse_sockecho_args(args.argc(), args.argv());
  FUZZ_CHECK(first.error == again.error);
  FUZZ_CHECK(first.options.port == again.options.port);
  if (!first.error.empty() || first.options.action != SockechoOptions::Action::Run) return 0;
  FUZZ_CHECK(first.options.port >= 0 && first.options.port <= 65535);
  FUZZ_CHECK(!first.options.bind_address.empty());
  return 0;
}
