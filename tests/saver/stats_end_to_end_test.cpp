// The stats link end to end: the real vigil-monitor process answering the real saver window
// (offscreen, its own timers running), and the real vigil-saver program sending its requests
// to a fake monitor and closing its socket when it is ended with SIGTERM.
#include "vigil/platform/posix.h"
#include "vigil/protocol/stats_protocol.h"
#include "vigil/saver/ui/FrmScreenSaver.h"
#include "vigil/saver/ui/SocketLink.h"
#include "vigil/saver/ui/TwipsLabel.h"
#include "vigil/tests/support/field_labels.h"
#include "vigil/tests/support/loopback.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <memory>
#include <string>
#include <vector>

using namespace vigil::saver;

namespace {

// The form of each of the monitor's sixteen fields, anchored at both ends.
const std::array<QRegularExpression, 16>& field_forms() {
  static const QString amount = QStringLiteral(R"(\d{1,3}(,\d{3})*\.\d\d)");
  auto whole = [](const QString& form) {
    return QRegularExpression(QRegularExpression::anchoredPattern(form));
  };
  static const std::array<QRegularExpression, 16> forms = {
      whole(QStringLiteral(R"(\d{1,3} %)")),
      whole(amount + QStringLiteral(" MHz")),
      whole(QStringLiteral(R"(\S.*)")),
      whole(amount + QStringLiteral(" (Bytes|KB|MB|GB)/s")),
      whole(amount + QStringLiteral(" (Bytes|KB|MB|GB)/s")),
      whole(amount + QStringLiteral(" (Bytes|KB|MB|GB|TB)")),
      whole(amount + QStringLiteral(" (Bytes|KB|MB|GB|TB)")),
      whole(amount + QStringLiteral(" MB")),
      whole(amount + QStringLiteral(" MB")),
      whole(amount + QStringLiteral(" MB")),
      whole(QStringLiteral(R"(\d{1,3}%)")),
      whole(QStringLiteral("/.*")),
      whole(amount + QStringLiteral(" MB")),
      whole(amount + QStringLiteral(" MB")),
      whole(amount + QStringLiteral(" MB")),
      whole(QStringLiteral(R"(\d{1,3}%)")),
  };
  return forms;
}

bool port_is_free(int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in a = vigil::test_support::loopback(static_cast<uint16_t>(port));
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

#ifdef VIGIL_MONITOR

// vigil-monitor serving on 1979 for as long as the object lives.
class MonitorProcess {
 public:
  MonitorProcess() {
    process.setProgram(QStringLiteral(VIGIL_MONITOR));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
  }
  ~MonitorProcess() {
    process.terminate();
    if (!process.waitForFinished(3000)) process.kill();
    process.waitForFinished(3000);
  }
  // Waits for its "answering on" line; false when it does not come.
  bool ready() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3000) {
      if (output.contains("answering on")) return true;
      if (process.state() == QProcess::NotRunning) return false;
      process.waitForReadyRead(100);
      output += process.readAll();
    }
    return false;
  }
  QProcess process;
  QByteArray output;
};

TEST(StatsEndToEnd, WithinThreeSecondsTheSixteenLabelsShowTheMonitorsFields) {
  ASSERT_TRUE(port_is_free(1979)) << "another monitor runs on 1979";
  // The figures that do not move between two samples, to compare with the window's.
  QProcess once;
  once.start(QStringLiteral(VIGIL_MONITOR), {QStringLiteral("--once")});
  ASSERT_TRUE(once.waitForFinished(5000));
  const std::vector<std::string> measured =
      vigil::stats_protocol::split_fields(once.readAllStandardOutput().trimmed().toStdString());
  ASSERT_EQ(measured.size(), 16u);

  MonitorProcess monitor;
  ASSERT_TRUE(monitor.ready()) << monitor.output.toStdString();

  FrmScreenSaver window{QString()};
  window.set_end_program([] {});
  window.hold_stats_link(std::make_unique<SocketLink>(*window.Picture1));
  const std::array<TwipsLabel*, 16> labels = vigil::test_support::field_labels(*window.Picture1);
  std::array<std::string, 16> designed;
  for (int i = 0; i < 16; ++i) designed[i] = labels[i]->text().toStdString();

  QElapsedTimer t;
  t.start();
  window.Load();
  window.show();
  auto all_shown = [&] {
    for (int i = 0; i < 16; ++i)
      if (!field_forms()[i].match(labels[i]->text()).hasMatch()) return false;
    return true;
  };
  while (!all_shown() && t.elapsed() < 3000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

  for (int i = 0; i < 16; ++i) {
    const std::string shown = labels[i]->text().toStdString();
    EXPECT_TRUE(field_forms()[i].match(QString::fromStdString(shown)).hasMatch())
        << "field " << i << " shows \"" << shown << "\"";
    // The designed texts of fields 2 and 11 ("-") do not fit their forms; the others must
    // have been written over or be the monitor's own.
    if (shown == designed[i]) {
      EXPECT_EQ(shown, measured[i]) << "field " << i << " still shows its designed text";
    }
  }
  // Total memory, the drive and its size are the same in every reply.
  for (int i : {7, 11, 12})
    EXPECT_EQ(labels[i]->text().toStdString(), measured[i]) << "field " << i;
  window.unload_window();
}

#endif  // VIGIL_MONITOR

// The saver program itself, offscreen: its requests reach a monitor on 1979 from
// 127.0.0.1:1980, and SIGTERM ends it with status 0 and its port free again.
TEST(StatsEndToEnd, TheSaverProgramSendsItsRequestsAndClosesItsSocketOnSigterm) {
  const int fake = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in at = vigil::test_support::loopback(1979);
  ASSERT_EQ(::bind(fake, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0) << "1979 is taken";
  ASSERT_TRUE(port_is_free(1980));

  QProcess saver;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  saver.setProcessEnvironment(env);
  saver.start(QStringLiteral(VIGIL_SAVER), QStringList());
  ASSERT_TRUE(saver.waitForStarted(3000));

  // The first tick comes a second after the start; allow a few.
  pollfd p{fake, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1) << "no request from the saver";
  char buf[64];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  const ssize_t n = ::recvfrom(fake, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "screensaver");
  EXPECT_EQ(ntohs(from.sin_port), 1980);
  EXPECT_EQ(ntohl(from.sin_addr.s_addr), INADDR_LOOPBACK);

  saver.terminate();
  ASSERT_TRUE(saver.waitForFinished(5000));
  EXPECT_EQ(saver.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(saver.exitCode(), 0);
  EXPECT_TRUE(port_is_free(1980));
  ::close(fake);
}

}  // namespace
