// peer_asio: the benchmark's Boost.Asio echo server, one thread running one io_context. Over
// TCP each connection reads into its own buffer and writes that whole read back before it reads
// again; over UDP (-u) every datagram goes back to its sender before the next receive.
// Boost 1.74's awaitable.hpp uses std::exchange without including <utility> itself.
#include <utility>

#include <boost/asio.hpp>

#include <array>
#include <cstdio>
#include <memory>

#include "vigil/bench/peers/PeerArgs.h"

namespace {

using boost::asio::ip::tcp;
using boost::asio::ip::udp;
constexpr size_t kChunk = size_t{256} * 1024;

class Session : public std::enable_shared_from_this<Session> {
 public:
  explicit Session(tcp::socket s) : socket_(std::move(s)) {}

  void read() {
    auto self = shared_from_this();
    socket_.async_read_some(boost::asio::buffer(data_),
                            [self](boost::system::error_code ec, size_t n) {
                              if (!ec) self->write(n);
                            });
  }

 private:
  void write(size_t n) {
    auto self = shared_from_this();
    boost::asio::async_write(socket_, boost::asio::buffer(data_.data(), n),
                             [self](boost::system::error_code ec, size_t) {
                               if (!ec) self->read();
                             });
  }

  tcp::socket socket_;
  std::array<char, kChunk> data_;
};

class TcpServer {
 public:
  // The `true` asks for address reuse. This constructor opens, binds and listens, and throws on
  // failure, which main catches.
  TcpServer(boost::asio::io_context& io, const tcp::endpoint& at) : acceptor_(io, at, true) {}
  int fd() { return acceptor_.native_handle(); }

  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket s) {
      if (!ec) std::make_shared<Session>(std::move(s))->read();
      accept();
    });
  }

 private:
  tcp::acceptor acceptor_;
};

class UdpServer {
 public:
  UdpServer(boost::asio::io_context& io, const udp::endpoint& at) : socket_(io, at) {}
  int fd() { return socket_.native_handle(); }

  void receive() {
    socket_.async_receive_from(
        boost::asio::buffer(data_), sender_, [this](boost::system::error_code ec, size_t n) {
          if (ec || n == 0) return receive();
          socket_.async_send_to(boost::asio::buffer(data_.data(), n), sender_,
                                [this](boost::system::error_code, size_t) { receive(); });
        });
  }

 private:
  udp::socket socket_;
  udp::endpoint sender_;
  std::array<char, kChunk> data_;
};

}  // namespace

int main(int argc, char** argv) {
  peers::PeerArgs args = peers::parse_peer_args(argc, argv, "peer_asio");
  try {
    boost::asio::io_context io(1);
    auto address = boost::asio::ip::make_address(args.address);
    auto port = static_cast<unsigned short>(args.port);
    if (args.udp) {
      UdpServer server(io, udp::endpoint(address, port));
      peers::announce_listening(server.fd());
      server.receive();
      io.run();
    } else {
      TcpServer server(io, tcp::endpoint(address, port));
      peers::announce_listening(server.fd());
      server.accept();
      io.run();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "peer_asio: %s\n", e.what());
    return 1;
  }
  return 0;
}
