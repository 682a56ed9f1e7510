// Buffer costs against buffer size, over a real loopback connection between two socket
// objects: draining a receive buffer of 8 MiB and of 64 MiB in 1 KiB GetData calls, and
// sending 8 MiB and 64 MiB with one SendData each (the stream sender hands the buffer to the
// library chunk by chunk until the receiver has everything). Appending and taking from the
// front cost time proportional to the bytes moved, so eight times the bytes must take about
// eight times as long. Prints both ratios of the least times (64 MiB / 8 MiB); each must stay at
// most 10, and the program exits 1 when one does not.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vigil/platform/pump.h"
#include "vigil/socket/CSocketMaster.h"

namespace {

using vigil::CSocketMaster;
using vigil::Variant;

struct Requests : vigil::SocketEvents {
  std::shared_ptr<CSocketMaster>* server = nullptr;
  void ConnectionRequest(int32_t requestID) override { (*server)->Accept(requestID); }
};

// Empties the receiving object's buffer at every arrival, so a send is measured alone.
struct Drainer : vigil::SocketEvents {
  std::shared_ptr<CSocketMaster>* server = nullptr;
  bool enabled = false;
  std::size_t received = 0;
  void DataArrival(int32_t bytesTotal) override {
    if (!enabled) return;
    Variant all;
    (*server)->GetData(all);
    received += static_cast<std::size_t>(bytesTotal);
  }
};

// A connected pair on 127.0.0.1 made by the component itself.
struct Pair {
  Requests requests;
  Drainer drainer;
  std::shared_ptr<CSocketMaster> listener = CSocketMaster::Create(&requests);
  std::shared_ptr<CSocketMaster> server = CSocketMaster::Create(&drainer);
  std::shared_ptr<CSocketMaster> client = CSocketMaster::Create();

  Pair() {
    requests.server = &server;
    drainer.server = &server;
    // The drain benchmark lets the whole transfer gather in the receive buffer before it
    // reads: no flow-control mark may stop the object taking it from the kernel.
    server->RecvHighWater(INT32_MAX);
    listener->Bind(0, "127.0.0.1");
    listener->Listen();
    client->Connect("127.0.0.1", listener->LocalPort());
    plat::run_until(
        [&] {
          return client->State() == vigil::sckConnected && server->State() == vigil::sckConnected;
        },
        std::chrono::seconds(5));
  }
  ~Pair() {
    client.reset();
    server.reset();
    listener.reset();
  }
};

double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void BM_DrainReceiveBuffer(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
  Pair p;
  const Variant data(std::vector<uint8_t>(bytes, 0x5A));
  for (auto _ : state) {
    state.PauseTiming();
    p.client->SendData(data);
    plat::run_until([&] { return static_cast<std::size_t>(p.server->BytesReceived()) == bytes; },
                    std::chrono::seconds(60));
    state.ResumeTiming();
    Variant var_type = Variant::Omitted();
    Variant max_len = 1024;
    while (p.server->BytesReceived() > 0) {
      Variant piece;
      p.server->GetData(piece, var_type, max_len);
      benchmark::DoNotOptimize(piece);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_DrainReceiveBuffer)
    ->Arg(8)
    ->Arg(64)
    ->Iterations(4)
    ->Repetitions(9)
    ->ComputeStatistics("min", least)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_SendData(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
  Pair p;
  p.drainer.enabled = true;
  const Variant data(std::vector<uint8_t>(bytes, 0xA5));
  // One untimed send first, so the timed ones measure the steady state rather than the
  // system handing a new object's buffer its first pages.
  p.client->SendData(data);
  plat::run_until([&] { return p.drainer.received == bytes; }, std::chrono::seconds(60));
  for (auto _ : state) {
    p.drainer.received = 0;
    p.client->SendData(data);
    plat::run_until([&] { return p.drainer.received == bytes; }, std::chrono::seconds(60));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SendData)
    ->Arg(8)
    ->Arg(64)
    ->Iterations(4)
    ->Repetitions(9)
    ->ComputeStatistics("min", least)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Console output as usual, and the least time per iteration of each benchmark over its
// repetitions (the run least disturbed by whatever else the machine does) kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min") {
        times[r.benchmark_name()] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The time of the run whose name starts with `prefix`; 0 when it did not run.
  double time_of(const std::string& prefix) const {
    for (const auto& [name, t] : times) {
      if (name.rfind(prefix, 0) == 0) return t;
    }
    return 0.0;
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  bool ok = true;
  for (const char* name : {"BM_DrainReceiveBuffer", "BM_SendData"}) {
    const double small = reporter.time_of(std::string(name) + "/8/");
    const double large = reporter.time_of(std::string(name) + "/64/");
    if (small <= 0.0 || large <= 0.0) continue;  // filtered out
    const double ratio = large / small;
    std::printf("%s ratio 64 MiB / 8 MiB: %.2f (limit 10)\n", name, ratio);
    ok = ok && ratio <= 10.0;
  }
  return ok ? 0 : 1;
}
