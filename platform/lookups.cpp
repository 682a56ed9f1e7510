// Host lookups: the blocking gethostbyname/gethostbyaddr with their static result record, and
// the asynchronous WSAAsyncGetHostByName on a small pool of worker threads. gethostbyaddr
// answers from the reverse-lookup cache (host_cache.h) when it can.
//
// A worker only runs getaddrinfo and stores the outcome in its request. It never touches the
// caller's buffer: the pump thread takes finished requests (collect_lookups), queues their
// messages, and fills the buffer right before the message is delivered (deliver_lookup). A
// cancelled request is forgotten on the pump thread, so it can neither write nor deliver.
#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "vigil/platform/errors.h"
#include "vigil/platform/fault.h"
#include "vigil/platform/host_cache.h"
#include "vigil/platform/internal.h"
#include "vigil/platform/posix.h"
#include "vigil/platform/resolver.h"
#include "vigil/platform/winsock.h"

namespace plat {

namespace {

using detail::fail;

struct Outcome {
  int error = 0;  // Windows Sockets code
  std::string name;
  std::vector<uint32_t> addrs;  // network byte order
};

bool ends_with_invalid(const std::string& name) {
  // Names under "invalid" never exist (RFC 6761); answering at once keeps such lookups from
  // waiting on a resolver that may not be reachable.
  std::string n = name;
  while (!n.empty() && n.back() == '.') n.pop_back();
  for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return n == "invalid" || (n.size() > 8 && n.compare(n.size() - 8, 8, ".invalid") == 0);
}

bool is_own_host_name(const std::string& name) {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return false;
  std::string n = name;
  if (!n.empty() && n.back() == '.') n.pop_back();
  return ::strcasecmp(host, n.c_str()) == 0;
}

// This machine's own name always resolves on the platform the component was made for. Where
// the resolver does not know it (a fresh container or chroot whose /etc/hosts lacks the name),
// the answer is the machine's configured IPv4 addresses, those beside loopback first, and
// 127.0.0.1 when it has none at all.
Outcome own_addresses(const std::string& name) {
  Outcome out;
  out.name = name;
  std::vector<uint32_t> loopback;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
      if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
      if ((i->ifa_flags & IFF_UP) == 0) continue;
      const uint32_t a = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
      auto& into = (i->ifa_flags & IFF_LOOPBACK) != 0 ? loopback : out.addrs;
      if (std::find(into.begin(), into.end(), a) == into.end()) into.push_back(a);
    }
    ::freeifaddrs(list);
  }
  for (uint32_t a : loopback) {
    if (std::find(out.addrs.begin(), out.addrs.end(), a) == out.addrs.end()) out.addrs.push_back(a);
  }
  if (out.addrs.empty()) out.addrs.push_back(htonl(INADDR_LOOPBACK));
  return out;
}

// `resolver_knows_nothing`: the test seam's stand-in for a resolver that knows no name.
Outcome resolve(const std::string& name, bool resolver_knows_nothing = false) {
  Outcome out;
  if (name.empty() || ends_with_invalid(name)) {
    out.error = WSAHOST_NOT_FOUND;
    return out;
  }
  if (resolver_knows_nothing) {
    if (is_own_host_name(name)) return own_addresses(name);
    out.error = WSAHOST_NOT_FOUND;
    return out;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;  // so that a name with only IPv6 addresses can be told apart
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* res = nullptr;
  int rc = resolver::calls().getaddrinfo(name.c_str(), nullptr, &hints, &res);
  if (rc != 0) {
    out.error = wsa_error_from_gai(rc);
    if (out.error != WSANO_RECOVERY && is_own_host_name(name)) return own_addresses(name);
    return out;
  }
  out.name = (res && res->ai_canonname) ? res->ai_canonname : name;
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET) continue;
    uint32_t a = reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
    bool seen = false;
    for (uint32_t b : out.addrs) seen = seen || a == b;
    if (!seen) out.addrs.push_back(a);
  }
  resolver::calls().freeaddrinfo(res);
  if (out.addrs.empty()) {
    if (is_own_host_name(name)) return own_addresses(name);
    out.error = WSANO_DATA;  // the name exists, without an IPv4 address
  }
  return out;
}

// Layout of a host entry in a caller's buffer:
//   HOSTENT | h_aliases: {null} | h_addr_list: {p0, ..., null} | addresses | name '\0'
size_t align_up(size_t n) { return (n + alignof(char*) - 1) & ~(alignof(char*) - 1); }

// What an entry holds: the name and the addresses (network byte order).
struct EntryParts {
  const std::string& name;
  const uint32_t* addrs;
  size_t count;
};

EntryParts parts_of(const Outcome& o) { return {o.name, o.addrs.data(), o.addrs.size()}; }

size_t hostent_size(const EntryParts& e) {
  size_t n = align_up(sizeof(HOSTENT));
  n += sizeof(char*);                  // aliases: just the terminator
  n += (e.count + 1) * sizeof(char*);  // address list
  n += e.count * 4;
  n += e.name.size() + 1;
  return n;
}

