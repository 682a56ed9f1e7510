// Routing cost against the number of registered handles: one readiness message (2049) routed
// straight through the routing procedure to the object of one registered handle, with 10 and
// with 10,000 handles registered. The handle routed is the one in the last slot, where a scan
// of the table would cost most. Prints the ratio of the two times; it must stay at most 1.5
// (the routing finds the slot in constant time), and the program exits 1 when it does not.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vigil/platform/winsock.h"
#include "vigil/socket_services/modSocketMaster.h"

namespace ms = vigil::modSocketMaster;

namespace {

class CountingEndpoint : public vigil::SocketEndpoint {
 public:
  void WndProc(int32_t, int32_t, int32_t, int32_t lParam) override { sum += lParam; }
  int64_t sum = 0;
};

void BM_RouteOneMessage(benchmark::State& state) {
  const int32_t handles = static_cast<int32_t>(state.range(0));
  ms::InitiateProcesses();
  auto endpoint = std::make_shared<CountingEndpoint>();
  for (int32_t h = 1; h <= handles; ++h) ms::RegisterSocket(h, endpoint, false);
  const plat::HWND window = ms::inspect::MessageWindow();
  const plat::WPARAM target = static_cast<plat::WPARAM>(handles);  // the last slot
  const plat::LPARAM l_param = plat::wsa_make_lparam(plat::FD_READ, 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ms::RoutingProcedure(window, 2049, target, l_param));
  }
  benchmark::DoNotOptimize(endpoint->sum);
  for (int32_t h = 1; h <= handles; ++h) ms::DeregisterSocket(h);
  ms::FinalizeProcesses();
}
BENCHMARK(BM_RouteOneMessage)->Arg(10)->Arg(10000);

// Console output as usual, and the time per iteration of each run kept for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto small = reporter.times.find("BM_RouteOneMessage/10");
  const auto large = reporter.times.find("BM_RouteOneMessage/10000");
  if (small == reporter.times.end() || large == reporter.times.end()) return 0;  // filtered
  const double ratio = large->second / small->second;
  std::printf("routing ratio 10000/10 handles: %.3f (limit 1.5)\n", ratio);
  return ratio <= 1.5 ? 0 : 1;
}
