// Routing a message allocates nothing: the global allocation functions of this test program
// count every allocation, and routing messages to many registered handles must not add one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "vigil/platform/winsock.h"
#include "vigil/socket_services/modSocketMaster.h"

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// These deletes free what the operator new above took from malloc; GCC cannot see that
// pairing through the replacement and would warn about a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

namespace ms = vigil::modSocketMaster;

class Quiet : public vigil::SocketEndpoint {
 public:
  void WndProc(int32_t, int32_t, int32_t wParam, int32_t) override { last = wParam; }
  int32_t last = 0;
};

TEST(RoutingAllocations, RoutingAMessageAllocatesNothing) {
  ASSERT_EQ(ms::InitiateProcesses(), 0);
  auto ep = std::make_shared<Quiet>();
  for (int32_t h = 1; h <= 2000; ++h) ms::RegisterSocket(h, ep, false);
  ms::DeregisterSocket(1000);  // a free slot in the middle
  ms::AddResolutionRoute(55, ep);
  const plat::HWND w = ms::inspect::MessageWindow();
  const long before = g_allocations.load();
  for (int32_t h : {1, 999, 1000, 1001, 2000, 5000}) {
    ms::RoutingProcedure(w, 2049, static_cast<plat::WPARAM>(h), plat::wsa_make_lparam(1, 0));
  }
  ms::RoutingProcedure(w, 2048, 55, 0);
  const long after = g_allocations.load();
  EXPECT_EQ(after, before);
  auto probe = std::make_unique<int>(1);  // the count does see allocations
  EXPECT_EQ(g_allocations.load(), after + 1);
  EXPECT_EQ(ep->last, 55);  // the messages really were routed
  for (int32_t h = 1; h <= 2000; ++h) ms::DeregisterSocket(h);
  ms::RemoveResolutionRoute(55);
  EXPECT_EQ(ms::FinalizeProcesses(), 0);
}

}  // namespace
