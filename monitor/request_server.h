// RequestServer: the serving side of vigil-monitor. Owns one Socket control in datagram mode,
// bound to 127.0.0.1 and the service's port, and answers every datagram whose text is exactly
// "screensaver" with the reply PacedReplies gives for that moment, sent to the datagram's
// sender (its address and port). Every other datagram is read, counted and dropped. It does not
// own the PacedReplies nor run the message loop: the caller pumps and, after a failure the
// socket reported as an Error event (the object is then in sckError), calls recover.
#pragma once

#include <cstdint>
#include <string>

#include "paced_replies.h"
#include "vigil/protocol/stats_protocol.h"
#include "vigil/socket/Socket.h"

namespace vigil::monitor {

class RequestServer final : public vigil::SocketEvents {
 public:
  // The control is created here; when the network library does not start its ErrorReport
  // leaves the constructor.
  explicit RequestServer(PacedReplies& replies);

  // Binds 127.0.0.1:port (0: a port the system picks); the ErrorReport of a failed bind
  // ("Address already in use." and the like) passes to the caller.
  void start(int32_t port);

  // The bound port (the one picked when start was given 0).
  int32_t port() const { return port_; }

  // True once an Error event has come and recover has not run since.
  bool needs_recovery() const { return needs_recovery_; }

  // Closes the failed socket and binds it again to 127.0.0.1 and the same port; the
  // ErrorReport of that bind passes to the caller.
  void recover();

  // Closes the socket; nothing is answered after it.
  void stop();

  std::uint64_t answered() const { return answered_; }
  std::uint64_t ignored() const { return ignored_; }
  // Replies the socket refused to send (its report, or an Error event during the send).
  std::uint64_t failed_replies() const { return failed_replies_; }
  // Error events the socket raised (a failed send, a notification carrying an error).
  std::uint64_t socket_errors() const { return socket_errors_; }
  // The description of the last failure the socket reported, for the service's log line.
  const std::string& last_failure() const { return last_failure_; }

  // ---- Events of the socket ----
  void DataArrival(int32_t bytesTotal) override;
  void Error(int16_t Number, std::string& Description, int32_t Scode, const std::string& Source,
             const std::string& HelpFile, int32_t HelpContext, bool& CancelDisplay) override;

 private:
  PacedReplies& replies_;
  vigil::Socket socket_;
  int32_t port_ = 0;
  bool needs_recovery_ = false;
  std::uint64_t answered_ = 0;
  std::uint64_t ignored_ = 0;
  std::uint64_t failed_replies_ = 0;
  std::uint64_t socket_errors_ = 0;
  std::string last_failure_;
};

}  // namespace vigil::monitor
