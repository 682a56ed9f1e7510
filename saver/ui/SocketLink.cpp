// The stats link's steps and its two event handlers. Every socket call is one step of the
// failure rule: a call that fails is skipped and the sequence goes on with the next.
#include "SocketLink.h"

#include <QString>

#include "vigil/saver/core/LocalSender.h"
#include "vigil/saver/core/ReplyFields.h"
#include "vigil/saver/core/Step.h"
#include "vigil/saver/ui/StatsPanel.h"
#include "vigil/saver/ui/TwipsLabel.h"
#include "vigil/socket_services/ErrorReport.h"

namespace vigil::saver {

namespace {

// The bind's port goes as a 16-bit integer, as LocalPort holds it.
constexpr int16_t kLocalPort = static_cast<int16_t>(stats_protocol::kSaverPort);
// Port 0: the system chooses a free one.
constexpr int16_t kAnyPort = 0;

}  // namespace

SocketLink::SocketLink(StatsPanel& panel, std::function<void()> shown)
    : shown_(std::move(shown)), socket_(this) {
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    labels_[i] = panel.label_named(QLatin1String(kFieldLabels[i].name), kFieldLabels[i].index);
  }
}

SocketLink::~SocketLink() { socket_.SetEventSink(nullptr); }

std::unique_ptr<StatsLink> make_socket_link(StatsPanel& panel, std::function<void()> shown) {
  try {
    return std::make_unique<SocketLink>(panel, std::move(shown));
  } catch (const vigil::ErrorReport&) {
    return nullptr;
  }
}

void SocketLink::on_load() {
  // The socket object is new: closing it changes nothing, and it may become a datagram one.
  run_step([&] { socket_.CloseSck(); });
  run_step([&] { socket_.Protocol(vigil::sckUDPProtocol); });
  bind_on_loopback();
}

void SocketLink::bind_on_loopback() {
  bool bound = false;
  run_step([&] {
    socket_.Bind(vigil::Variant(kLocalPort), vigil::Variant(stats_protocol::kAddress));
    bound = true;
  });
  if (bound) return;
  // Port 1980 is taken (or the bind failed otherwise): 127.0.0.1 still, on a port of the
  // system's choosing. A failed bind leaves the object closed, so it may be bound again.
  run_step(
      [&] { socket_.Bind(vigil::Variant(kAnyPort), vigil::Variant(stats_protocol::kAddress)); });
}

void SocketLink::on_tick() {
  // After an Error event's close (or two failed binds) the socket is bound again first: the
  // send of a closed datagram object would bind it to the machine's first address, which on
  // many machines is on the network.
  if (socket_.State() != vigil::sckOpen) {
    if (socket_.State() != vigil::sckClosed) run_step([&] { socket_.CloseSck(); });
    bind_on_loopback();
    // Still not bound to the loopback address: no request this tick rather than one from
    // an address on the network.
    if (socket_.State() != vigil::sckOpen) return;
  }
  // Set before every send: every datagram read overwrites them with its sender.
  run_step([&] { socket_.RemoteHost(stats_protocol::kAddress); });
  run_step([&] { socket_.RemotePort(stats_protocol::kMonitorPort); });
  run_step([&] { socket_.SendData(vigil::Variant(stats_protocol::kRequest)); });
}

void SocketLink::on_query_unload() {
  run_step([&] { socket_.CloseSck(); });
}

void SocketLink::on_unload() {
  run_step([&] { socket_.CloseSck(); });
}

void SocketLink::DataArrival(int32_t) {
  vigil::Variant text{std::string()};
  bool read = false;
  run_step([&] {
    socket_.GetData(text);
    read = true;
  });
  if (!read || text.IsEmpty()) return;
  const std::string& reply = text.AsString();
  if (reply.empty()) return;
  // The datagram is read (and so removed) before its sender is looked at: one from
  // elsewhere is dropped here and costs no other datagram.
  if (!is_local_sender(socket_.RemoteHostIP())) return;

  const std::vector<std::string> fields = stats_protocol::split_fields(reply);
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    // A reply with fewer fields leaves the labels of the missing ones as they are.
    if (i >= fields.size()) break;
    run_step([&] {
      if (!labels_[i]) throw StepFailed("no label for this field");
      labels_[i]->set_text(QString::fromStdString(fields[i]));
    });
  }
  if (shown_) shown_();
}

void SocketLink::Error(int16_t, std::string&, int32_t, const std::string&, const std::string&,
                       int32_t, bool&) {
  // Close only; CancelDisplay stays as the object set it, so nothing is shown.
  run_step([&] { socket_.CloseSck(); });
}

}  // namespace vigil::saver
