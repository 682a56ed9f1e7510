// NoticeCapture: takes the modal notices the component shows while it lives (through the
// platform's notice hook) and keeps them, so no dialog is shown; the hook it replaced is put
// back when it ends.
#pragma once

#include <string>
#include <vector>

#include "vigil/platform/notice.h"

namespace vigil::test_support {

struct Notice {
  std::string text;
  std::string title;
};

class NoticeCapture {
 public:
  NoticeCapture();
  ~NoticeCapture();
  NoticeCapture(const NoticeCapture&) = delete;
  NoticeCapture& operator=(const NoticeCapture&) = delete;

  std::vector<Notice> shown;  // in the order they were shown

 private:
  plat::NoticeHook previous_;
};

}  // namespace vigil::test_support
