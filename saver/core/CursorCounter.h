// The pointer's display counter, kept the way the platform's ShowCursor keeps it: each call
// with true adds one, each call with false takes one away, and the pointer is hidden while
// the counter is below 0. It starts at 0 (shown).
#pragma once

namespace vigil::saver {

class CursorCounter {
 public:
  // Returns the new value of the counter.
  int ShowCursor(bool show) { return show ? ++count_ : --count_; }
  int count() const { return count_; }
  bool hidden() const { return count_ < 0; }

 private:
  int count_ = 0;
};

}  // namespace vigil::saver
