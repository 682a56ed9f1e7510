// Asynchronous host lookups: completion through the pump, the host entry in the caller's
// buffer, errors, a too-small buffer, and cancellation.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "posix_probe.h"
#include "support.h"

namespace {

using namespace vigil::test_support;

// A lookup is started with a window, a message and a buffer; the tests pump until the message
// carrying the request's handle is recorded, then read its lParam and the buffer. The buffer
// starts as a known byte pattern so that writes show up, and failed, cancelled or abandoned
// lookups must leave it whole. To show that a message does not come, a test first runs enough
// later lookups to completion and only then looks at the record.
class Lookups : public PlatformTest {
 protected:
  static constexpr int kBufLen = 1024;
  char buf[kBufLen];

  void SetUp() override {
    PlatformTest::SetUp();
    std::memset(buf, 0xA5, sizeof buf);
  }
  // Filters by request handle, since the recorded list also holds the completions of other
  // lookups, such as the markers.
  static std::vector<Msg> completions_of(int32_t request) {
    std::vector<Msg> out;
    for (auto& m : recorded())
      if (m.msg == kLookupMsg && m.wParam == static_cast<WPARAM>(request)) out.push_back(m);
    return out;
  }
  bool wait_completion(int32_t request) {
    return pump_until([&] { return !completions_of(request).empty(); });
  }
  bool untouched() const {
    // Plain char may be signed, where 0xA5 reads as -91 and not 165, hence the cast before
    // comparing.
    for (char c : buf)
      if (static_cast<unsigned char>(c) != 0xA5) return false;
    return true;
  }
  // Runs more lookups than there are workers to completion: the workers have then taken
  // every earlier request off the queue, so an earlier lookup has had its chance to finish.
  void finish_earlier_lookups() {
    std::vector<int32_t> later;
    markers.assign(8, std::vector<char>(kBufLen));
    for (auto& b : markers)
      later.push_back(WSAAsyncGetHostByName(hwnd, kLookupMsg, "localhost", b.data(), kBufLen));
    ASSERT_TRUE(pump_until([&] {
      for (int32_t l : later)
        if (completions_of(l).empty()) return false;
      return true;
    }));
    // One more pump delivers a completion of an earlier lookup that became due behind the last
    // marker.
    pump();
  }
  // Kept in the fixture so that the buffers outlive finish_earlier_lookups; results are written
  // into them at delivery.
  std::vector<std::vector<char>> markers;
  bool inside(const void* p) const {
    auto* c = static_cast<const char*>(p);
    return c >= buf && c < buf + kBufLen;
  }
};

TEST_F(Lookups, LocalhostCompletesWithLoopbackInTheBuffer) {
  int32_t r = WSAAsyncGetHostByName(hwnd, kLookupMsg, "localhost", buf, kBufLen);
  ASSERT_GT(r, 0) << WSAGetLastError();
  EXPECT_TRUE(untouched()) << "nothing is written before delivery";
  ASSERT_TRUE(wait_completion(r));
  auto m = completions_of(r).at(0);
  EXPECT_EQ(m.hwnd, hwnd);
  EXPECT_EQ(wsa_lparam_error(m.lParam), 0);
  // The low word holds the length used, which exceeds the bare structure because the name, the
  // lists and the addresses lie in the same buffer.
  EXPECT_GT(wsa_lparam_low(m.lParam), sizeof(HOSTENT));
  EXPECT_LE(wsa_lparam_low(m.lParam), kBufLen);

  HOSTENT h;
  // Copied out because buf is a char array with no alignment promised for a HOSTENT.
  std::memcpy(&h, buf, sizeof h);
  EXPECT_EQ(h.h_addrtype, WS_AF_INET);
  EXPECT_EQ(h.h_length, 4);
  ASSERT_TRUE(inside(h.h_name));
  ASSERT_TRUE(inside(h.h_aliases));
  ASSERT_TRUE(inside(h.h_addr_list));
  // Having no aliases still means a valid pointer to a list, whose first entry is null.
  EXPECT_EQ(h.h_aliases[0], nullptr);
  bool loopback_found = false;
  for (int i = 0; h.h_addr_list[i]; ++i) {
    ASSERT_TRUE(inside(h.h_addr_list[i]));
    uint32_t a;
    std::memcpy(&a, h.h_addr_list[i], 4);
    loopback_found |= a == inet_addr("127.0.0.1");
  }
  EXPECT_TRUE(loopback_found);
  EXPECT_FALSE(std::string(h.h_name).empty());
}

TEST_F(Lookups, DottedTextCompletesAsItsAddressAndUnknownNamesAsHostNotFound) {
  int32_t dotted = WSAAsyncGetHostByName(hwnd, kLookupMsg, "10.20.30.40", buf, kBufLen);
  ASSERT_TRUE(wait_completion(dotted));
  EXPECT_EQ(wsa_lparam_error(completions_of(dotted)[0].lParam), 0);
  HOSTENT h;
  std::memcpy(&h, buf, sizeof h);
  uint32_t a;
  std::memcpy(&a, h.h_addr_list[0], 4);
  EXPECT_EQ(std::string(inet_ntoa(a)), "10.20.30.40");

  // The dotted lookup has filled the buffer, so the pattern is restored before untouched is used
  // again.
  std::memset(buf, 0xA5, sizeof buf);
  for (const char* name : {"no-such-host.invalid", "a.b.INVALID.", "invalid"}) {
    int32_t r = WSAAsyncGetHostByName(hwnd, kLookupMsg, name, buf, kBufLen);
    ASSERT_GT(r, dotted) << "request handles increase";
    ASSERT_TRUE(wait_completion(r)) << name;
    EXPECT_EQ(wsa_lparam_error(completions_of(r)[0].lParam), WSAHOST_NOT_FOUND) << name;
    EXPECT_TRUE(untouched()) << name;
  }
}

TEST_F(Lookups, AddressWithoutIpv4Gives11004) {
  int32_t r = WSAAsyncGetHostByName(hwnd, kLookupMsg, "::1", buf, kBufLen);
  ASSERT_TRUE(wait_completion(r));
  EXPECT_EQ(wsa_lparam_error(completions_of(r)[0].lParam), WSANO_DATA);
  EXPECT_TRUE(untouched());
}

TEST_F(Lookups, NameWithoutIpv4AddressGives11004) {
  // A name that /etc/hosts gives only an IPv6 address.
  std::ifstream hosts("/etc/hosts");
  std::string line, v6only;
  std::map<std::string, int> families;  // name -> bit 1 v4, bit 2 v6
  while (std::getline(hosts, line)) {
    std::istringstream in(line);
    std::string addr, name;
    if (!(in >> addr) || addr[0] == '#') continue;
    int fam = addr.find(':') != std::string::npos ? 2 : 1;
    while (in >> name && name[0] != '#') families[name] |= fam;
  }
  for (auto& [name, fam] : families)
    if (fam == 2) v6only = name;
  if (v6only.empty()) GTEST_SKIP() << "/etc/hosts names no IPv6-only host";
  int32_t r = WSAAsyncGetHostByName(hwnd, kLookupMsg, v6only.c_str(), buf, kBufLen);
  ASSERT_TRUE(wait_completion(r));
  EXPECT_EQ(wsa_lparam_error(completions_of(r)[0].lParam), WSANO_DATA) << v6only;
  EXPECT_TRUE(untouched());
}

TEST_F(Lookups, TooSmallBufferGives10055AndTheLengthNeeded) {
  int32_t r = WSAAsyncGetHostByName(hwnd, kLookupMsg, "localhost", buf, 24);
  ASSERT_TRUE(wait_completion(r));
  auto m = completions_of(r)[0];
  EXPECT_EQ(wsa_lparam_error(m.lParam), WSAENOBUFS);
  // On this error the low word gives the length needed, not a length written, so it must exceed
  // the 24 bytes offered.
  EXPECT_GT(wsa_lparam_low(m.lParam), 24);
  EXPECT_TRUE(untouched());
}

TEST_F(Lookups, CancelledWhileRunningDeliversNothing) {
  int32_t r = WSAAsyncGetHostByName(hwnd, kLookupMsg, "localhost", buf, kBufLen);
  ASSERT_GT(r, 0);
  int rc = WSACancelAsyncRequest(r);
  // It may have finished already on its worker; either way it is over for the caller.
  EXPECT_TRUE(rc == 0 || (rc == SOCKET_ERROR && WSAGetLastError() == WSAEALREADY));
  EXPECT_EQ(WSACancelAsyncRequest(r), SOCKET_ERROR) << "a second cancel";
  EXPECT_EQ(WSAGetLastError(), WSAEALREADY);
  finish_earlier_lookups();
  EXPECT_TRUE(completions_of(r).empty());
  EXPECT_TRUE(untouched());
}

TEST_F(Lookups, CancelledAfterFinishingFails10037AndStillDeliversNothing) {
  int32_t r = WSAAsyncGetHostByName(hwnd, kLookupMsg, "localhost", buf, kBufLen);
  ASSERT_GT(r, 0);
  // Wait, without pumping, until the worker has finished: its message is not queued yet.
  for (int i = 0; i < 5000 && !lookup_finished(r); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The loop above also ends after 5000 waits of a millisecond, so finishing is checked separately
  // from running out of time.
  ASSERT_TRUE(lookup_finished(r));
  // The cancel reports failure because the work is done, yet it still withdraws the message.
  EXPECT_EQ(WSACancelAsyncRequest(r), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEALREADY);
  pump();
  pump();
  EXPECT_TRUE(completions_of(r).empty());
  EXPECT_TRUE(untouched());
}

TEST_F(Lookups, CancelledWhileItsMessageWaitsDeliversNothing) {
  // Two lookups; whichever completes first cancels the other from its procedure.
  char other[kBufLen];
  std::memset(other, 0xA5, sizeof other);
  int32_t r1 = WSAAsyncGetHostByName(hwnd, kLookupMsg, "localhost", buf, kBufLen);
  int32_t r2 = WSAAsyncGetHostByName(hwnd, kLookupMsg, "localhost", other, kBufLen);
  on_message() = [&](const Msg& m) {
    // The message is already recorded when the hook runs, so a size of 1 marks the first
    // completion; only that one cancels the other request.
    if (recorded().size() == 1)
      WSACancelAsyncRequest(m.wParam == static_cast<WPARAM>(r1) ? r2 : r1);
  };
  ASSERT_TRUE(pump_until([&] { return !recorded().empty(); }));
  on_message() = nullptr;
  bool first_was_r1 = recorded()[0].wParam == static_cast<WPARAM>(r1);
  finish_earlier_lookups();
  EXPECT_TRUE(completions_of(first_was_r1 ? r2 : r1).empty());
  const char* cancelled_buf = first_was_r1 ? other : buf;
  for (int i = 0; i < kBufLen; ++i) ASSERT_EQ(static_cast<unsigned char>(cancelled_buf[i]), 0xA5);
}

TEST_F(Lookups, DestroyedWindowGetsNothingAndNothingIsWritten) {
  HWND w = recording_window();
  int32_t r = WSAAsyncGetHostByName(w, kLookupMsg, "localhost", buf, kBufLen);
  ASSERT_GT(r, 0);
  DestroyWindow(w);
  // The markers go to hwnd, not to the destroyed w, so they still complete.
  finish_earlier_lookups();
  EXPECT_TRUE(completions_of(r).empty());
  EXPECT_TRUE(untouched());
}

}  // namespace
