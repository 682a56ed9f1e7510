// The stats link's steps and its two event handlers. Every socket call is one step of the
// failure rule: a call that fails is skipped and the sequence goes on with the next.
#include "SocketLink.h"

#include <QString>

#include "core/LocalSender.h"
#include "core/ReplyFields.h"
#include "core/Step.h"
#include "socket_services/ErrorReport.h"
#include "ui/FrmScreenSaver.h"
#include "ui/TwipsLabel.h"

namespace vigil::saver {

namespace {

constexpr int16_t kLocalPort = 1980;
constexpr const char* kLocalIP = "127.0.0.1";
constexpr const char* kMonitorHost = "127.0.0.1";
constexpr int32_t kMonitorPort = 1979;
constexpr const char* kRequest = "screensaver";

TwipsLabel* label_of(FrmScreenSaver& w, const FieldLabel& f) {
    const QLatin1String name(f.name);
    auto in = [&](const std::map<int, TwipsLabel*>& array) -> TwipsLabel* {
        auto it = array.find(f.index);
        return it == array.end() ? nullptr : it->second;
    };
    if (name == QLatin1String("Label50")) return w.Label50;
    if (name == QLatin1String("lblMHzCurr")) return w.lblMHzCurr;
    if (name == QLatin1String("Label66")) return w.Label66;
    if (name == QLatin1String("Label25")) return w.Label25;
    if (name == QLatin1String("Label26")) return w.Label26;
    if (name == QLatin1String("Label27")) return w.Label27;
    if (name == QLatin1String("Label40")) return w.Label40;
    if (name == QLatin1String("Label1")) return in(w.Label1);
    if (name == QLatin1String("lblSysMonitorLabel")) return in(w.lblSysMonitorLabel);
    if (name == QLatin1String("lblSysMonitor")) return in(w.lblSysMonitor);
    return nullptr;
}

}  // namespace

// The pump's notifier comes before the control, so that the control's socket is closed (and
// its queued notifications dropped) while the notifier still exists, and no notification
// reaches a half-destroyed link.
SocketLink::SocketLink(FrmScreenSaver& window) : socket_(this) {
    for (int i = 0; i < kReplyFieldCount; ++i) labels_[i] = label_of(window, kFieldLabels[i]);
}

SocketLink::~SocketLink() { socket_.SetEventSink(nullptr); }

std::unique_ptr<StatsLink> make_socket_link(FrmScreenSaver& window) {
    try {
        return std::make_unique<SocketLink>(window);
    } catch (const vigil::ErrorReport&) {
        return nullptr;
    }
}

void SocketLink::on_load() {
    // The socket object is new: closing it changes nothing, and it may become a datagram one.
    run_step([&] { socket_.CloseSck(); });
    run_step([&] { socket_.Protocol(vigil::sckUDPProtocol); });
    // When port 1980 is taken this fails and the object stays closed; the first tick's send
    // then binds it to the machine's first address and a port of the library's choosing.
    run_step([&] { socket_.Bind(vigil::Variant(kLocalPort), vigil::Variant(kLocalIP)); });
}

void SocketLink::on_tick() {
    // Set before every send: every datagram read overwrites them with its sender.
    run_step([&] { socket_.RemoteHost(kMonitorHost); });
    run_step([&] { socket_.RemotePort(kMonitorPort); });
    // A closed datagram object binds itself again here (after an Error event's close).
    run_step([&] { socket_.SendData(vigil::Variant(kRequest)); });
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

    const std::vector<std::string> fields = split_fields(reply);
    for (int i = 0; i < kReplyFieldCount; ++i) {
        // A reply with fewer fields leaves the labels of the missing ones as they are.
        if (static_cast<std::size_t>(i) >= fields.size()) break;
        run_step([&] {
            if (!labels_[i]) throw StepFailed("no label for this field");
            labels_[i]->set_text(QString::fromStdString(fields[i]));
        });
    }
}

void SocketLink::Error(int16_t, std::string&, int32_t, const std::string&, const std::string&, int32_t,
                       bool&) {
    // Close only; CancelDisplay stays as the object set it, so nothing is shown.
    run_step([&] { socket_.CloseSck(); });
}

}  // namespace vigil::saver
