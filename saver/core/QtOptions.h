// The command-line reading the Qt programs (vigil-hack, vigil-snapshot) share on
// QCommandLineParser: one-dash long options, -h/--help and -v/--version, and Qt's own error
// text in the form of the programs' other usage messages.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

namespace vigil::saver {

// The options every Qt program takes; `add_common_options` sets the parser up with them.
struct CommonQtOptions {
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QString()};
  QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}, QString()};
};

// Takes one-dash words as long options (XScreenSaver's hacks are given -window-id and -root)
// and adds the common options.
void add_common_options(QCommandLineParser& parser, const CommonQtOptions& common);

// Qt's "Unknown option 'x'." as "unknown option 'x'": lower-case first letter, no full stop.
QString usage_error_text(const QCommandLineParser& parser);

}  // namespace vigil::saver
