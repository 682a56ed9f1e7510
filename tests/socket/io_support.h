// Support of the binding, sending and receiving tests, beside the shared test support: byte
// patterns, a datagram pair and a connected stream pair made by the component itself (a
// listening object, the object that accepts, and the client that connects, on 127.0.0.1).
// The tests' main disarms the fault seam after every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vigil/platform/fault.h"
#include "vigil/socket/CSocketMaster.h"
#include "vigil/socket_services/ErrorReport.h"
#include "vigil/tests/support/expect_error.h"
#include "vigil/tests/support/expect_report.h"
#include "vigil/tests/support/loopback.h"
#include "vigil/tests/support/machine_address.h"
#include "vigil/tests/support/notice_capture.h"
#include "vigil/tests/support/pump_until.h"
#include "vigil/tests/support/recording_sink.h"
#include "vigil/tests/support/slow_peer.h"

namespace vigil::test_support {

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
  RecordingSink rx_events;
  RecordingSink tx_events;
  std::shared_ptr<CSocketMaster> rx = CSocketMaster::Create(&rx_events);
  std::shared_ptr<CSocketMaster> tx = CSocketMaster::Create(&tx_events);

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
    return pump_until([&] { return rx_events.arrivals.size() >= n; });
  }
};

// A connected stream pair made with Listen, Accept and Connect on 127.0.0.1.
struct StreamPair {
  RecordingSink listener_events;
  RecordingSink server_events;
  RecordingSink client_events;
  std::shared_ptr<CSocketMaster> listener = CSocketMaster::Create(&listener_events);
  std::shared_ptr<CSocketMaster> server = CSocketMaster::Create(&server_events);
  std::shared_ptr<CSocketMaster> client = CSocketMaster::Create(&client_events);

  StreamPair() {
    listener->Bind(0, "127.0.0.1");
    listener->Listen();
    listener_events.on_request = [this](int32_t id) { server->Accept(id); };
    client->Connect("127.0.0.1", listener->LocalPort());
  }
  ~StreamPair() {
    client.reset();
    server.reset();
    listener.reset();
  }
  bool connected() {
    return pump_until(
        [&] { return client->State() == sckConnected && server->State() == sckConnected; });
  }
  // Sends `bytes` from the client and pumps until the server holds `total` received bytes.
  bool deliver(const std::vector<uint8_t>& bytes, int32_t total) {
    client->SendData(Variant(bytes));
    return pump_until([&] { return server->BytesReceived() >= total; });
  }
};

}  // namespace vigil::test_support
