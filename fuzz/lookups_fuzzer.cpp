// Fuzz target of the lookups' answers: through the resolver seam, each input is what the
// resolver (DNS, /etc/hosts) answers, forward and reverse: a failure code, or any number of
// IPv4 and IPv6 addresses in any order, duplicates included, with a canonical name of any
// length and bytes or none; a reverse name of any length and bytes, or a failure. The answer
// is then read the ways the component reads it:
//   1. gethostbyname, the blocking lookup with its static host entry;
//   2. a Socket control's Connect to a host name: the asynchronous lookup fills the object's
//      1024-byte buffer and the object connects to the entry's first address (only in a
//      network namespace of the process's own, where no address leads off this machine);
//   3. gethostbyaddr of an address the input gives;
//   4. a datagram received over real loopback: GetData's reverse lookup of its sender sets
//      RemoteHost.
// Properties: a failure gives no entry and its Windows Sockets code (11001 to 11004 for the
// codes that have one); an answer without IPv4 addresses gives 11004; otherwise the entry
// names the canonical name (the asked name when the answer has none), type 2, length 4, no
// aliases, and the IPv4 addresses once each in the resolver's order; the asynchronous lookup
// gives the same failures, 10055 only for an entry that does not fit 1024 bytes and never for
// one that surely does, and otherwise a connect; the reverse answer's name is the entry's and
// RemoteHost's (through the code page), and RemoteHost is empty when the lookup failed.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "check.h"
#include "fake_resolver.h"
#include "vigil/platform/codepage.h"
#include "vigil/platform/winsock.h"
#include "vigil/socket/Socket.h"
#include "vigil/socket/Variant.h"
#include "vigil/socket_services/ErrorReport.h"
#include "vigil/tests/support/own_network.h"
#include "vigil/tests/support/posix_peers.h"
#include "vigil/tests/support/pump_until.h"

using vigil::Variant;
using vigil::test_support::ResolverAnswer;

namespace {

constexpr const char* kName = "host.fuzz.example";

class Reader {
 public:
  Reader(const uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  uint8_t byte() { return p_ == end_ ? 0 : *p_++; }
  uint32_t word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return v;
  }
  // Up to n bytes; a NUL ends a C string, so the text stops before the first one.
  std::string text(std::size_t n) {
    n = std::min<std::size_t>(n, static_cast<std::size_t>(end_ - p_));
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s.substr(0, s.find('\0'));
  }
  std::string rest() { return text(static_cast<std::size_t>(end_ - p_)); }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

ResolverAnswer parse(const uint8_t* data, std::size_t size) {
  Reader in(data, size);
  ResolverAnswer a;
  const uint8_t forward = in.byte();
  if (forward % 4 == 3) a.forward_error = vigil::test_support::pick_gai_error(forward >> 2);
  const uint8_t shape = in.byte();
  a.canonical_null = (shape & 1) != 0;
  const int entries = (shape >> 1) & 0x0F;
  for (int i = 0; i < entries; ++i) {
    ResolverAnswer::Entry e;
    e.v6 = (in.byte() & 1) != 0;
    e.v4 = in.word();
    a.entries.push_back(e);
  }
  const std::size_t length = (std::size_t{in.byte()} << 8) | in.byte();
  a.canonical = in.text(length);
  const uint8_t reverse = in.byte();
  if (reverse % 4 == 3) a.reverse_error = vigil::test_support::pick_gai_error(reverse >> 2);
  a.reverse_name = in.rest();
  return a;
}

// What a forward answer must become: the failure code, or the entry's name and addresses.
struct Expected {
  int error = 0;  // a Windows Sockets code; -1: some non-zero code
  std::string name;
  std::vector<uint32_t> addresses;
};

Expected expect_forward(const ResolverAnswer& a) {
  Expected x;
  if (a.forward_error != 0) {
    const int named = vigil::test_support::named_wsa_error(a.forward_error);
    x.error = named ? named : -1;
    return x;
  }
  if (a.entries.empty()) {
    x.error = 11001;  // the stand-in answers "no such name" then
    return x;
  }
  for (const ResolverAnswer::Entry& e : a.entries) {
    if (e.v6) continue;
    bool seen = false;
    for (uint32_t b : x.addresses) seen = seen || b == e.v4;
    if (!seen) x.addresses.push_back(e.v4);
  }
  if (x.addresses.empty()) {
    x.error = 11004;
    return x;
  }
  x.name = a.canonical_null ? kName : a.canonical;
  return x;
}

void check_entry(const plat::HOSTENT* h, const std::string& name,
                 const std::vector<uint32_t>& addresses) {
  FUZZ_CHECK(h != nullptr);
  FUZZ_CHECK(h->h_name != nullptr && name == h->h_name);
  FUZZ_CHECK(h->h_addrtype == plat::WS_AF_INET);
  FUZZ_CHECK(h->h_length == 4);
  FUZZ_CHECK(h->h_aliases != nullptr && h->h_aliases[0] == nullptr);
  FUZZ_CHECK(h->h_addr_list != nullptr);
  std::size_t i = 0;
  for (; h->h_addr_list[i] != nullptr; ++i) {
    FUZZ_CHECK(i < addresses.size());
    uint32_t a;
    std::memcpy(&a, h->h_addr_list[i], 4);
    FUZZ_CHECK(a == addresses[i]);
  }
  FUZZ_CHECK(i == addresses.size());
}

// The component's side: a datagram object that reads each datagram, and a stream object that
// connects by name.
class Sink final : public vigil::SocketEvents {
 public:
  Sink() : udp_(this) {
    udp_.Protocol(vigil::sckUDPProtocol);
    udp_.Bind(0, "127.0.0.1");
  }
  vigil::Socket& udp() { return udp_; }

