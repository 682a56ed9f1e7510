// The Wayland run: globals, covers, the panel's picture and its damage, input, the end.
#include "WaylandSaver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPainter>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "layer-shell-client-protocol.h"
#include "vigil/saver/core/Step.h"
#include "vigil/saver/ui/SignalBridge.h"
#include "vigil/saver/ui/TwipsLabel.h"
#include "vigil/saver/wayland/Damage.h"
#include "vigil/saver/wayland/PointerTwips.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace vigil::saver::wayland {

namespace {

template <class T>
T* bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface,
        std::uint32_t offered, std::uint32_t wanted) {
  return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

}  // namespace

WaylandSaver::WaylandSaver(wl_display* display, const char* program)
    : program_(program), display_(display) {
  connect(&stage_, &HackView::changed, this, &WaylandSaver::repaint_changes);
}

WaylandSaver::~WaylandSaver() {
  seats_.clear();
  outputs_.clear();
  if (globals_.xdg_outputs) zxdg_output_manager_v1_destroy(globals_.xdg_outputs);
  if (globals_.layer_shell) {
    if (layer_shell_version_ >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION)
      zwlr_layer_shell_v1_destroy(globals_.layer_shell);
    else
      wl_proxy_destroy(reinterpret_cast<wl_proxy*>(globals_.layer_shell));
  }
  if (globals_.shm) wl_shm_destroy(globals_.shm);
  if (globals_.compositor) wl_compositor_destroy(globals_.compositor);
  if (registry_) wl_registry_destroy(registry_);
  wl_display_flush(display_);
  wl_display_disconnect(display_);
}

void WaylandSaver::end_on_signals(std::initializer_list<int> signal_numbers) {
  auto* bridge = new SignalBridge(signal_numbers, this);
  connect(bridge, &SignalBridge::arrived, this, [this](int) { end(0); });
}

bool WaylandSaver::start() {
  static const wl_registry_listener listener = {&WaylandSaver::on_global,
                                                &WaylandSaver::on_global_remove};
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &listener, this);
  // The globals; then each output's description (scale, xdg-output position) and the first
  // configure of every cover.
  if (wl_display_roundtrip(display_) < 0) {
    lost();
    return false;
  }
  const char* missing = !globals_.compositor    ? "wl_compositor"
                        : !globals_.shm         ? "wl_shm"
                        : !globals_.layer_shell ? "zwlr_layer_shell_v1"
                                                : nullptr;
  if (missing) {
    std::fprintf(stderr, "%s: the Wayland compositor offers no %s\n", program_, missing);
    return false;
  }
  started_ = true;
  for (auto& [name, output] : outputs_) {
    output->follow_layout();
    output->make_surface();
  }
  for (int i = 0; i < 2; ++i) {
    if (wl_display_roundtrip(display_) < 0) {
      lost();
      return false;
    }
  }
  // Every output first listed is described and covered by now: the panel's first place is
  // chosen among all of them.
  placing_ = true;
  place_panel();
  for (auto& [name, output] : outputs_) {
    if (output->configured() && !(has_panel_output_ && name == panel_name_))
      output->present_black();
  }

  notifier_ = new QSocketNotifier(wl_display_get_fd(display_), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &WaylandSaver::read_events);
  // Whatever was queued or asked for while Qt ran goes out before the loop sleeps.
  connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
          &WaylandSaver::flush);
  flush();
  return true;
}

void WaylandSaver::on_global(void* data, wl_registry* registry, std::uint32_t name,
                             const char* interface, std::uint32_t version) {
  auto* self = static_cast<WaylandSaver*>(data);
  if (self->ending_) return;
  const std::string_view is(interface);
  if (is == wl_compositor_interface.name && !self->globals_.compositor) {
    self->globals_.compositor_version = std::min<std::uint32_t>(version, 4);
    self->globals_.compositor =
        bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
  } else if (is == wl_shm_interface.name && !self->globals_.shm) {
    self->globals_.shm = bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
  } else if (is == zwlr_layer_shell_v1_interface.name && !self->globals_.layer_shell) {
    self->layer_shell_version_ = std::min<std::uint32_t>(version, 3);
    self->globals_.layer_shell =
        bind<zwlr_layer_shell_v1>(registry, name, &zwlr_layer_shell_v1_interface, version, 3);
  } else if (is == zxdg_output_manager_v1_interface.name && !self->globals_.xdg_outputs) {
    self->globals_.xdg_outputs =
        bind<zxdg_output_manager_v1>(registry, name, &zxdg_output_manager_v1_interface, version, 2);
  } else if (is == wl_output_interface.name) {
    self->add_output(name, version);
  } else if (is == wl_seat_interface.name) {
    auto* seat = bind<wl_seat>(registry, name, &wl_seat_interface, version, 5);
    SeatInput::Handlers handlers{[self] { self->end(0); },
                                 [self](wl_fixed_t x, wl_fixed_t y) { self->moved(x, y); }};
    self->seats_[name] = std::make_unique<SeatInput>(name, seat, std::move(handlers));
  }
}

