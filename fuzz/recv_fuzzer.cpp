// Fuzz target of receiving a datagram with GetData over real loopback sockets: the input picks
// a type code and a maxLen, the rest is sent as one datagram from a plain POSIX socket to a
// Socket control bound to 127.0.0.1 on a port the system picks, and the handler of its
// DataArrival event reads it with GetData(data, varType, maxLen).
// Properties: text and byte arrays give the datagram's bytes, cut to maxLen with the
// "message too long" report (10040) when maxLen is shorter; a fixed-size type gives the value
// of the datagram's first bytes, and nothing when the datagram is shorter than its layout; the
// next datagram always arrives intact, whatever the handler did with this one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "vigil/platform/codepage.h"
#include "vigil/socket/Socket.h"
#include "vigil/socket/Variant.h"
#include "vigil/socket_services/ErrorReport.h"
#include "vigil/tests/support/posix_peers.h"
#include "vigil/tests/support/pump_until.h"

using vigil::ErrorReport;
using vigil::Variant;

namespace {

constexpr int32_t kCodes[] = {Variant::vbString,   Variant::vbByteArray, Variant::vbInteger,
                              Variant::vbLong,     Variant::vbSingle,    Variant::vbDouble,
                              Variant::vbCurrency, Variant::vbDate,      Variant::vbBoolean,
                              Variant::vbByte};

// What one DataArrival read, or the report GetData threw.
struct Reading {
  bool arrived = false;
  Variant data;
  int32_t report = 0;
};

class Receiver final : public vigil::SocketEvents {
 public:
  Receiver() : socket_(this) {
    socket_.Protocol(vigil::sckUDPProtocol);
    socket_.Bind(0, "127.0.0.1");
  }
  int32_t port() const { return socket_.LocalPort(); }

  // The next DataArrival reads with these arguments.
  void expect(int32_t code, Variant max_len) {
    code_ = code;
    max_len_ = std::move(max_len);
    reading_ = Reading{};
  }
  const Reading& last() const { return reading_; }

  void DataArrival(int32_t) override {
    reading_.arrived = true;
    Variant var_type(code_);
    Variant max_len = max_len_;
    // The empty value asks for the caller's varType.
    reading_.data = Variant();
    try {
      socket_.GetData(reading_.data, var_type, max_len);
    } catch (const ErrorReport& e) {
      reading_.report = e.number;
    }
  }

 private:
  vigil::Socket socket_;
  int32_t code_ = Variant::vbByteArray;
  Variant max_len_ = Variant::Omitted();
  Reading reading_;
};

struct Rig {
  Receiver receiver;
  vigil::test_support::UdpPeer peer;
};

Rig& rig() {
  static Rig* r = new Rig;  // lives as long as the process
  return *r;
}

// Sends one datagram and pumps until the receiver's handler has run.
const Reading& deliver(Rig& r, std::string_view bytes, int32_t code, Variant max_len) {
  r.receiver.expect(code, std::move(max_len));
  FUZZ_CHECK(r.peer.send_to(r.receiver.port(), bytes));
  FUZZ_CHECK(vigil::test_support::pump_until([&] { return r.receiver.last().arrived; },
                                             std::chrono::seconds(10)));
  return r.receiver.last();
}

std::vector<uint8_t> bytes_of(const Variant& v) {
  if (v.VarType() == Variant::vbString) {
    const std::string b = plat::text_to_bytes(v.AsString());
    return std::vector<uint8_t>(b.begin(), b.end());
  }
  return v.AsBytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3 || size - 3 > 4096) return 0;
  Rig& r = rig();
  const int32_t code = kCodes[data[0] % std::size(kCodes)];
  // maxLen: omitted, or a count around the datagram's size.
  const bool omitted = (data[1] & 0x80) != 0;
  const int32_t limit = static_cast<int32_t>(((data[1] & 0x7F) << 8) | data[2]);
  const std::string_view datagram(reinterpret_cast<const char*>(data + 3), size - 3);
  // An empty datagram is not announced: nothing to read.
  if (datagram.empty()) return 0;
  const std::vector<uint8_t> sent(datagram.begin(), datagram.end());

  const Reading& got = deliver(r, datagram, code, omitted ? Variant::Omitted() : Variant(limit));
  const int32_t fixed = Variant::FixedSize(code);
  if (fixed == 0) {
    FUZZ_CHECK(got.data.VarType() == code);
    const std::vector<uint8_t> bytes = bytes_of(got.data);
    if (omitted || limit >= static_cast<int32_t>(sent.size())) {
      FUZZ_CHECK(got.report == 0);
      FUZZ_CHECK(bytes == sent);
    } else {
      FUZZ_CHECK(got.report == 10040);
      FUZZ_CHECK(bytes == std::vector<uint8_t>(sent.begin(), sent.begin() + limit));
    }
  } else if (sent.size() < static_cast<std::size_t>(fixed)) {
    FUZZ_CHECK(got.report == 0);
    FUZZ_CHECK(got.data.IsEmpty());
  } else {
    FUZZ_CHECK(got.data.VarType() == code);
    std::vector<uint8_t> layout;
    Variant::FromFixedBytes(code, sent.data()).AppendFixedBytes(layout);
    std::vector<uint8_t> read;
    got.data.AppendFixedBytes(read);
    FUZZ_CHECK(read == layout);
    FUZZ_CHECK(got.report == (sent.size() > static_cast<std::size_t>(fixed) ? 10040 : 0));
  }

  // Whatever became of that datagram, the next one arrives whole.
  const std::string_view marker = "next datagram";
  const Reading& next = deliver(r, marker, Variant::vbByteArray, Variant::Omitted());
  FUZZ_CHECK(next.report == 0);
  FUZZ_CHECK(next.data.AsBytes() == std::vector<uint8_t>(marker.begin(), marker.end()));
  return 0;
}
