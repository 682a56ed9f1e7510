// Shared pieces of the binding, sending and receiving tests: an event sink that records every
// event and can run a handler for it, a capture of modal notices, pumping the real message
// pump until a condition holds, and a connected stream pair made by the component itself
// (a listening object, the object that accepts, and the client that connects, on 127.0.0.1).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/machine_address.h"
#include "platform/fault.h"
#include "platform/notice.h"
#include "platform/pump.h"
#include "socket/CSocketMaster.h"
#include "socket_services/ErrorReport.h"

namespace vigil::testing_io {

struct ErrorSeen {
  int16_t number;
  std::string description;
  int32_t scode;
  std::string source;
  std::string helpFile;
  int32_t helpContext;
  bool cancelDisplay;  // as the object handed it to the handler
};

// Records events in order; an optional handler runs for each after it has been recorded.
struct Recorder : SocketEvents {
  std::vector<int32_t> arrivals;
  std::vector<std::pair<int32_t, int32_t>> progress;
  int completes = 0;
  int closes = 0;
  int connects = 0;
  std::vector<ErrorSeen> errors;
  std::vector<std::string> order;  // "A", "P", "C" for arrival, progress, complete

  std::function<void(int32_t)> onArrival;
  std::function<void(int32_t, int32_t)> onProgress;
  std::function<void()> onComplete;
  std::function<void(int32_t)> onRequest;
  bool clearCancelDisplay = false;  // the handler sets CancelDisplay to false

  void DataArrival(int32_t bytesTotal) override {
    arrivals.push_back(bytesTotal);
    order.push_back("A");
    if (onArrival) onArrival(bytesTotal);
  }
  void SendProgress(int32_t sent, int32_t remaining) override {
    progress.emplace_back(sent, remaining);
    order.push_back("P");
    if (onProgress) onProgress(sent, remaining);
  }
  void SendComplete() override {
    ++completes;
    order.push_back("C");
    if (onComplete) onComplete();
  }
  void CloseSck() override { ++closes; }
  void Connect() override { ++connects; }
  void ConnectionRequest(int32_t requestID) override {
    if (onRequest) onRequest(requestID);
  }
  void Error(int16_t Number, std::string& Description, int32_t Scode, const std::string& Source,
             const std::string& HelpFile, int32_t HelpContext, bool& CancelDisplay) override {
    errors.push_back({Number, Description, Scode, Source, HelpFile, HelpContext, CancelDisplay});
    if (clearCancelDisplay) CancelDisplay = false;
  }
};

// Captures the notices shown while it lives.
struct NoticeCapture {
  std::vector<std::pair<std::string, std::string>> shown;  // (text, title)
  plat::NoticeHook previous;
  NoticeCapture() {
    previous = plat::set_notice_hook(
        [this](const std::string& text, const std::string& title) { shown.emplace_back(text, title); });
  }
  ~NoticeCapture() { plat::set_notice_hook(previous); }
};

// Runs the real pump until `done` holds; false when it did not within the generous limit.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  if (done()) return true;
  return plat::run_until(done, limit);
}

// The ErrorReport `f` throws; a report with number -1 when it throws none.
template <typename F>
ErrorReport report_of(F&& f) {
  try {
    f();
  } catch (const ErrorReport& e) {
    return e;
  }
  return ErrorReport(-1, "", "no report");
}

inline std::vector<uint8_t> pattern_bytes(std::size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 12345u;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

// A datagram receiver bound to 127.0.0.1 (port chosen by the library) and a sender aimed at
// it. The receiver's recorder handles its events.
struct DatagramPair {
  Recorder rxEvents;
  Recorder txEvents;
  std::shared_ptr<CSocketMaster> rx = CSocketMaster::Create(&rxEvents);
  std::shared_ptr<CSocketMaster> tx = CSocketMaster::Create(&txEvents);

  DatagramPair() {
    rx->Protocol(sckUDPProtocol);
    rx->Bind(0, "127.0.0.1");
    tx->Protocol(sckUDPProtocol);
    tx->RemoteHost("127.0.0.1");
    tx->RemotePort(rx->LocalPort());
    tx->Bind(0, "127.0.0.1");
  }
  ~DatagramPair() {
    tx.reset();
    rx.reset();
  }
  // Pumps until the receiver has seen `n` arrivals in all.
  bool await_arrivals(std::size_t n) {
    return pump_until([&] { return rxEvents.arrivals.size() >= n; });
  }
};

// A connected stream pair made with Listen, Accept and Connect on 127.0.0.1.
struct StreamPair {
  Recorder listenerEvents;
  Recorder serverEvents;
  Recorder clientEvents;
  std::shared_ptr<CSocketMaster> listener = CSocketMaster::Create(&listenerEvents);
  std::shared_ptr<CSocketMaster> server = CSocketMaster::Create(&serverEvents);
  std::shared_ptr<CSocketMaster> client = CSocketMaster::Create(&clientEvents);

  StreamPair() {
    listener->Bind(0, "127.0.0.1");
    listener->Listen();
    listenerEvents.onRequest = [this](int32_t id) { server->Accept(id); };
    client->Connect("127.0.0.1", listener->LocalPort());
  }
  ~StreamPair() {
    client.reset();
    server.reset();
    listener.reset();
  }
  bool connected() {
    return pump_until([&] {
      return client->State() == sckConnected && server->State() == sckConnected;
    });
  }
  // Sends `bytes` from the client and pumps until the server holds `total` received bytes.
  bool deliver(const std::vector<uint8_t>& bytes, int32_t total) {
    client->SendData(Variant(bytes));
    return pump_until([&] { return server->BytesReceived() >= total; });
  }
};

// Disarms the fault seam after each test.
class IoTest : public ::testing::Test {
 protected:
  void TearDown() override { plat::fault::disarm_all(); }
};

}  // namespace vigil::testing_io
