// field_labels: the panel's sixteen labels in the order of the reply's fields, written out
// here rather than taken from the saver's own table, so that the tests that use it check the
// saver's field-to-label mapping. Header-only; its users link the saver's window library.
#pragma once

#include <array>

#include "vigil/saver/ui/StatsPanel.h"
#include "vigil/saver/ui/TwipsLabel.h"

namespace vigil::test_support {

inline std::array<saver::TwipsLabel*, 16> field_labels(const saver::StatsPanel& p) {
  return {p.Label50,
          p.lblMHzCurr,
          p.Label66,
          p.Label1.at(3),
          p.Label1.at(4),
          p.Label1.at(5),
          p.Label1.at(6),
          p.Label25,
          p.Label26,
          p.Label27,
          p.Label40,
          p.lblSysMonitorLabel.at(0),
          p.lblSysMonitor.at(9),
          p.lblSysMonitor.at(8),
          p.lblSysMonitor.at(11),
          p.lblSysMonitor.at(12)};
}

}  // namespace vigil::test_support