void WaylandSaver::on_global_remove(void* data, wl_registry*, std::uint32_t name) {
  auto* self = static_cast<WaylandSaver*>(data);
  if (self->outputs_.count(name)) self->remove_output(name);
  self->seats_.erase(name);
}

void WaylandSaver::add_output(std::uint32_t name, std::uint32_t version) {
  const std::uint32_t bound = std::min<std::uint32_t>(version, 3);
  auto* output =
      static_cast<wl_output*>(wl_registry_bind(registry_, name, &wl_output_interface, bound));
  // The xdg-output manager may come after the outputs in the first listing: the covers made
  // then get their xdg-output once start() has seen every global.
  auto cover = std::make_unique<OutputSurface>(globals_, name, output, bound, *this);
  roster_.announce(name);
  if (started_) cover->make_surface();
  outputs_[name] = std::move(cover);
}

void WaylandSaver::remove_output(std::uint32_t name) {
  roster_.remove(name);
  outputs_.erase(name);
  if (has_panel_output_ && panel_name_ == name) has_panel_output_ = false;
  place_panel();
}

void WaylandSaver::configured(OutputSurface& output) {
  if (ending_) return;
  roster_.set_covered(output.name(), true);
  // The first covers are shown once the panel's place is chosen (start).
  if (!placing_) return;
  if (has_panel_output_ && panel_name_ == output.name()) {
    paint_panel_output();
  } else {
    output.present_black();
    place_panel();
  }
}

void WaylandSaver::closed(OutputSurface& output) {
  roster_.set_covered(output.name(), false);
  if (has_panel_output_ && panel_name_ == output.name()) has_panel_output_ = false;
  place_panel();
}

void WaylandSaver::described(OutputSurface& output) {
  if (ending_) return;
  if (output.positioned()) roster_.set_position(output.name(), output.x(), output.y());
  if (!started_) return;
  if (!output.has_surface()) {
    // An output whose cover the compositor closed, described anew (enabled again).
    output.make_surface();
    return;
  }
  if (!output.configured()) return;
  // A new scale: the pictures at the new size.
  if (has_panel_output_ && panel_name_ == output.name()) {
    if (picture_.size() != output.device_size()) paint_panel_output();
  } else {
    output.present_black();
  }
}

OutputSurface* WaylandSaver::panel_output() const {
  if (!has_panel_output_) return nullptr;
  auto it = outputs_.find(panel_name_);
  return it == outputs_.end() ? nullptr : it->second.get();
}

void WaylandSaver::place_panel() {
  if (!placing_ || ending_) return;
  roster_.settle();
  const std::optional<std::uint32_t> holder = roster_.panel();
  if (holder && has_panel_output_ && *holder == panel_name_) return;
  if (OutputSurface* former = panel_output()) former->present_black();
  has_panel_output_ = holder.has_value();
  panel_name_ = holder.value_or(0);
  picture_ = QImage();
  if (has_panel_output_) paint_panel_output();
}

void WaylandSaver::paint_panel_output() {
  OutputSurface* output = panel_output();
  if (!output || !output->configured() || painting_) return;
  // The stage's own changed() while it is fitted, started or rendered is this paint's.
  painting_ = true;
  // The stage takes the output's logical size; the panel is centred in it.
  stage_.fit(output->logical_size());
  if (!stage_running_) {
    stage_running_ = true;
    stage_.start();  // emits changed(): the first picture comes from repaint_changes
  }
  picture_ = QImage(output->device_size(), QImage::Format_RGB32);
  picture_.setDevicePixelRatio(output->scale());
  picture_.fill(0xff000000u);
  stage_.render(&picture_, QPoint(), QRegion(),
                QWidget::DrawWindowBackground | QWidget::DrawChildren);
  last_panel_ = stage_.panel()->geometry();
  painting_ = false;
  output->present(picture_, QRegion(picture_.rect()));
}

