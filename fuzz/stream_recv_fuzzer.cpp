// Fuzz target of receiving a TCP stream over real loopback: a plain POSIX client connects to a
// listening Socket control, the connection is accepted into a second control, and the input is
// a script of steps: send the next bytes of the input as one piece (the stream split at the
// points the input chooses), or read from inside the next DataArrival handler with GetData or
// PeekData, with any type code (the supported ones and a few that are not), data given empty
// or already typed, and maxLen omitted, any 16-bit count (negative ones included) or a text.
// A plain model of the receive buffer (the bytes sent, how many have arrived, how many were
// taken) says what every read must give.
// Properties: each DataArrival announces the whole buffer, a count that only grows with the
// bytes that arrived; text and byte arrays give the next n bytes (n from the pending count
// and maxLen; none for maxLen 0; report 40014 for a negative one, a text maxLen read as the
// pending count and stored back); a fixed-size type gives the value of the next bytes of its
// layout, or leaves data untouched when fewer are pending; other codes give report 40018 and
// take nothing; PeekData never takes; varType comes back as the code used; BytesReceived is
// the pending count; and after the script the rest of the stream arrives whole.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "vigil/platform/codepage.h"
#include "vigil/socket/Socket.h"
#include "vigil/socket/Variant.h"
#include "vigil/socket_services/ErrorReport.h"
#include "vigil/tests/support/own_network.h"
#include "vigil/tests/support/posix_peers.h"
#include "vigil/tests/support/pump_until.h"

using vigil::ErrorReport;
using vigil::Variant;

