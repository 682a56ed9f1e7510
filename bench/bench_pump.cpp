// The cost of one posted message through the platform's message pump (PostMessage + pump),
// against the floor of the three system calls one wake-up needs at least (eventfd write,
// eventfd read, epoll_wait), and, for comparison, of a datagram readiness notification from the
// kernel to the window procedure (sendto + pump + recv).
#include <benchmark/benchmark.h>

#include "vigil/platform/posix.h"
#include "vigil/platform/pump.h"
#include "vigil/platform/window.h"
#include "vigil/platform/winsock.h"

namespace {

// Three of the four benchmarks create a window whose procedure bumps one shared counter, then
// drive it through the pump on the benchmark's own thread, so a plain long is enough. The counter
// serves as a loss check in one and as the signal to stop pumping in another. The remaining
// benchmark makes bare system calls and touches no window.
long g_delivered = 0;
plat::LRESULT counting_proc(plat::HWND, uint32_t, plat::WPARAM, plat::LPARAM) {
  ++g_delivered;
  return 0;
}

plat::HWND counting_window() {
  plat::HWND w = plat::CreateWindowExA(0, "STATIC", "bench", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  plat::SetWindowLongA(w, plat::GWL_WNDPROC, reinterpret_cast<intptr_t>(&counting_proc));
  return w;
}

void BM_PostAndPumpOne(benchmark::State& state) {
  plat::HWND w = counting_window();
  // The counter outlives a run and the library may call this function several times, so without
  // the reset the comparison after the loop would include earlier messages.
  g_delivered = 0;
  for (auto _ : state) {
    plat::PostMessage(w, 2049, 1, 1);
    plat::pump();
  }
  if (g_delivered != state.iterations()) state.SkipWithError("messages lost");
  state.SetItemsProcessed(state.iterations());
  plat::DestroyWindow(w);
}
BENCHMARK(BM_PostAndPumpOne);

void BM_SyscallFloor(benchmark::State& state) {
  int ep = epoll_create1(EPOLL_CLOEXEC);
  int ev = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event e{};
  e.events = EPOLLIN;
  epoll_ctl(ep, EPOLL_CTL_ADD, ev, &e);
  epoll_event out[8];
  for (auto _ : state) {
    uint64_t v = 1;
    benchmark::DoNotOptimize(write(ev, &v, sizeof v));
    benchmark::DoNotOptimize(read(ev, &v, sizeof v));
    // The read has already emptied the eventfd, so nothing is ready; the zero timeout makes the
    // call return at once instead of blocking.
    benchmark::DoNotOptimize(epoll_wait(ep, out, 8, 0));
  }
  close(ev);
  close(ep);
}
BENCHMARK(BM_SyscallFloor);

void BM_PostBatchThenPump(benchmark::State& state) {
  plat::HWND w = counting_window();
  const int batch = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) plat::PostMessage(w, 2049, 1, 1);
    plat::pump();
  }
  // Counts messages, not loop passes: 10 passes with a batch of 64 give 640 items.
  state.SetItemsProcessed(state.iterations() * batch);
  plat::DestroyWindow(w);
}
BENCHMARK(BM_PostBatchThenPump)->Arg(64);

void BM_DatagramNotification(benchmark::State& state) {
  plat::WSADATA d;
  plat::WSAStartup(0x0101, &d);
  plat::HWND w = counting_window();
  plat::SOCKET r = plat::socket(plat::WS_AF_INET, plat::WS_SOCK_DGRAM, 0);
  plat::SOCKET s = plat::socket(plat::WS_AF_INET, plat::WS_SOCK_DGRAM, 0);
  plat::SOCKADDR_IN a{};
  a.sin_family = plat::WS_AF_INET;
  a.sin_addr = plat::inet_addr("127.0.0.1");
  plat::bind(r, reinterpret_cast<plat::SOCKADDR*>(&a), sizeof a);
  int len = sizeof a;
  // The bind asked for port 0, so the system picked one; this writes it back into the address that
  // sendto uses.
  plat::getsockname(r, reinterpret_cast<plat::SOCKADDR*>(&a), &len);
  plat::WSAAsyncSelect(r, w, 2049, plat::FD_READ);
  char buf[16];
  for (auto _ : state) {
    // Taken before the send, so a notification handled in the first pump still ends the wait.
    long before = g_delivered;
    plat::sendto(s, "x", 1, 0, reinterpret_cast<plat::SOCKADDR*>(&a), sizeof a);
    while (g_delivered == before) plat::pump();
    // Takes the datagram off the queue; by Winsock's rules this also re-arms FD_READ for the next
    // pass.
    plat::recv(r, buf, sizeof buf, 0);
  }
  state.SetItemsProcessed(state.iterations());
  plat::closesocket(r);
  plat::closesocket(s);
  plat::DestroyWindow(w);
  plat::WSACleanup();
}
BENCHMARK(BM_DatagramNotification);

}  // namespace