void WaylandSaver::render_stage(QImage& target, const QRegion& region, int scale) {
  // Scaled by the painter rather than by the image's device pixel ratio: the text and the
  // lines are drawn at the output's resolution, and every child lands where it is. The
  // region's top left goes to the target's.
  QPainter painter(&target);
  painter.scale(scale, scale);
  stage_.render(&painter, QPoint(), region, QWidget::DrawWindowBackground | QWidget::DrawChildren);
}

std::vector<WaylandSaver::LabelState> WaylandSaver::label_states() const {
  std::vector<LabelState> states;
  for (const TwipsLabel* label : stage_.panel()->labels())
    states.push_back({label->text(), QRect(label->mapTo(&stage_, QPoint(0, 0)), label->size())});
  return states;
}

QRegion WaylandSaver::changed_labels(const std::vector<LabelState>& now) const {
  QRegion changed;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (i < last_labels_.size() && now[i].text == last_labels_[i].text &&
        now[i].place == last_labels_[i].place)
      continue;
    changed += now[i].place;
    if (i < last_labels_.size()) changed += last_labels_[i].place;
  }
  return changed;
}

void WaylandSaver::repaint_changes() {
  OutputSurface* output = panel_output();
  if (ending_ || painting_ || !output || !output->configured()) return;
  if (picture_.size() != output->device_size()) {
    paint_panel_output();
    return;
  }
  const int s = output->scale();
  const QRect now = stage_.panel()->geometry();
  std::vector<LabelState> labels = label_states();
  // A drift: the panel's old and new place. A tick or a reply: the old and new places of the
  // labels whose text or place changed (a label's size follows its text); the banner, the
  // frame, the other labels and the black stay as they are.
  QRegion region = now != last_panel_ ? QRegion(last_panel_.united(now)) : changed_labels(labels);
  region &= QRect(QPoint(0, 0), output->logical_size());
  last_panel_ = now;
  last_labels_ = std::move(labels);
  if (region.isEmpty()) return;
  const QRect area = region.boundingRect();
  const QPoint at = area.topLeft() * s;
  // What the region leaves out is the picture as it stands.
  QImage patch = picture_.copy(QRect(at, area.size() * s));
  painting_ = true;
  render_stage(patch, region, s);
  painting_ = false;
  QRegion damage;
  for (const QRect& band : changed_bands(picture_, patch, at)) {
    copy_patch(picture_, patch, at, band);
    damage += band;
  }
  if (!damage.isEmpty()) output->present(picture_, damage);
}

void WaylandSaver::moved(wl_fixed_t x, wl_fixed_t y) {
  const TwipsScale scale = stage_.panel()->scale();
  if (pointer_.move(fixed_to_twips(x, scale), fixed_to_twips(y, scale))) end(0);
}

void WaylandSaver::end(int status) {
  if (ending_) return;
  ending_ = true;
  if (stage_running_) stage_.stop();
  // The covers go at once; the compositor shows the session again.
  for (auto& [name, output] : outputs_) output->drop_surface();
  wl_display_flush(display_);
  finish(status);
}

void WaylandSaver::finish(int status) {
  // At once, as the X11 saver ends: nothing of Qt's or the connection's teardown can hang or
  // speak after the last line.
  std::fflush(nullptr);
  std::_Exit(status);
}

void WaylandSaver::lost() {
  if (ending_) return;
  const int error = wl_display_get_error(display_);
  std::uint32_t code = 0;
  const wl_interface* interface = nullptr;
  if (error == EPROTO) code = wl_display_get_protocol_error(display_, &interface, nullptr);
  if (interface) {
    std::fprintf(stderr,
                 "%s: the Wayland compositor ended the connection (protocol error %u on %s)\n",
                 program_, code, interface->name);
  } else {
    std::fprintf(stderr, "%s: lost the connection to the Wayland compositor (%s)\n", program_,
                 std::strerror(error ? error : EPIPE));
  }
  ending_ = true;
  if (stage_running_) stage_.stop();
  finish(1);
}

void WaylandSaver::read_events() {
  if (ending_) return;
  if (wl_display_dispatch(display_) < 0) lost();
}

void WaylandSaver::flush() {
  if (ending_) return;
  if (wl_display_dispatch_pending(display_) < 0) {
    lost();
    return;
  }
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) lost();
}

}  // namespace vigil::saver::wayland
