// peer_load: the load generator of the peer benchmark. Runs one load against an echo server
// (TCP bulk, TCP ping-pong over N connections, UDP request/reply, or a burst of connects),
// checks every echo, and prints one line of key=value figures for the driver:
//   load=pingpong conns=50 size=64 units=123456 seconds=1.000 value=123456 unit=rt/s resent=0
//   total=150000
// (units: counted after the warm-up; total: all the server answered, warm-up included)
// Exit status: 0 when the load ran and every echo was right, 1 otherwise, 2 on a usage error.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vigil/bench/peers/LoadSupport.h"

namespace {

const char* const kUsage =
    "usage: peer_load [options] -p PORT LOAD\n"
    "\n"
    "LOAD is one of:\n"
    "  bulk       --conns TCP connections (default 1, each on a thread of its own) send\n"
    "             --bytes in all and read the echo back (MiB/s)\n"
    "  pingpong   --conns TCP connections each send --size bytes and wait for the echo (rt/s)\n"
    "  udp        one UDP socket sends --size bytes and waits for the echo (rt/s)\n"
    "  burst      --conns clients connect at once and each echoes one --size message (s)\n"
    "\n"
    "  -a, --address A   server address (default 127.0.0.1)\n"
    "  -p, --port P      server port\n"
    "      --bytes N     bulk size; K, M and G suffixes (default 512M)\n"
    "      --conns N     connections (default 1 for bulk and pingpong, 50 for burst)\n"
    "      --chunk N     bulk: bytes per write and per read; K and M suffixes (default 256K)\n"
    "      --size N      message size (default 64)\n"
    "      --seconds S   measured time of pingpong and udp, after a short warm-up (default 1)\n"
    "      --count N     pingpong and udp: stop after N round trips instead\n"
    "      --threads N   pingpong: share the connections among N threads (default 1)\n"
    "      --timeout S   give up after S seconds (default 60)\n";

[[noreturn]] void usage(const std::string& problem) {
  if (problem.empty()) {
    std::fputs(kUsage, stdout);
    std::exit(0);
  }
  std::fprintf(stderr, "peer_load: %s\n%s", problem.c_str(), kUsage);
  std::exit(2);
}

uint64_t number(const char* text, const char* what) {
  char* end = nullptr;
  unsigned long long n = std::strtoull(text, &end, 10);
  uint64_t scale = 1;
  if (*end == 'K' || *end == 'k')
    scale = 1ull << 10, ++end;
  else if (*end == 'M' || *end == 'm')
    scale = 1ull << 20, ++end;
  else if (*end == 'G' || *end == 'g')
    scale = 1ull << 30, ++end;
  if (end == text || *end != '\0') usage(std::string("not a number for ") + what + ": " + text);
  return n * scale;
}

double seconds(const char* text, const char* what) {
  char* end = nullptr;
  double s = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(s > 0))
    usage(std::string("not a time for ") + what + ": " + text);
  return s;
}

// The command line: the load's name, its options, and --conns as given (0 when not).
struct Command {
  std::string load;
  peers::LoadOptions o;
  // Kept apart from o.conns because the default depends on the load, which is known only after all
  // options are read: RunLoad turns 0 into 1 for pingpong and 50 for burst.
  int conns = 0;
};

