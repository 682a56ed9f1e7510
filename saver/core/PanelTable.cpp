// The panel's controls, top to bottom, as designed.
#include "PanelTable.h"

namespace vigil::saver {

namespace {

// Shared by the "Real Time Speed:" caption and its value lblMHzCurr, so both carry the same tip.
constexpr const char* kClockTip = "Real time cpu clock speed ";

// Shorthands for the rows below.
constexpr Align kL = Align::Left;
constexpr Align kR = Align::Right;
constexpr Align kC = Align::Centre;

// One label a row, as the form lays them out.
// clang-format off
constexpr LabelDesign kLabels[] = {
    // name, index, text, {left, top, width, height}, align, auto, points, bold, transparent, tip
    {"Label2", -1, "Saturday, January 01, 2005", {1800, 1080, 2055, 180}, kC, true, 6.75f, true, false, ""},
    {"Label3", -1, "12:00:00 AM", {2340, 1320, 975, 180}, kC, true, 6.75f, true, false, ""},
    {"Label1", 52, "Current CPU Usage:", {120, 1680, 1815, 255}, kL, false, 0, false, true, ""},
    {"Label50", -1, "0 %", {1920, 1680, 345, 195}, kL, true, 0, false, true, ""},
    {"Label1", 54, "Real Time Speed:", {2535, 1680, 1530, 195}, kL, true, 0, false, true, kClockTip},
    {"lblMHzCurr", -1, "0,000.00 MHz", {4305, 1680, 1155, 195}, kR, true, 0, false, true, kClockTip},
    {"Label66", -1, "-", {120, 2040, 5415, 495}, kC, false, 0, false, false, ""},
    {"Label1", 39, "Current Send Speed:", {720, 2520, 2295, 255}, kR, false, 0, false, false, ""},
    {"Label1", 3, "0.00 Bytes/s", {3120, 2520, 1695, 255}, kR, false, 0, false, false, ""},
    {"Label1", 0, "Current Received Speed:", {720, 2760, 2295, 255}, kR, false, 0, false, false, ""},
    {"Label1", 4, "0.00 Bytes/s", {3120, 2760, 1695, 255}, kR, false, 0, false, false, ""},
    {"Label1", 1, "Data Sent:", {720, 3120, 2295, 255}, kR, false, 0, false, false, ""},
    {"Label1", 5, "0.00 Bytes", {3120, 3120, 1695, 255}, kR, false, 0, false, false, ""},
    {"Label1", 2, "Data Received:", {720, 3360, 2295, 255}, kR, false, 0, false, false, ""},
    {"Label1", 6, "0.00 Bytes", {3120, 3360, 1695, 255}, kR, false, 0, false, false, ""},
    {"Label1", 10, "Total Physical Memory :", {720, 3720, 2295, 255}, kR, false, 0, false, false, ""},
    {"Label25", -1, "00.00 MB", {3120, 3720, 1695, 255}, kR, false, 0, false, false, ""},
    {"Label1", 11, "Used Physical Memory :", {720, 3960, 2295, 255}, kR, false, 0, false, false, ""},
    {"Label26", -1, "00.00 MB", {3120, 3960, 1695, 255}, kR, false, 0, false, false, ""},
    {"Label1", 12, "Free Physical Memory :", {720, 4200, 2295, 255}, kR, false, 0, false, false, ""},
    {"Label27", -1, "00.00 MB", {3120, 4200, 1695, 255}, kR, false, 0, false, false, ""},
    {"Label1", 13, "Percent Available :", {720, 4440, 2295, 255}, kR, false, 0, false, false, ""},
    {"Label40", -1, "0%", {3120, 4440, 1695, 255}, kR, false, 0, false, false, ""},
    {"lblSysMonitorLabel", 1, "Current Drive :", {1740, 4800, 1320, 195}, kR, true, 0, false, false, ""},
    {"lblSysMonitorLabel", 0, "-", {4680, 4800, 75, 195}, kR, true, 0, false, false, ""},
    {"lblSysMonitorLabel", 9, "Total Size :", {2085, 5070, 975, 195}, kR, true, 0, false, false, ""},
    {"lblSysMonitor", 9, "0.00 MB", {4095, 5040, 690, 195}, kR, true, 0, false, false, ""},
    {"lblSysMonitorLabel", 8, "Total Free Space :", {1485, 5325, 1575, 195}, kR, true, 0, false, false, ""},
    {"lblSysMonitor", 8, "0.00 MB", {4095, 5295, 690, 195}, kR, true, 0, false, false, ""},
    {"lblSysMonitorLabel", 11, "Total Used Space :", {1440, 5595, 1620, 195}, kR, true, 0, false, false, ""},
    {"lblSysMonitor", 11, "0.00 MB", {4095, 5565, 690, 195}, kR, true, 0, false, false, ""},
    {"lblSysMonitorLabel", 12, "Percent Available :", {1440, 5850, 1620, 195}, kR, true, 0, false, false, ""},
    {"lblSysMonitor", 12, "0%", {4500, 5820, 285, 195}, kR, true, 0, false, false, ""},
};
// clang-format on

constexpr LineDesign kLines[] = {
    {"Line1", 0, 1920, 5640, 1920},
    {"Line2", 0, 3600, 5640, 3600},
    {"Line3", 0, 4680, 5640, 4680},
};

}  // namespace

// The span takes its length from the array, so a new row needs no count changed, and it stays
// valid for the whole run because the array has static storage.
std::span<const LabelDesign> panel_labels() { return kLabels; }
std::span<const LineDesign> panel_lines() { return kLines; }

}  // namespace vigil::saver
