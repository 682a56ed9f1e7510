// The display check of the programs with windows, run before their QApplication exists: it
// applies choose_display (core/DisplayChoice.h) and, for X11, makes sure an X server answers,
// so that no session it cannot serve ends in Qt's abort.
#pragma once

namespace vigil::saver {

// 0 when the program may create its QApplication: for X11 it has set QT_QPA_PLATFORM to xcb
// (so a Wayland desktop's XWayland is used) and an X server answers on DISPLAY. Otherwise it
// has printed one line on standard error, starting with `program`, and returns 1.
int prepare_display(const char* program);

}  // namespace vigil::saver