Command parse_args(int argc, char** argv) {
  Command command;
  peers::LoadOptions& o = command.o;
  enum { kBytes = 1000, kConns, kSize, kSeconds, kCount, kTimeout, kThreads, kChunk };
  static const option long_options[] = {{"address", required_argument, nullptr, 'a'},
                                        {"port", required_argument, nullptr, 'p'},
                                        {"bytes", required_argument, nullptr, kBytes},
                                        {"conns", required_argument, nullptr, kConns},
                                        {"size", required_argument, nullptr, kSize},
                                        {"seconds", required_argument, nullptr, kSeconds},
                                        {"count", required_argument, nullptr, kCount},
                                        {"timeout", required_argument, nullptr, kTimeout},
                                        {"threads", required_argument, nullptr, kThreads},
                                        {"chunk", required_argument, nullptr, kChunk},
                                        {"help", no_argument, nullptr, 'h'},
                                        {}};
  int c;
  while ((c = getopt_long(argc, argv, "a:p:h", long_options, nullptr)) != -1) {
    switch (c) {
      case 'a': o.address = optarg; break;
      case 'p': o.port = static_cast<int>(number(optarg, "--port")); break;
      case kBytes: o.bytes = number(optarg, "--bytes"); break;
      case kConns: command.conns = static_cast<int>(number(optarg, "--conns")); break;
      case kSize: o.size = number(optarg, "--size"); break;
      case kSeconds: o.seconds = seconds(optarg, "--seconds"); break;
      case kCount: o.count = number(optarg, "--count"); break;
      case kTimeout: o.timeout = seconds(optarg, "--timeout"); break;
      case kThreads: o.threads = static_cast<int>(number(optarg, "--threads")); break;
      case kChunk: o.chunk = static_cast<size_t>(number(optarg, "--chunk")); break;
      case 'h': usage("");
      default: usage("unknown option");
    }
  }
  if (optind + 1 != argc) usage("expected one LOAD");
  if (o.port <= 0 || o.port > 65535) usage("needs -p PORT");
  if (o.threads < 1 || o.threads > 64) usage("--threads must be 1 to 64");
  if (o.size == 0 || o.size > (1u << 20)) usage("--size must be 1 to 1M");
  if (o.chunk == 0 || o.chunk > (64u << 20)) usage("--chunk must be 1 to 64M");
  command.load = argv[optind];
  return command;
}

// A load that ran: its result, the unit of its figure and the shape the report line names.
struct Outcome {
  // The default unit serves pingpong and udp; bulk and burst replace it.
  peers::LoadResult r;
  const char* unit = "rt/s";
  std::string shape;
};

Outcome run_load(Command& command) {
  peers::LoadOptions& o = command.o;
  const std::string& load = command.load;
  Outcome out;
  if (load == "bulk") {
    if (o.bytes == 0) usage("--bytes must not be 0");
    o.conns = command.conns > 0 ? command.conns : 1;
    if (o.conns > 64) usage("--conns of bulk must be 1 to 64");
    out.r = peers::run_bulk(o);
    out.unit = "MiB/s";
    out.shape = "bytes=" + std::to_string(o.bytes) + " conns=" + std::to_string(o.conns) +
                " chunk=" + std::to_string(o.chunk);
  } else if (load == "pingpong") {
    o.conns = command.conns > 0 ? command.conns : 1;
    out.r = peers::run_ping_pong(o);
    out.shape = "conns=" + std::to_string(o.conns) + " size=" + std::to_string(o.size);
  } else if (load == "udp") {
    out.r = peers::run_udp(o);
    out.shape = "size=" + std::to_string(o.size);
  } else if (load == "burst") {
    o.conns = command.conns > 0 ? command.conns : 50;
    out.r = peers::run_burst(o);
    out.unit = "s";
    out.shape = "conns=" + std::to_string(o.conns) + " size=" + std::to_string(o.size);
  } else {
    usage("unknown LOAD " + load);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Command command = parse_args(argc, argv);
  const std::string& load = command.load;
  const Outcome out = run_load(command);
  const peers::LoadResult& r = out.r;
  if (!r.ok) {
    std::fprintf(stderr, "peer_load: %s: %s\n", load.c_str(), r.error.c_str());
    return 1;
  }
  const double units = static_cast<double>(r.units);
  double value = 0;
  if (load == "bulk")
    value = r.seconds > 0 ? units / r.seconds / (1 << 20) : 0;
  else if (load == "burst")
    value = r.seconds;
  else
    value = r.seconds > 0 ? units / r.seconds : 0;
  std::printf("load=%s %s units=%llu seconds=%.6f value=%.6g unit=%s resent=%llu total=%llu\n",
              load.c_str(), out.shape.c_str(), static_cast<unsigned long long>(r.units), r.seconds,
              value, out.unit, static_cast<unsigned long long>(r.resent),
              static_cast<unsigned long long>(r.total));
  return 0;
}
