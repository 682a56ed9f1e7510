// Fuzz target of the saver's whole reply handler: the real saver window (Qt's offscreen
// platform) with its stats link bound to 127.0.0.1:1980, in a network namespace of the
// process's own, gets each input as one datagram over real loopback from the sender the first
// byte picks: 127.0.0.1, another loopback address, a second address of this machine, or a
// foreign address (sent with IP_TRANSPARENT). Qt's event loop runs until the saver has taken
// the datagram from the kernel, so its DataArrival handler (read as text, sender check, split,
// labels) has run to its end.
// Properties: from a sender on this machine, the label of each field i < 16 the datagram has
// shows that field's bytes through the code page (the bytes cut at every "|" byte), as plain
// text, whatever its length and bytes; the labels of the fields it lacks keep their texts; an
// empty datagram or one from a foreign sender changes no label; the socket stays open.

#include "vigil/platform/codepage.h"
#include "vigil/platform/posix.h"
#include "vigil/saver/ui/FrmScreenSaver.h"
#include "vigil/saver/ui/SocketLink.h"
#include "vigil/saver/ui/TwipsLabel.h"
#include "vigil/socket/CSocketMaster.h"
#include "vigil/tests/saver/udp_peer.h"
#include "vigil/tests/support/field_labels.h"
#include "vigil/tests/support/own_network.h"

#include <QApplication>
#include <QCoreApplication>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"

using vigil::saver::FrmScreenSaver;
using vigil::saver::SocketLink;
using vigil::saver::TwipsLabel;

namespace {

constexpr uint16_t kSaverPort = 1980;

struct Sender {
  const char* ip;
  bool local;        // the saver must show what it sends
  bool transparent;  // not an address of this machine: sent with IP_TRANSPARENT
};
constexpr Sender kSenders[] = {
    {"127.0.0.1", true, false},
    {"127.0.0.9", true, false},
    {vigil::test_support::kOwnExtraAddress, true, false},
    {"198.51.100.7", false, true},
};

sockaddr_in address(const char* ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  FUZZ_CHECK(inet_pton(AF_INET, ip, &a.sin_addr) == 1);
  return a;
}

// A socket bound to the sender's address; -1 when a foreign address cannot be bound here.
int bound_socket(const Sender& s) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  FUZZ_CHECK(fd >= 0);
  const sockaddr_in a = address(s.ip, 0);
  if (s.transparent) {
    const int one = 1;
    if (::setsockopt(fd, SOL_IP, IP_TRANSPARENT, &one, sizeof one) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  FUZZ_CHECK(::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0);
  return fd;
}

// Bytes waiting in the receive queue of the saver's socket (the namespace holds only this
// process's sockets).
long saver_queue() {
  for (const auto& row : vigil::saver::test::udp_sockets()) {
    if (row.local == vigil::saver::test::Endpoint{"127.0.0.1", 1980}) return row.receive_queue;
  }
  FUZZ_CHECK(!"the saver's socket is not bound to 127.0.0.1:1980");
  return -1;
}

struct Rig {
  std::unique_ptr<QApplication> app;
  std::unique_ptr<FrmScreenSaver> window;
  SocketLink* link = nullptr;
  std::array<TwipsLabel*, 16> labels{};
  struct Bound {
    const Sender* sender;
    int fd;
  };
  std::vector<Bound> senders;
};

Rig& rig() {
  static Rig* r = new Rig;  // lives as long as the process
  return *r;
}

}  // namespace

// fontconfig builds a pattern the first time a character needs a fallback font and keeps no
// pointer to it that LeakSanitizer can follow; libFuzzer's check of each input would report
// those as the input's leaks. Only that library's allocations are passed over.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Before Qt starts a thread. Without a namespace of its own the fixed port is the machine's
  // (the suite's port lock keeps its other users away) and the foreign sender may be missing.
  const std::string why = vigil::test_support::enter_own_network();
  if (!why.empty()) {
    std::fprintf(stderr, "reply_handler: no network namespace of its own (%s)\n", why.c_str());
  }
  static int qt_argc = 3;
  static char platform[] = "offscreen";
  static char option[] = "-platform";
  static char* qt_argv[] = {(*argv)[0], option, platform, nullptr};
  (void)argc;
  Rig& r = rig();
  r.app = std::make_unique<QApplication>(qt_argc, qt_argv);
  r.window = std::make_unique<FrmScreenSaver>(QString());
  r.window->set_end_program([] {});
  // The fuzzer sends the datagrams; the saver's own requests and drift are not needed.
  r.window->Timer2->stop();
  r.window->Timer1->stop();
  auto link = std::make_unique<SocketLink>(*r.window->Picture1);
  r.link = link.get();
  r.window->hold_stats_link(std::move(link));
  r.window->Load();
  FUZZ_CHECK(r.link->Socket1().State() == vigil::sckOpen);
  r.labels = vigil::test_support::field_labels(*r.window->Picture1);
  for (const Sender& s : kSenders) {
    const int fd = bound_socket(s);
    if (fd >= 0) r.senders.push_back({&s, fd});
  }
  if (r.senders.size() < std::size(kSenders)) {
    std::fprintf(stderr,
                 "reply_handler: cannot send from a foreign address here (IP_TRANSPARENT "
                 "needs CAP_NET_ADMIN); local senders only\n");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1 || size - 1 > 65507) return 0;
  Rig& r = rig();
  const Rig::Bound& from = r.senders[data[0] % r.senders.size()];
  const std::string_view datagram(reinterpret_cast<const char*>(data + 1), size - 1);

  std::array<QString, 16> before;
  for (std::size_t i = 0; i < 16; ++i) before[i] = r.labels[i]->text();

  const sockaddr_in to = address("127.0.0.1", kSaverPort);
  FUZZ_CHECK(::sendto(from.fd, datagram.data(), datagram.size(), 0,
                      reinterpret_cast<const sockaddr*>(&to),
                      sizeof to) == static_cast<ssize_t>(datagram.size()));
  // Until the saver has taken it; its handler ran inside processEvents. A safety net of 10 s.
  FUZZ_CHECK(saver_queue() > 0);
  for (int round = 0; saver_queue() > 0; ++round) {
    FUZZ_CHECK(round < 10000);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  FUZZ_CHECK(r.link->Socket1().State() == vigil::sckOpen);

  // The fields: the datagram's bytes cut at every "|" byte, each through the code page.
  std::vector<std::string> fields;
  if (from.sender->local && !datagram.empty()) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t bar = datagram.find('|', start);
      fields.push_back(plat::bytes_to_text(datagram.substr(start, bar - start)));
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
  }
  for (std::size_t i = 0; i < 16; ++i) {
    TwipsLabel* label = r.labels[i];
    FUZZ_CHECK(label->textFormat() == Qt::PlainText);
    if (i < fields.size()) {
      FUZZ_CHECK(label->text().toStdString() == fields[i]);
    } else {
      FUZZ_CHECK(label->text() == before[i]);
    }
  }
  return 0;
}
