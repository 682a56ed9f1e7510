// The stats reply's fields: how a reply text splits into fields, and which label of the panel
// each of the first sixteen fields goes to. Plain data and a plain function; no Qt.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vigil::saver {

// The text split at every "|", compared exactly: two separators in a row give an empty field,
// a separator at either end an empty first or last field, a text without one a single field.
// The empty text gives one empty field (the link never splits an empty reply).
std::vector<std::string> split_fields(std::string_view text);

// The number of fields that have a label; fields from this number on are not used.
inline constexpr int kReplyFieldCount = 16;

// The label of a field: its name and its index in its control array (-1 for a single label).
struct FieldLabel {
    const char* name;
    int index;
};

// Field i's label, for i from 0 to 15. The index in a control array is not the field number.
inline constexpr std::array<FieldLabel, kReplyFieldCount> kFieldLabels = {{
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