// Writes the entry; the caller has checked that `buf` holds hostent_size(e) bytes.
void write_hostent(char* buf, const EntryParts& e) {
  size_t at = align_up(sizeof(HOSTENT));
  char** aliases = reinterpret_cast<char**>(buf + at);
  at += sizeof(char*);
  char** list = reinterpret_cast<char**>(buf + at);
  at += (e.count + 1) * sizeof(char*);
  char* addr_bytes = buf + at;
  at += e.count * 4;
  char* name = buf + at;

  std::memcpy(name, e.name.c_str(), e.name.size() + 1);
  char* null_ptr = nullptr;
  std::memcpy(aliases, &null_ptr, sizeof null_ptr);
  for (size_t i = 0; i < e.count; ++i) {
    std::memcpy(addr_bytes + 4 * i, &e.addrs[i], 4);
    char* p = addr_bytes + 4 * i;
    std::memcpy(&list[i], &p, sizeof p);
  }
  std::memcpy(&list[e.count], &null_ptr, sizeof null_ptr);
  HOSTENT h{name, aliases, static_cast<int16_t>(WS_AF_INET), 4, list};
  std::memcpy(buf, &h, sizeof h);
}

// ---- The worker pool ----

struct Request {
  int32_t handle = 0;
  std::string name;
  Outcome outcome;  // written by the worker before it reports the request finished
};

constexpr int kWorkers = 4;

struct Pool {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::shared_ptr<Request>> jobs;
  std::vector<std::shared_ptr<Request>> finished;
  std::unordered_map<int32_t, bool> done;  // handle -> finished, for the cancel answer
  int threads = 0;
};

// Never destroyed: workers blocked in getaddrinfo may outlive main().
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

void worker() {
  Pool& p = pool();
  for (;;) {
    std::shared_ptr<Request> r;
    {
      std::unique_lock lock(p.mu);
      p.cv.wait(lock, [&] { return !p.jobs.empty(); });
      r = std::move(p.jobs.front());
      p.jobs.pop_front();
    }
    r->outcome = resolve(r->name);
    {
      std::lock_guard lock(p.mu);
      p.finished.push_back(r);
      p.done[r->handle] = true;
    }
    detail::wake();
  }
}

// ---- Pump-thread side ----

struct Pending {
  HWND hwnd = 0;
  uint32_t msg = 0;
  char* buf = nullptr;
  int buflen = 0;
  std::shared_ptr<Request> request;
  bool collected = false;  // finished and its message queued
  int error = 0;
};

void collect_lookups();
bool deliver_lookup(int32_t handle);
void cancel_all_lookups();

// The requests under way, and the pump's source of lookup completions: finished requests
// become queued messages (collect), and each is filled in, or dropped if its window has gone,
// right before it is delivered.
struct Lookups final : detail::Source {
  std::unordered_map<int32_t, Pending> table;

  Lookups() : Source(true) {
    detail::add_source(*this, detail::Rank::Lookups);
    detail::on_library_stop(cancel_all_lookups);
  }

  void on_report(uint32_t, uint32_t) override {}  // workers wake the pump; no fd of its own
  void collect() override { collect_lookups(); }
  // Finished requests are told by the workers' wake-up, not looked for at every pump.
  bool has_work() const override { return false; }
  bool deliver(uint64_t key, bool window_alive) override;
};

Lookups& lookups() {
  static Lookups* l = new Lookups;  // never destroyed: the pump keeps a pointer to it
  return *l;
}

std::unordered_map<int32_t, Pending>& pending() { return lookups().table; }
int32_t next_request = 1;

void forget_request(int32_t handle) {
  pending().erase(handle);
  detail::drop_messages(&lookups(), static_cast<uint64_t>(static_cast<uint32_t>(handle)));
  std::lock_guard lock(pool().mu);
  pool().done.erase(handle);
}

bool Lookups::deliver(uint64_t key, bool window_alive) {
  const auto handle = static_cast<int32_t>(static_cast<uint32_t>(key));
  if (!window_alive) {
    forget_request(handle);  // nothing is written for a window that has gone
    return false;
  }
  return deliver_lookup(handle);
}

void collect_lookups() {
  std::vector<std::shared_ptr<Request>> finished;
  {
    std::lock_guard lock(pool().mu);
    finished.swap(pool().finished);
  }
  for (auto& r : finished) {
    auto it = pending().find(r->handle);
    if (it == pending().end()) continue;  // cancelled while it ran
    Pending& p = it->second;
    size_t need = hostent_size(parts_of(r->outcome));
    p.collected = true;
    p.error = r->outcome.error;
    if (p.error == 0 && need > static_cast<size_t>(p.buflen)) p.error = WSAENOBUFS;
    detail::post(p.hwnd, p.msg, static_cast<WPARAM>(static_cast<uint32_t>(r->handle)),
                 wsa_make_lparam(static_cast<uint32_t>(need > 0xFFFF ? 0xFFFF : need),
                                 static_cast<uint32_t>(p.error)),
                 &lookups(), static_cast<uint64_t>(static_cast<uint32_t>(r->handle)));
  }
}

