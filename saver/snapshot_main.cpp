// vigil-snapshot [--size WxH] [--after SECONDS] OUT.png: builds the real saver window on an
// offscreen screen of that size at 96 DPI (default 1920x1080), runs it for the given time
// (default 2 s) and saves what it shows as a PNG. The saver window gets an empty command line
// and cannot end the process; input and signals are not connected. Its stats link runs as in
// the saver, so the figures are those a monitor service on 1979 sends in that time. An output
// path it cannot write is refused before anything is rendered.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vigil/cli/Usage.h"
#include "vigil/saver/core/SnapshotOptions.h"
#include "vigil/saver/ui/FrmScreenSaver.h"
#include "vigil/saver/ui/SocketLink.h"

namespace {

// Why `path` cannot be written as the picture, or "" when it can: a file there must be
// writable (and not a folder), else its folder must let a file be made in it.
std::string output_problem(const std::string& path) {
  const QFileInfo info(QString::fromStdString(path));
  if (info.isDir()) return std::strerror(EISDIR);
  if (info.exists()) return ::access(path.c_str(), W_OK) == 0 ? "" : std::strerror(errno);
  const std::string folder = info.absolutePath().toStdString();
  return ::access(folder.c_str(), W_OK | X_OK) == 0 ? "" : std::strerror(errno);
}

}  // namespace

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const vigil::saver::SnapshotCommand command = vigil::saver::parse_snapshot_args(arguments);
  if (!command.error.isEmpty()) {
    return cli::report_usage_error("vigil-snapshot", command.error.toStdString());
  }
  using Action = vigil::saver::SnapshotOptions::Action;
  const vigil::saver::SnapshotOptions& o = command.options;
  if (o.action == Action::Help) {
    std::fputs(vigil::saver::kSnapshotUsage, stdout);
    return 0;
  }
  if (o.action == Action::Version) {
    std::fputs(cli::version_text("vigil-snapshot").c_str(), stdout);
    return 0;
  }
  const int width = o.width, height = o.height;
  const double after = o.after_seconds;
  const std::string out = o.output.toStdString();
  if (const std::string problem = output_problem(out); !problem.empty()) {
    std::fprintf(stderr, "vigil-snapshot: cannot write %s: %s\n", out.c_str(), problem.c_str());
    return 1;
  }

  // The offscreen platform takes its screen from a small JSON file.
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  // Without XDG_RUNTIME_DIR Qt warns on standard error and falls back to a shared folder under
  // /tmp; the private folder of this run (mode 0700, removed at the end) serves instead.
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
  const QString config = dir.filePath(QStringLiteral("screen.json"));
  {
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    f.write(
        QStringLiteral("{\"screens\":[{\"name\":\"s0\",\"x\":0,\"y\":0,\"width\":%1,\"height\":%2,"
                       "\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}]}")
            .arg(width)
            .arg(height)
            .toUtf8());
  }
  std::string platform = "offscreen:configfile=" + config.toStdString();
  std::vector<char*> qt_argv = {argv[0], const_cast<char*>("-platform"), platform.data(), nullptr};
  int qt_argc = 3;
  QApplication app(qt_argc, qt_argv.data());

  vigil::saver::FrmScreenSaver window(QString{});
  // The stats link: the window's Socket control, driven by this event loop. Without a
  // network library the saver runs on without figures.
  window.hold_stats_link(vigil::saver::make_socket_link(*window.Picture1));
  window.set_end_program([] {});
  window.Load();
  window.show();

  int status = 0;
  QTimer::singleShot(static_cast<int>(after * 1000.0), &app, [&] {
    const QPixmap shot = window.grab();
    if (!shot.save(QString::fromStdString(out), "PNG")) {
      std::fprintf(stderr, "vigil-snapshot: cannot write %s\n", out.c_str());
      status = 1;
    }
    app.quit();
  });
  app.exec();
  return status;
}
