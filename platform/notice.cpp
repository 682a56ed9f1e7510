// The modal notice and its replaceable hook.
#include "vigil/platform/notice.h"

#include <cstdio>

namespace plat {

namespace {
void default_notice(const std::string& text, const std::string& title) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
}
NoticeHook& current_hook() {
  static NoticeHook hook = default_notice;
  return hook;
}
}  // namespace

void MessageBoxA(const std::string& text, const std::string& title) {
  // A copy, so that a hook that replaces itself while it runs stays alive until it returns.
  NoticeHook hook = current_hook();
  hook(text, title);
}

NoticeHook set_notice_hook(NoticeHook hook) {
  NoticeHook previous = current_hook();
  current_hook() = hook ? std::move(hook) : NoticeHook(default_notice);
  return previous;
}

}  // namespace plat
