// OutputRoster: which outputs of a Wayland session the saver knows, which of them its overlay
// covers now, and which one holds the panel. It is the rule alone (no Wayland calls), keyed by
// the wl_output global's registry name: outputs are announced in the compositor's order, may
// get a layout position from xdg-output, are covered once their surface is configured, stop
// being covered when the compositor closes that surface (an output disabled) and leave the
// roster when their global is removed (an output unplugged).
//
// The panel's output: the one it holds stays while it is covered; otherwise the covered output
// at the layout's origin (0, 0) where xdg-output says so, else the first announced covered one,
// else none.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vigil::saver::wayland {

class OutputRoster {
 public:
  void announce(std::uint32_t name);
  void set_position(std::uint32_t name, int x, int y);
  void set_covered(std::uint32_t name, bool covered);
  void remove(std::uint32_t name);

  bool known(std::uint32_t name) const { return find(name) != nullptr; }
  bool covered(std::uint32_t name) const;

  // Applies the panel's rule to the roster as it is now; true when the panel's output changed
  // (to another output or to none).
  bool settle();
  std::optional<std::uint32_t> panel() const { return panel_; }

 private:
  struct Output {
    std::uint32_t name = 0;
    bool positioned = false;
    int x = 0, y = 0;
    bool covered = false;
  };
  const Output* find(std::uint32_t name) const;
  Output* find(std::uint32_t name);

  std::vector<Output> outputs_;  // in the order announced
  std::optional<std::uint32_t> panel_;
};

}  // namespace vigil::saver::wayland
