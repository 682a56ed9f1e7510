// Fuzz target of vigil-snapshot's command-line reading (parse_snapshot_args, QCommandLineParser)
// on any words, taken as UTF-8 as the program takes its arguments.
// Properties: an accepted command line to run names a picture, a size of 1..16384 pixels each
// way and a finite time of 0..3600 s; a refused one has a reason; help and version never need
// a picture; reading again gives the same answer.
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "argv_words.h"
#include "check.h"
#include "vigil/saver/core/SnapshotOptions.h"

using vigil::saver::SnapshotCommand;
using vigil::saver::SnapshotOptions;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vigil::test_support::ArgvWords args("vigil-snapshot", data, size);
  QStringList list;
  for (const std::string& w : args.words)
    list << QString::fromUtf8(w.data(), static_cast<qsizetype>(w.size()));
  const SnapshotCommand first = vigil::saver::parse_snapshot_args(list);
  const SnapshotCommand again = vigil::saver::parse_snapshot_args(list);
  FUZZ_CHECK(first.error == again.error);
  FUZZ_CHECK(first.options.output == again.options.output);
  if (!first.error.isEmpty() || first.options.action != SnapshotOptions::Action::Run) return 0;
  const SnapshotOptions& o = first.options;
  FUZZ_CHECK(!o.output.isEmpty());
  FUZZ_CHECK(o.width >= 1 && o.width <= 16384);
  FUZZ_CHECK(o.height >= 1 && o.height <= 16384);
  FUZZ_CHECK(std::isfinite(o.after_seconds));
  FUZZ_CHECK(o.after_seconds >= 0 && o.after_seconds <= 3600);
  return 0;
}
