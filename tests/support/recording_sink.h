// RecordingSink: the tests' event sink for socket objects and controls. Records every event in
// order (one line each, and the numbers each event carries in typed lists), then runs the hook
// the test gave for that event, if any, inside the event. Owns only its records and hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vigil/socket/SocketEvents.h"

namespace vigil::test_support {

// One Error event as the handler saw it; cancelDisplay as the object handed it in.
struct ErrorSeen {
  int16_t number;
  std::string description;
  int32_t scode;
  std::string source;
  std::string help_file;
  int32_t help_context;
  bool cancel_display;
};

struct RecordingSink : SocketEvents {
  // One line per event: its name, then the numbers it carries ("ConnectionRequest 7",
  // "DataArrival 5", "SendProgress 4 0"); "Error" alone, its details are in `errors`.
  std::vector<std::string> events;
  std::vector<ErrorSeen> errors;
  std::vector<int32_t> requests;                      // ConnectionRequest's requestID
  std::vector<int32_t> arrivals;                      // DataArrival's bytesTotal
  std::vector<std::pair<int32_t, int32_t>> progress;  // SendProgress's (sent, remaining)

  std::function<void()> on_connect;
  std::function<void()> on_close;
  std::function<void(int32_t requestID)> on_request;
  std::function<void(int32_t bytesTotal)> on_arrival;
  std::function<void(int32_t sent, int32_t remaining)> on_progress;
  std::function<void()> on_complete;
  // May change the description and CancelDisplay the object goes on with.
  std::function<void(std::string& description, bool& cancel_display)> on_error;

  // The events' names, in order, without their numbers.
  std::vector<std::string> names() const;
  // The names of the events of these kinds, in order.
  std::vector<std::string> names_of(const std::vector<std::string>& kinds) const;
  // True when an event was `what`: a whole line ("DataArrival 4") or a name ("DataArrival").
  bool saw(const std::string& what) const;
  // How many events had this name.
  int count(const std::string& name) const;

  void CloseSck() override;
  void Connect() override;
  void ConnectionRequest(int32_t requestID) override;
  void DataArrival(int32_t bytesTotal) override;
  void Error(int16_t Number, std::string& Description, int32_t Scode, const std::string& Source,
             const std::string& HelpFile, int32_t HelpContext, bool& CancelDisplay) override;
  void SendComplete() override;
  void SendProgress(int32_t bytesSent, int32_t bytesRemaining) override;
};

}  // namespace vigil::test_support
