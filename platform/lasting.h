// Lasting<T>: a process-wide object made on first use and never destroyed, whose common case,
// once made, is one load (the making is out of line). For state that the hottest paths reach
// at every call and that may still be reached while the process exits.
#pragma once

namespace plat::detail {

template <class T>
class Lasting {
 public:
  T& get() { return made_ != nullptr ? *made_ : make(); }
  // The object, or null while it has not been made.
  T* made() const { return made_; }

 private:
  [[gnu::noinline]] T& make() {
    static T* const made = new T;
    made_ = made;
    return *made;
  }
  T* made_ = nullptr;
};

}  // namespace plat::detail
