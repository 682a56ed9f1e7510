// The modal notice (a message box with a text, a title and one OK button), through a
// replaceable hook so that a GUI can show a real dialog and tests can capture it.
#pragma once

#include <functional>
#include <string>

namespace plat {

using NoticeHook = std::function<void(const std::string& text, const std::string& title)>;

// Shows the notice through the current hook and returns when it has been dismissed.
void MessageBoxA(const std::string& text, const std::string& title);

// Installs a hook and returns the previous one. An empty hook restores the default, which
// writes "title: text\n" to stderr.
NoticeHook set_notice_hook(NoticeHook hook);

}  // namespace plat
