// Capturing the component's notices (see notice_capture.h).
#include "vigil/tests/support/notice_capture.h"

namespace vigil::test_support {

NoticeCapture::NoticeCapture() {
  previous_ = plat::set_notice_hook([this](const std::string& text, const std::string& title) {
    shown.push_back({text, title});
  });
}

NoticeCapture::~NoticeCapture() { plat::set_notice_hook(previous_); }

}  // namespace vigil::test_support
