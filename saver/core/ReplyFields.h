// The stats reply's fields on the panel: which label each of the protocol's sixteen fields goes
// to (the split itself is the stats protocol's). Plain data; no Qt.
#pragma once

#include <array>

#include "vigil/protocol/stats_protocol.h"

namespace vigil::saver {

// The label of a field: its name and its index in its control array (-1 for a single label).
struct FieldLabel {
  const char* name;
  int index;
};

// Field i's label, for i from 0 to 15. The index in a control array is not the field number.
inline constexpr std::array<FieldLabel, stats_protocol::kFieldCount> kFieldLabels = {{
    {"Label50", -1},            // CPU usage
    {"lblMHzCurr", -1},         // CPU clock speed
    {"Label66", -1},            // a free text line
    {"Label1", 3},              // network send speed
    {"Label1", 4},              // network receive speed
    {"Label1", 5},              // data sent
    {"Label1", 6},              // data received
    {"Label25", -1},            // total physical memory
    {"Label26", -1},            // used physical memory
    {"Label27", -1},            // free physical memory
    {"Label40", -1},            // physical memory available, per cent
    {"lblSysMonitorLabel", 0},  // current drive
    {"lblSysMonitor", 9},       // drive total size
    {"lblSysMonitor", 8},       // drive free space
    {"lblSysMonitor", 11},      // drive used space
    {"lblSysMonitor", 12},      // drive space available, per cent
}};

}  // namespace vigil::saver
