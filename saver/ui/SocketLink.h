// SocketLink: the stats link to the monitor service, of the saver window and of vigil-hack's
// view alike. It holds the window's Socket control (and through it the one socket object of
// the program), receives the control's events, and fills the window's four hooks with the
// control's calls: at Load, close, set to datagrams and bind to 127.0.0.1 port 1980; at every
// tick, send "screensaver" to 127.0.0.1 port 1979; at QueryUnload and Unload, close. A reply's
// first sixteen fields go into the panel's labels; an Error event closes the socket, and the
// next tick binds it again before its send.
//
// The socket never leaves the loopback address: when port 1980 cannot be had (at Load or at
// a rebind) the link binds 127.0.0.1 on a port of the system's choosing itself, and a tick
// that finds the socket unbound binds it so before sending (a closed datagram object's send
// would bind the machine's first address, an address on the network on many machines).
//
// Replies are taken only from senders on this machine (loopback or one of its own
// addresses); a datagram from anywhere else is read and dropped, and no label changes.
//
// It owns the control and the PumpNotifier that lets Qt's event loop run the platform's pump
// (and with it the control's events); it does not own the panel, whose labels it
// writes. It must not outlive the panel.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "vigil/protocol/stats_protocol.h"
#include "vigil/saver/ui/PumpNotifier.h"
#include "vigil/saver/ui/StatsLink.h"
#include "vigil/socket/Socket.h"
#include "vigil/socket/SocketEvents.h"

namespace vigil::saver {

class StatsPanel;
class TwipsLabel;

class SocketLink final : public StatsLink, private vigil::SocketEvents {
 public:
  // `shown` runs after a reply has been written into the labels (for a panel that is copied
  // elsewhere rather than painted by Qt); it may be empty.
  explicit SocketLink(StatsPanel& panel, std::function<void()> shown = {});
  ~SocketLink() override;

  void on_load() override;
  void on_tick() override;
  void on_query_unload() override;
  void on_unload() override;

  // The window's Socket control, for the tests to look at.
  vigil::Socket& Socket1() { return socket_; }

 private:
  // Binds the closed socket to 127.0.0.1: port 1980, else one of the system's choosing.
  void bind_on_loopback();

  // The control's events that the window handles.
  void DataArrival(int32_t bytesTotal) override;
  void Error(int16_t Number, std::string& Description, int32_t Scode, const std::string& Source,
             const std::string& HelpFile, int32_t HelpContext, bool& CancelDisplay) override;

  std::array<TwipsLabel*, stats_protocol::kFieldCount> labels_{};
  std::function<void()> shown_;
  // The notifier comes before the control, so the control's socket is closed (and its queued
  // notifications dropped) while the notifier still exists.
  PumpNotifier pump_notifier_;
  vigil::Socket socket_;
};

// The window's socket link, or nullptr when its Socket control cannot be created (the network
// library does not start): the saver then runs without figures, as it would with no service.
std::unique_ptr<StatsLink> make_socket_link(StatsPanel& panel, std::function<void()> shown = {});

}  // namespace vigil::saver