namespace {

// The codes a read may name: every supported one, then some the component does not read.
constexpr int32_t kCodes[] = {Variant::vbString, Variant::vbByteArray, Variant::vbBoolean,
                              Variant::vbByte,   Variant::vbCurrency,  Variant::vbDate,
                              Variant::vbDouble, Variant::vbInteger,   Variant::vbLong,
                              Variant::vbSingle, Variant::vbEmpty,     Variant::vbNull,
                              Variant::vbObject, Variant::vbError,     12,
                              Variant::vbDecimal};

// One scripted read.
struct Read {
  bool peek = false;
  std::optional<int32_t> var_type;  // nullopt: omitted
  Variant data;                     // as given; empty or already typed
  Variant max_len = Variant::Omitted();
};

// Everything needed to parse the script from the input.
class Script {
 public:
  Script(const uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  bool done() const { return p_ == end_; }
  uint8_t byte() { return p_ == end_ ? 0 : *p_++; }
  std::string_view bytes(std::size_t n) {
    n = std::min<std::size_t>(n, static_cast<std::size_t>(end_ - p_));
    std::string_view out(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return out;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

Read parse_read(uint8_t control, Script& s) {
  Read r;
  r.peek = (control & 0x04) != 0;
  const uint8_t how = s.byte();
  const int32_t code = kCodes[(how & 0x0F) % std::size(kCodes)];
  switch ((how >> 4) & 0x03) {
    case 0: r.var_type = code; break;  // data empty
    case 1: break;                     // both omitted
    case 2:
      r.var_type = code;
      r.data = Variant(std::string());
      break;  // typed as text
    default:
      r.var_type = code;
      r.data = Variant(int16_t{7});
      break;  // typed as integer
  }
  switch ((how >> 6) & 0x03) {
    case 0: break;  // omitted
    case 1: r.max_len = Variant("many"); break;
    case 2: r.max_len = Variant(static_cast<int32_t>(s.byte() & 0x7F)); break;  // small ones often
    default: {
      const uint8_t high = s.byte();
      r.max_len = Variant(static_cast<int32_t>(static_cast<int16_t>((high << 8) | s.byte())));
    }
  }
  return r;
}

std::vector<uint8_t> layout_of(const Variant& v) {
  std::vector<uint8_t> out;
  v.AppendFixedBytes(out);
  return out;
}

// The accepted end: the model of its receive buffer and the reads its next DataArrival runs.
class Receiver final : public vigil::SocketEvents {
 public:
  explicit Receiver(int32_t requestID) : socket_(this) {
    socket_.Accept(requestID);
    FUZZ_CHECK(socket_.State() == vigil::sckConnected);
  }

  void sent(std::string_view bytes) { sent_.append(bytes); }
  void queue(Read r) { reads_.push_back(std::move(r)); }
  bool all_arrived() const { return arrived_ == sent_.size(); }
  bool reads_waiting() const { return !reads_.empty(); }
  std::size_t arrivals() const { return arrivals_; }

  void DataArrival(int32_t bytesTotal) override {
    ++arrivals_;
    // The whole buffer: what was there before and at least one new byte, never more than sent.
    FUZZ_CHECK(bytesTotal > 0);
    const std::size_t now = taken_ + static_cast<std::size_t>(bytesTotal);
    FUZZ_CHECK(now > arrived_);
    FUZZ_CHECK(now <= sent_.size());
    arrived_ = now;
    while (!reads_.empty()) {
      Read r = std::move(reads_.front());
      reads_.pop_front();
      check_read(r);
    }
  }

  void CloseSck() override { FUZZ_CHECK(!"the peer never closes during the script"); }
  void Error(int16_t, std::string&, int32_t, const std::string&, const std::string&, int32_t,
             bool&) override {
    FUZZ_CHECK(!"no error on a healthy connection");
  }

  // Takes the rest with one GetData and checks it is the rest of the stream.
  void take_rest() {
    FUZZ_CHECK(all_arrived());
    Variant data;
    socket_.GetData(data);
    const std::string rest = sent_.substr(taken_);
    if (rest.empty()) {
      // Nothing pending and maxLen omitted: data becomes the empty byte array.
      FUZZ_CHECK(data.VarType() == Variant::vbByteArray && data.AsBytes().empty());
    } else {
      FUZZ_CHECK(data.AsBytes() == std::vector<uint8_t>(rest.begin(), rest.end()));
    }
    taken_ = sent_.size();
    FUZZ_CHECK(socket_.BytesReceived() == 0);
  }

 private:
  std::size_t pending() const { return arrived_ - taken_; }

  // A text or byte-array read: what it gave is the waiting bytes up to maxLen; gives how many.
  static std::size_t check_text_or_bytes(const Read& r, const Variant& data, const Variant& max_len,
                                         int32_t code, std::string_view waiting) {
    std::size_t n = waiting.size();
    if (!r.max_len.IsOmitted()) {
      const int32_t limit = max_len.AsLong();
      if (static_cast<std::size_t>(limit) < n) n = static_cast<std::size_t>(limit);
    }
    FUZZ_CHECK(data.VarType() == code);
    const std::string want(waiting.substr(0, n));
    if (code == Variant::vbString) {
      FUZZ_CHECK(data.AsString() == plat::bytes_to_text(want));
    } else {
      FUZZ_CHECK(data.AsBytes() == std::vector<uint8_t>(want.begin(), want.end()));
    }
    return n;
  }

  void check_read(Read& r) {
    FUZZ_CHECK(socket_.BytesReceived() == static_cast<int32_t>(pending()));
    const Variant given = r.data;
    Variant data = r.data;
    Variant var_type = r.var_type ? Variant(*r.var_type) : Variant::Omitted();
    Variant max_len = r.max_len;
    int32_t report = 0;
    try {
      if (r.peek) {
        socket_.PeekData(data, var_type, max_len);
      } else {
        socket_.GetData(data, var_type, max_len);
      }
    } catch (const ErrorReport& e) {
      report = e.number;
    }

    const std::size_t before = pending();
    const std::string_view waiting = std::string_view(sent_).substr(taken_, before);
    // A negative maxLen is refused before anything else.
    if (!r.max_len.IsOmitted() && r.max_len.VarType() == Variant::vbLong &&
        r.max_len.AsLong() < 0) {
      FUZZ_CHECK(report == 40014);
      FUZZ_CHECK(data == given);
      return;
    }
    // A text maxLen is replaced by the pending count.
    if (!r.max_len.IsOmitted() && r.max_len.VarType() == Variant::vbString) {
      FUZZ_CHECK(max_len.VarType() == Variant::vbLong);
      FUZZ_CHECK(max_len.AsLong() == static_cast<int32_t>(before));
    }
    const int32_t code = !given.IsEmpty() ? given.VarType()
                         : r.var_type     ? *r.var_type
                                          : Variant::vbByteArray;
    FUZZ_CHECK(var_type.VarType() == Variant::vbLong && var_type.AsLong() == code);

    std::size_t took = 0;
    if (code == Variant::vbString || code == Variant::vbByteArray) {
      FUZZ_CHECK(report == 0);
      took = check_text_or_bytes(r, data, max_len, code, waiting);
    } else if (const int32_t size = Variant::FixedSize(code); size > 0) {
      FUZZ_CHECK(report == 0);
      if (before < static_cast<std::size_t>(size)) {
        FUZZ_CHECK(data == given);
      } else {
        FUZZ_CHECK(data.VarType() == code);
        const Variant want =
            Variant::FromFixedBytes(code, reinterpret_cast<const uint8_t*>(waiting.data()));
        FUZZ_CHECK(layout_of(data) == layout_of(want));
        took = static_cast<std::size_t>(size);
      }
    } else {
      FUZZ_CHECK(report == 40018);
      FUZZ_CHECK(data == given);
    }
    if (!r.peek) taken_ += took;
    FUZZ_CHECK(socket_.BytesReceived() == static_cast<int32_t>(pending()));
  }

  vigil::Socket socket_;
  std::string sent_;
  std::size_t arrived_ = 0;  // bytes of sent_ that reached the receive buffer
  std::size_t taken_ = 0;    // bytes of sent_ that GetData removed
  std::size_t arrivals_ = 0;
  std::deque<Read> reads_;
};

// The listener, kept for the whole run; each input gets a connection of its own.
class Listener final : public vigil::SocketEvents {
 public:
  Listener() : socket_(this) {
    socket_.Bind(0, "127.0.0.1");
    socket_.Listen();
  }
  int32_t port() const { return socket_.LocalPort(); }

  // Connects a new client and accepts it.
  std::unique_ptr<Receiver> connect(std::unique_ptr<vigil::test_support::TcpPeer>& peer) {
    accepted_.reset();
    peer = std::make_unique<vigil::test_support::TcpPeer>(port());
    FUZZ_CHECK(vigil::test_support::pump_until([&] { return accepted_ != nullptr; },
                                               std::chrono::seconds(10)));
    return std::move(accepted_);
  }

  void ConnectionRequest(int32_t requestID) override {
    FUZZ_CHECK(accepted_ == nullptr);
    accepted_ = std::make_unique<Receiver>(requestID);
  }

 private:
  vigil::Socket socket_;
  std::unique_ptr<Receiver> accepted_;
};

Listener& listener() {
  static Listener* l = new Listener;  // lives as long as the process
  return *l;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A network namespace of its own: millions of connections use only its own ports, and no
  // other program's load on the machine can take them. Before any thread starts.
  const std::string why = vigil::test_support::enter_own_network();
  if (!why.empty()) {
    std::fprintf(stderr, "stream_recv: no network namespace of its own (%s)\n", why.c_str());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Listener& l = listener();
  std::unique_ptr<vigil::test_support::TcpPeer> peer;
  std::unique_ptr<Receiver> r = l.connect(peer);

  Script script(data, size);
  while (!script.done()) {
    const uint8_t control = script.byte();
    if ((control & 0x03) != 0) {
      r->queue(parse_read(control, script));
      continue;
    }
    // A piece of the stream: 1 to 64 bytes, or up to 4 KiB.
    const std::size_t n = (control & 0x80) ? 1 + (control >> 2 & 0x1F) * 128 : 1 + (control >> 2);
    const std::string_view piece = script.bytes(n);
    if (piece.empty()) break;
    r->sent(piece);
    FUZZ_CHECK(peer->send_all(piece));
    // Until it has all arrived; the queued reads run in the first DataArrival after it.
    FUZZ_CHECK(vigil::test_support::pump_until([&] { return r->all_arrived(); },
                                               std::chrono::seconds(10)));
  }
  // Reads queued after the last piece run in the DataArrival of one more byte.
  if (r->reads_waiting()) {
    r->sent("!");
    FUZZ_CHECK(peer->send_all("!"));
    FUZZ_CHECK(vigil::test_support::pump_until(
        [&] { return r->all_arrived() && !r->reads_waiting(); }, std::chrono::seconds(10)));
  }
  r->take_rest();
  // The accepted end closes first, then the client resets: no TIME_WAIT on either side.
  r.reset();
  peer.reset();
  return 0;
}
