// The pointer counter's steps, for its rule (CursorCounter) and for the window that follows
// it: each ShowCursor call in turn, the count it returns, and whether the pointer is hidden then.
#pragma once

namespace vigil::saver::test {

struct CursorStep {
  bool show;
  int count;
  bool hidden;
};

inline constexpr CursorStep kCursorSteps[] = {{false, -1, true}, {false, -2, true},
                                              {true, -1, true},  {true, 0, false},
                                              {true, 1, false},  {false, 0, false}};

}  // namespace vigil::saver::test
