// Many connections at once on one message pump: a listening CSocketMaster accepts 200 client
// CSocketMaster objects of the same process, all 200 connections are open together, each
// client sends 64 KiB of its own pattern and gets it echoed back intact by the object that
// accepted it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "conn_fixture.h"
#include "vigil/socket/CSocketMaster.h"

namespace {

using namespace vigil::test_support;
using vigil::CSocketMaster;
using vigil::Variant;

constexpr int kClients = 200;
constexpr size_t kPayload = size_t{64} * 1024;
// Connects started but not yet accepted: kept within the listen backlog of 5, so no SYN is
// dropped and retried (all connections still end up open at the same time).
constexpr int kConnectWindow = 4;

// The server end of one connection: echoes every byte back.
struct Echo : vigil::SocketEvents {
  std::shared_ptr<CSocketMaster> socket;
  void DataArrival(int32_t) override {
    Variant data;
    socket->GetData(data, Variant(Variant::vbByteArray));
    socket->SendData(data);
  }
};

// One client: collects what comes back.
struct Client : vigil::SocketEvents {
  std::shared_ptr<CSocketMaster> socket;
  std::vector<uint8_t> sent, received;
  bool connected = false;
  int errors = 0;
  void Connect() override { connected = true; }
  void DataArrival(int32_t) override {
    Variant data;
    socket->GetData(data, Variant(Variant::vbByteArray));
    const auto& bytes = data.AsBytes();
    received.insert(received.end(), bytes.begin(), bytes.end());
  }
  void Error(int16_t, std::string&, int32_t, const std::string&, const std::string&, int32_t,
             bool&) override {
    ++errors;
  }
};

// The server: a listener that hands every connection to a new echoing object.
struct Server : vigil::SocketEvents {
  std::shared_ptr<CSocketMaster> listener = CSocketMaster::Create(this);
  std::vector<std::unique_ptr<Echo>> echoes;
  void ConnectionRequest(int32_t requestID) override {
    auto echo = std::make_unique<Echo>();
    echo->socket = CSocketMaster::Create(echo.get());
    echo->socket->Accept(requestID);
    echoes.push_back(std::move(echo));
  }
};

std::vector<uint8_t> pattern(int client) {
  std::vector<uint8_t> p(kPayload);
  for (size_t k = 0; k < kPayload; ++k) {
    p[k] = static_cast<uint8_t>((static_cast<size_t>(client) * 131u + k * 7u + (k >> 8)) & 0xFFu);
  }
  return p;
}

TEST(ManyClients, TwoHundredConnectionsEchoSixtyFourKiBEach) {
  Server server;
  server.listener->Listen();
  ASSERT_EQ(server.listener->State(), vigil::sckListening);
  const int32_t port = server.listener->LocalPort();
  // Listen without an address took the machine's first address; the clients go there.
  const std::string first = machine_first_address();
  ASSERT_EQ(server.listener->LocalIP(), first);

  std::vector<std::unique_ptr<Client>> clients;
  clients.reserve(kClients);
  auto connected = [&] {
    int n = 0;
    for (const auto& c : clients) n += c->connected ? 1 : 0;
    return n;
  };

  // All connect; none sends before every connection is open.
  while (static_cast<int>(server.echoes.size()) < kClients || connected() < kClients) {
    while (static_cast<int>(clients.size()) < kClients &&
           static_cast<int>(clients.size()) - static_cast<int>(server.echoes.size()) <
               kConnectWindow) {
      auto c = std::make_unique<Client>();
      c->socket = CSocketMaster::Create(c.get());
      c->socket->Connect(first, port);
      clients.push_back(std::move(c));
    }
    const size_t accepted_before = server.echoes.size();
    const int connected_before = connected();
    ASSERT_TRUE(pump_until([&] {
      return server.echoes.size() > accepted_before || connected() > connected_before;
    })) << server.echoes.size()
        << " accepted, " << connected() << " connected";
  }
  for (const auto& e : server.echoes) ASSERT_EQ(e->socket->State(), vigil::sckConnected);
  ASSERT_EQ(server.listener->State(), vigil::sckListening);

  for (int i = 0; i < kClients; ++i) {
    clients[static_cast<size_t>(i)]->sent = pattern(i);
    clients[static_cast<size_t>(i)]->socket->SendData(clients[static_cast<size_t>(i)]->sent);
  }
  auto done = [&] {
    for (const auto& c : clients) {
      if (c->received.size() < kPayload) return false;
    }
    return true;
  };
  ASSERT_TRUE(pump_until(done, std::chrono::milliseconds(30000)));

  for (int i = 0; i < kClients; ++i) {
    const Client& c = *clients[static_cast<size_t>(i)];
    SCOPED_TRACE("client " + std::to_string(i));
    EXPECT_EQ(c.errors, 0);
    ASSERT_EQ(c.received.size(), kPayload);
    EXPECT_TRUE(c.received == c.sent);
    EXPECT_EQ(c.socket->State(), vigil::sckConnected);
  }
}

}  // namespace
