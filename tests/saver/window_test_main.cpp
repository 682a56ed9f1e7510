// Test main for the real saver window offscreen: a QApplication on Qt's offscreen platform
// with one 1920 x 1080 screen at 96 DPI (15 twips per pixel), then GoogleTest, with the fault
// seam disarmed after every test (tests/support/fault_reset.h). Built with
// VIGIL_OWN_NETWORK, the process first moves into a network of its own
// (tests/support/own_network.h); built with VIGIL_OWN_HOST_NAME too, it then takes a host name
// that no name service knows, a hosts file of the tests' choosing and a network interface
// beside loopback (tests/support/own_host_name.h).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

#include "vigil/tests/support/fault_reset.h"

#ifdef VIGIL_OWN_NETWORK
#include <cstdio>

#include "vigil/tests/support/own_network.h"
#endif
#ifdef VIGIL_OWN_HOST_NAME
#include "vigil/tests/support/own_host_name.h"
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vigil::test_support::disarm_faults_after_every_test();
#ifdef VIGIL_OWN_NETWORK
  // Before Qt or anything else starts a thread.
  const std::string why = vigil::test_support::enter_own_network();
  if (why.empty())
    std::printf("network: a namespace of this test's own\n");
  else
    std::printf("network: the machine's own (no namespace: %s)\n", why.c_str());
#endif
#ifdef VIGIL_OWN_HOST_NAME
  std::string no_host = vigil::test_support::enter_own_host_name();
  if (no_host.empty()) no_host = vigil::test_support::add_lan_interface();
  if (no_host.empty())
    std::printf("host name: %s, of this test's own\n", vigil::test_support::kUnlistedHostName);
  else
    std::printf("host name: the machine's own (no namespace: %s)\n", no_host.c_str());
#endif
  QTemporaryDir dir;
  const QString config = dir.filePath(QStringLiteral("screen.json"));
  QFile f(config);
  if (!f.open(QIODevice::WriteOnly)) return 1;
  f.write(R"({"screens":[{"name":"s0","x":0,"y":0,"width":1920,"height":1080,)"
          R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
  f.close();
  std::string platform = "offscreen:configfile=" + config.toStdString();
  std::vector<char*> qt_argv = {argv[0], const_cast<char*>("-platform"), platform.data(), nullptr};
  int qt_argc = 3;
  QApplication app(qt_argc, qt_argv.data());
  return RUN_ALL_TESTS();
}
