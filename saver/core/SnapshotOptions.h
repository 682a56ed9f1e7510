// SnapshotOptions: the vigil-snapshot command line, its usage text and its reading with
// QCommandLineParser. The reading is a pure function (no printing, no exit, no file written,
// no application object needed), for the program, its tests and fuzz targets.
#pragma once

#include <QString>
#include <QStringList>

namespace vigil::saver {

extern const char* const kSnapshotUsage;

struct SnapshotOptions {
  enum class Action { Run, Help, Version };
  Action action = Action::Run;
  QString output;    // the PNG to write
  int width = 1920;  // the offscreen screen, in pixels
  int height = 1080;
  double after_seconds = 2.0;  // how long the saver runs before the picture is taken
};

struct SnapshotCommand {
  SnapshotOptions options;
  QString error;  // non-empty: a usage error, one line without the program's name
};

// `arguments` as QCoreApplication::arguments() gives them: the program's name first.
SnapshotCommand parse_snapshot_args(const QStringList& arguments);

}  // namespace vigil::saver
