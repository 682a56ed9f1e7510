// Fixed memory blocks, the single-byte string calls and the modal notice hook.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vigil/platform/memory.h"
#include "vigil/platform/notice.h"

namespace {

using namespace plat;

// Checks that a fixed block keeps its address until it is freed and that bad handles are refused,
// that the string calls accept null, and that notices go to the installed hook or, without one, to
// stderr.
TEST(Memory, FixedBlockLivesUntilFreed) {
  HGLOBAL h = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 1024);
  ASSERT_NE(h, 0u);
  char* p = static_cast<char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(GlobalUnlock(h), 0);
  EXPECT_EQ(GlobalLock(h), p) << "a fixed block does not move";
  std::memset(p, 'x', 1024);
  EXPECT_EQ(GlobalFree(h), 0u);
  EXPECT_EQ(GlobalFree(h), h) << "a second free is refused";
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalLock(0), nullptr);
  // GlobalFree returns 0 on success and the handle itself on failure, so getting 12345 back means
  // that nothing was freed.
  EXPECT_EQ(GlobalFree(12345), 12345u);
  EXPECT_EQ(GlobalAlloc(0x0002 /* movable */, 16), 0u);
}

TEST(Memory, SingleByteStrings) {
  EXPECT_EQ(lstrlenA(nullptr), 0);
  EXPECT_EQ(lstrlenA(""), 0);
  EXPECT_EQ(lstrlenA("Host not found."), 15);
  char dst[16];
  EXPECT_EQ(lstrcpyA(dst, "abc"), dst);
  EXPECT_STREQ(dst, "abc");
  EXPECT_EQ(lstrcpyA(nullptr, "abc"), nullptr);
  EXPECT_EQ(lstrcpyA(dst, nullptr), nullptr);
}

TEST(Notice, HookReceivesTextAndTitleAndDefaultWritesToStderr) {
  std::string seen;
  // The hook captures seen by reference, so it must be replaced before the test ends.
  NoticeHook previous = set_notice_hook(
      [&](const std::string& text, const std::string& title) { seen = title + "|" + text; });
  MessageBoxA("Connection refused.", "CSocketMaster.Connect");
  EXPECT_EQ(seen, "CSocketMaster.Connect|Connection refused.");

  set_notice_hook(nullptr);  // back to the default
  testing::internal::CaptureStderr();
  MessageBoxA("Host not found.", "CSocketMaster.GetData");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "CSocketMaster.GetData: Host not found.\n");

  // The hook handed back at the start is a callable default and not empty, although passing
  // nullptr is how the default is chosen.
  ASSERT_TRUE(static_cast<bool>(previous));
  testing::internal::CaptureStderr();
  previous("text", "title");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "title: text\n") << "the original default";
}

}  // namespace