  void DataArrival(int32_t) override {
    Variant data;
    udp_.GetData(data);
    read = true;
  }
  bool read = false;

 private:
  vigil::Socket udp_;
};

class Connector final : public vigil::SocketEvents {
 public:
  Connector() : tcp(this) {}
  void Connect() override { connected = true; }
  void Error(int16_t Number, std::string&, int32_t, const std::string&, const std::string&, int32_t,
             bool&) override {
    error = Number;
  }
  vigil::Socket tcp;
  int error = 0;
  bool connected = false;
};

struct Rig {
  Sink sink;
  vigil::test_support::UdpPeer peer;
  bool own_network = false;
};

Rig& rig() {
  static Rig* r = new Rig;  // lives as long as the process
  return *r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The connects go to whatever address the answer holds: only where nothing leads off this
  // machine. Before any thread starts.
  const std::string why = vigil::test_support::enter_own_network();
  if (!why.empty()) {
    std::fprintf(stderr, "lookups: no network namespace of its own (%s); connects skipped\n",
                 why.c_str());
  }
  rig().own_network = why.empty();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  Rig& r = rig();
  const ResolverAnswer answer = parse(data, size);
  vigil::test_support::answer_with(answer);
  const Expected want = expect_forward(answer);

  // 1. The blocking lookup.
  const plat::HOSTENT* h = plat::gethostbyname(kName);
  if (want.error != 0) {
    FUZZ_CHECK(h == nullptr);
    const int got = plat::WSAGetLastError();
    FUZZ_CHECK(want.error == -1 ? got != 0 : got == want.error);
  } else {
    check_entry(h, want.name, want.addresses);
  }

  // 2. The asynchronous lookup of a Connect, into the object's 1024-byte buffer.
  if (r.own_network) {
    Connector c;
    c.tcp.Connect(kName, 9);
    FUZZ_CHECK(vigil::test_support::pump_until([&] { return c.error != 0 || c.connected; },
                                               std::chrono::seconds(10)));
    FUZZ_CHECK(!c.connected);  // nothing listens on port 9 here
    const std::size_t name_bytes = want.name.size() + 1;
    if (want.error != 0) {
      FUZZ_CHECK(want.error == -1 ? c.error != 0 : c.error == want.error);
    } else if (name_bytes > 1024 - sizeof(plat::HOSTENT)) {
      FUZZ_CHECK(c.error == 10055);  // the name alone does not fit beside the entry
    } else if (name_bytes + 300 <= 1024) {
      // Entry, no aliases, at most 16 pointers and 15 addresses: it fits; the object connects
      // to the first address, which refuses or cannot be reached.
      FUZZ_CHECK(c.error != 10055);
      FUZZ_CHECK(c.error < 11001 || c.error > 11004);
    }
  }

  // 3. The blocking reverse lookup of an address of the input's own.
  uint32_t address = 0x0100007F;  // 127.0.0.1
  if (!answer.entries.empty()) address = answer.entries[0].v4;
  const plat::HOSTENT* back =
      plat::gethostbyaddr(reinterpret_cast<const char*>(&address), 4, plat::WS_AF_INET);
  const bool named = answer.reverse_error == 0 && !answer.reverse_name.empty() &&
                     answer.reverse_name.size() < 1025;
  if (named) {
    check_entry(back, answer.reverse_name, {address});
  } else {
    FUZZ_CHECK(back == nullptr);
    FUZZ_CHECK(plat::WSAGetLastError() != 0);
  }

  // 4. A datagram's sender, looked up by GetData.
  vigil::test_support::answer_with(answer);
  r.sink.read = false;
  FUZZ_CHECK(r.peer.send_to(r.sink.udp().LocalPort(), "who"));
  FUZZ_CHECK(
      vigil::test_support::pump_until([&] { return r.sink.read; }, std::chrono::seconds(10)));
  FUZZ_CHECK(r.sink.udp().RemoteHostIP() == "127.0.0.1");
  FUZZ_CHECK(r.sink.udp().RemoteHost() ==
             (named ? plat::bytes_to_text(answer.reverse_name) : std::string()));
  return 0;
}
