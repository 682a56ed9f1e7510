// peer_uv: the benchmark's libuv echo server, one thread running the default loop. Each read is
// written straight back with uv_try_write; a rest the kernel did not take goes out through
// uv_write, and the connection stops reading until that write completes. Over UDP (-u) every
// datagram goes back to its sender (uv_udp_try_send, uv_udp_send when the queue is full).
#include <uv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vigil/bench/peers/PeerArgs.h"

namespace {

constexpr size_t kChunk = size_t{256} * 1024;
char g_buffer[kChunk];  // every read lands here and is sent or copied before the next one

void alloc(uv_handle_t*, size_t, uv_buf_t* buf) { *buf = uv_buf_init(g_buffer, kChunk); }

void freed(uv_handle_t* h) { std::free(h); }

struct PendingWrite {
  uv_write_t req;
  char data[1];  // the rest that uv_try_write did not send; allocated to its size
};

void on_read(uv_stream_t* s, ssize_t n, const uv_buf_t* buf);

void write_done(uv_write_t* req, int status) {
  uv_stream_t* s = req->handle;
  std::free(req);
  if (status < 0) {
    if (!uv_is_closing(reinterpret_cast<uv_handle_t*>(s)))
      uv_close(reinterpret_cast<uv_handle_t*>(s), freed);
    return;
  }
  uv_read_start(s, alloc, on_read);
}

void on_read(uv_stream_t* s, ssize_t n, const uv_buf_t* buf) {
  if (n < 0) {
    uv_close(reinterpret_cast<uv_handle_t*>(s), freed);
    return;
  }
  if (n == 0) return;
  uv_buf_t out = uv_buf_init(buf->base, static_cast<unsigned>(n));
  int sent = uv_try_write(s, &out, 1);
  if (sent == n) return;
  if (sent < 0 && sent != UV_EAGAIN) {
    uv_close(reinterpret_cast<uv_handle_t*>(s), freed);
    return;
  }
  size_t done = sent > 0 ? static_cast<size_t>(sent) : 0;
  size_t rest = static_cast<size_t>(n) - done;
  auto* w = static_cast<PendingWrite*>(std::malloc(sizeof(PendingWrite) + rest));
  std::memcpy(w->data, buf->base + done, rest);
  uv_buf_t rest_buf = uv_buf_init(w->data, static_cast<unsigned>(rest));
  uv_read_stop(s);
  uv_write(&w->req, s, &rest_buf, 1, write_done);
}

void on_connection(uv_stream_t* server, int status) {
  if (status < 0) return;
  auto* client = static_cast<uv_tcp_t*>(std::malloc(sizeof(uv_tcp_t)));
  uv_tcp_init(server->loop, client);
  if (uv_accept(server, reinterpret_cast<uv_stream_t*>(client)) != 0) {
    uv_close(reinterpret_cast<uv_handle_t*>(client), freed);
    return;
  }
  uv_read_start(reinterpret_cast<uv_stream_t*>(client), alloc, on_read);
}

struct PendingSend {
  uv_udp_send_t req;
  char data[1];
};

void send_done(uv_udp_send_t* req, int) { std::free(req); }

void on_datagram(uv_udp_t* h, ssize_t n, const uv_buf_t* buf, const sockaddr* from, unsigned) {
  if (n <= 0 || from == nullptr) return;
  uv_buf_t out = uv_buf_init(buf->base, static_cast<unsigned>(n));
  if (uv_udp_try_send(h, &out, 1, from) >= 0) return;
  auto* s = static_cast<PendingSend*>(std::malloc(sizeof(PendingSend) + static_cast<size_t>(n)));
  std::memcpy(s->data, buf->base, static_cast<size_t>(n));
  uv_buf_t copy = uv_buf_init(s->data, static_cast<unsigned>(n));
  uv_udp_send(&s->req, h, &copy, 1, from, send_done);
}

int fail(const char* what, int rc) {
  std::fprintf(stderr, "peer_uv: %s: %s\n", what, uv_strerror(rc));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  peers::PeerArgs args = peers::parse_peer_args(argc, argv, "peer_uv");
  uv_loop_t* loop = uv_default_loop();
  sockaddr_in at{};
  uv_ip4_addr(args.address.c_str(), args.port, &at);
  uv_os_fd_t fd = -1;
  uv_tcp_t tcp;
  uv_udp_t udp;
  if (args.udp) {
    uv_udp_init(loop, &udp);
    if (int rc = uv_udp_bind(&udp, reinterpret_cast<sockaddr*>(&at), UV_UDP_REUSEADDR))
      return fail("bind", rc);
    if (int rc = uv_udp_recv_start(&udp, alloc, on_datagram)) return fail("recv", rc);
    uv_fileno(reinterpret_cast<uv_handle_t*>(&udp), &fd);
  } else {
    uv_tcp_init(loop, &tcp);
    if (int rc = uv_tcp_bind(&tcp, reinterpret_cast<sockaddr*>(&at), 0)) return fail("bind", rc);
    if (int rc = uv_listen(reinterpret_cast<uv_stream_t*>(&tcp), SOMAXCONN, on_connection)) {
      return fail("listen", rc);
    }
    uv_fileno(reinterpret_cast<uv_handle_t*>(&tcp), &fd);
  }
  peers::announce_listening(fd);
  return uv_run(loop, UV_RUN_DEFAULT);
}