bool deliver_lookup(int32_t handle) {
  auto it = pending().find(handle);
  if (it == pending().end()) return false;
  Pending p = std::move(it->second);
  forget_request(handle);
  if (p.error == 0) write_hostent(p.buf, parts_of(p.request->outcome));
  return true;
}

void cancel_all_lookups() {
  std::vector<int32_t> handles;
  for (auto& [h, p] : pending()) handles.push_back(h);
  for (int32_t h : handles) forget_request(h);
}

}  // namespace

int32_t WSAAsyncGetHostByName(HWND hwnd, uint32_t wMsg, const char* name, char* buf, int buflen) {
  if (!detail::library_started()) {
    fail(WSANOTINITIALISED);
    return 0;
  }
  if (int code = fault::take(fault::Call::WSAAsyncGetHostByName)) {
    fail(code);
    return 0;
  }
  if (!name || !buf) {
    fail(WSAEFAULT);
    return 0;
  }
  if (buflen <= 0) {
    fail(WSAEINVAL);
    return 0;
  }
  auto r = std::make_shared<Request>();
  r->handle = next_request++;
  r->name = name;
  Pending p;
  p.hwnd = hwnd;
  p.msg = wMsg;
  p.buf = buf;
  p.buflen = buflen;
  p.request = r;
  pending().emplace(r->handle, std::move(p));
  Pool& pl = pool();
  {
    std::lock_guard lock(pl.mu);
    pl.done[r->handle] = false;
    pl.jobs.push_back(r);
    if (pl.threads < kWorkers) {
      ++pl.threads;
      std::thread(worker).detach();
    }
  }
  pl.cv.notify_one();
  return r->handle;
}

int WSACancelAsyncRequest(int32_t handle) {
  if (!detail::library_started()) return fail(WSANOTINITIALISED);
  if (int code = fault::take(fault::Call::WSACancelAsyncRequest)) return fail(code);
  if (handle <= 0 || handle >= next_request) return fail(WSAEINVAL);
  auto it = pending().find(handle);
  if (it == pending().end()) return fail(WSAEALREADY);  // delivered or cancelled before
  bool finished;
  {
    std::lock_guard lock(pool().mu);
    auto d = pool().done.find(handle);
    finished = d != pool().done.end() && d->second;
  }
  // Either way nothing more happens for this request: no buffer write, no message.
  forget_request(handle);
  if (finished) return fail(WSAEALREADY);
  return 0;
}

bool lookup_finished(int32_t request) {
  if (!pending().count(request)) return false;
  std::lock_guard lock(pool().mu);
  auto d = pool().done.find(request);
  return d != pool().done.end() && d->second;
}

// ---- Blocking lookups ----

namespace {
// The static record, rewritten whole by every blocking lookup; null after a failure.
HOSTENT* give_static(int error, const EntryParts& e) {
  static std::vector<char> record;
  if (error != 0) {
    fail(error);
    return nullptr;
  }
  record.assign(hostent_size(e), 0);
  write_hostent(record.data(), e);
  return reinterpret_cast<HOSTENT*>(record.data());
}
HOSTENT* give_static(const Outcome& o) { return give_static(o.error, parts_of(o)); }
}  // namespace

HOSTENT* gethostbyname(const char* name) {
  if (!detail::library_started()) {
    fail(WSANOTINITIALISED);
    return nullptr;
  }
  if (int code = fault::take(fault::Call::gethostbyname)) {
    fail(code);
    return nullptr;
  }
  std::string n;
  if (name) {
    n = name;
  } else {  // no name: this host
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    n = host;
  }
  const bool resolver_knows_nothing = fault::take(fault::Call::resolver) != 0;
  return give_static(resolve(n, resolver_knows_nothing));
}

HOSTENT* gethostbyaddr(const char* addr, int len, int type) {
  if (!detail::library_started()) {
    fail(WSANOTINITIALISED);
    return nullptr;
  }
  if (!addr || len < 4) {
    fail(WSAEFAULT);
    return nullptr;
  }
  if (type != WS_AF_INET) {
    fail(WSAEAFNOSUPPORT);
    return nullptr;
  }
  uint32_t a;
  std::memcpy(&a, addr, 4);
  const detail::ReverseAnswer* answer = detail::cached_reverse(a);
  detail::ReverseAnswer fresh;
  if (!answer) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = a;
    char host[NI_MAXHOST] = {};
    int rc = resolver::calls().getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host,
                                           sizeof host, nullptr, 0, NI_NAMEREQD);
    if (rc != 0) {
      fresh.error = wsa_error_from_gai(rc);
    } else {
      fresh.name = host;
    }
    detail::remember_reverse(a, fresh);
    answer = &fresh;
  }
  // Written straight from the answer: this runs for every datagram's sender.
  return give_static(answer->error, EntryParts{answer->name, &a, answer->error == 0 ? 1u : 0u});
}

}  // namespace plat
