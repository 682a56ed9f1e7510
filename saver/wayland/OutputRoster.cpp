// The roster's bookkeeping and the panel's rule.
#include "OutputRoster.h"

#include <algorithm>

namespace vigil::saver::wayland {

const OutputRoster::Output* OutputRoster::find(std::uint32_t name) const {
  auto it = std::find_if(outputs_.begin(), outputs_.end(),
                         [name](const Output& o) { return o.name == name; });
  return it == outputs_.end() ? nullptr : &*it;
}

// The pointer leads into outputs_, so it is good only until the next announce() or remove().
OutputRoster::Output* OutputRoster::find(std::uint32_t name) {
  return const_cast<Output*>(static_cast<const OutputRoster*>(this)->find(name));
}

void OutputRoster::announce(std::uint32_t name) {
  // A name announced again keeps its entry, with its position, cover and place in the order.
  if (!find(name)) outputs_.push_back(Output{name});
}

void OutputRoster::set_position(std::uint32_t name, int x, int y) {
  if (Output* o = find(name)) {
    o->positioned = true;
    o->x = x;
    o->y = y;
  }
}

void OutputRoster::set_covered(std::uint32_t name, bool covered) {
  if (Output* o = find(name)) o->covered = covered;
}

bool OutputRoster::covered(std::uint32_t name) const {
  const Output* o = find(name);
  return o != nullptr && o->covered;
}

// Leaves panel_ alone: panel() still gives a removed name until settle() finds it no longer
// covered and chooses again.
void OutputRoster::remove(std::uint32_t name) {
  outputs_.erase(std::remove_if(outputs_.begin(), outputs_.end(),
                                [name](const Output& o) { return o.name == name; }),
                 outputs_.end());
}

bool OutputRoster::settle() {
  // The holder stays even when an output at the origin is covered later, so the panel does not
  // jump.
  if (panel_ && covered(*panel_)) return false;
  std::optional<std::uint32_t> next;
  for (const Output& o : outputs_) {
    if (!o.covered) continue;
    // With 7 at (1920, 0) and 9 at (0, 0), both covered, next is first 7 and then 9; without
    // positions it stays 7.
    if (o.positioned && o.x == 0 && o.y == 0) {
      next = o.name;
      break;
    }
    if (!next) next = o.name;
  }
  // An uncovered holder can't be chosen above, so this is false only when there was no panel
  // output and there still is none.
  const bool changed = next != panel_;
  panel_ = next;
  return changed;
}

}  // namespace vigil::saver::wayland
