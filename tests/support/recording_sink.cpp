// The tests' recording event sink (see recording_sink.h).
#include "vigil/tests/support/recording_sink.h"

namespace vigil::test_support {

namespace {

// "DataArrival 5" gives "DataArrival". For a line without a space, such as "Error", find returns
// npos and substr keeps the whole line.
std::string name_of(const std::string& line) { return line.substr(0, line.find(' ')); }

}  // namespace

std::vector<std::string> RecordingSink::names() const {
  std::vector<std::string> out;
  out.reserve(events.size());
  for (const std::string& line : events) out.push_back(name_of(line));
  return out;
}

// The order is that of the events, not of `kinds`. A kind listed twice adds its name twice for
// each matching event.
std::vector<std::string> RecordingSink::names_of(const std::vector<std::string>& kinds) const {
  std::vector<std::string> out;
  for (const std::string& line : events) {
    const std::string name = name_of(line);
    for (const std::string& kind : kinds) {
      if (name == kind) out.push_back(name);
    }
  }
  return out;
}

bool RecordingSink::saw(const std::string& what) const {
  for (const std::string& line : events) {
    // Only a whole line or a bare name matches: "SendProgress 4 0" is found by itself or by
    // "SendProgress", not by "SendProgress 4".
    if (line == what || name_of(line) == what) return true;
  }
  return false;
}

int RecordingSink::count(const std::string& name) const {
  int n = 0;
  for (const std::string& line : events) n += name_of(line) == name;
  return n;
}

void RecordingSink::CloseSck() {
  events.push_back("CloseSck");
  if (on_close) on_close();
}

void RecordingSink::Connect() {
  events.push_back("Connect");
  if (on_connect) on_connect();
}

void RecordingSink::ConnectionRequest(int32_t requestID) {
  events.push_back("ConnectionRequest " + std::to_string(requestID));
  requests.push_back(requestID);
  if (on_request) on_request(requestID);
}

void RecordingSink::DataArrival(int32_t bytesTotal) {
  events.push_back("DataArrival " + std::to_string(bytesTotal));
  arrivals.push_back(bytesTotal);
  if (on_arrival) on_arrival(bytesTotal);
}

void RecordingSink::Error(int16_t Number, std::string& Description, int32_t Scode,
                          const std::string& Source, const std::string& HelpFile,
                          int32_t HelpContext, bool& CancelDisplay) {
  events.push_back("Error");
  errors.push_back({Number, Description, Scode, Source, HelpFile, HelpContext, CancelDisplay});
  if (on_error) on_error(Description, CancelDisplay);
}

void RecordingSink::SendComplete() {
  events.push_back("SendComplete");
  if (on_complete) on_complete();
}

void RecordingSink::SendProgress(int32_t bytesSent, int32_t bytesRemaining) {
  events.push_back("SendProgress " + std::to_string(bytesSent) + " " +
                   std::to_string(bytesRemaining));
  progress.emplace_back(bytesSent, bytesRemaining);
  if (on_progress) on_progress(bytesSent, bytesRemaining);
}

}  // namespace vigil::test_support
