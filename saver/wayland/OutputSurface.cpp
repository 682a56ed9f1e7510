// The cover's Wayland objects and events, and the copy of each picture into a free buffer.
#include "OutputSurface.h"

#include <wayland-client.h>

#include <cstring>

#include "layer-shell-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace vigil::saver::wayland {

namespace {

// The compositor lets go of the last buffer once the next one is shown: two take turns.
constexpr int kMostBuffers = 2;

}  // namespace

OutputSurface::OutputSurface(const Globals& globals, std::uint32_t name, wl_output* output,
                             std::uint32_t version, Listener& listener)
    : globals_(globals), name_(name), output_(output), version_(version), listener_(listener) {
  // libwayland keeps the pointer to the table, hence static. The two null entries stand for name
  // and description, events of wl_output version 4; an event with a null handler aborts the
  // client, so the output has to be bound at version 3 or lower.
  static const wl_output_listener output_listener = {&OutputSurface::on_geometry,
                                                     &OutputSurface::on_mode,
                                                     &OutputSurface::on_done,
                                                     &OutputSurface::on_scale,
                                                     nullptr,
                                                     nullptr};
  wl_output_add_listener(output_, &output_listener, this);
  follow_layout();
}

void OutputSurface::follow_layout() {
  // Does nothing without the manager or when the xdg-output exists already, so it can be called
  // again after the constructor ran too early for the manager.
  if (globals_.xdg_outputs && !xdg_output_) {
    static const zxdg_output_v1_listener xdg_listener = {
        &OutputSurface::on_logical_position, &OutputSurface::on_logical_size,
        &OutputSurface::on_xdg_done, &OutputSurface::on_xdg_name,
        &OutputSurface::on_xdg_description};
    xdg_output_ = zxdg_output_manager_v1_get_xdg_output(globals_.xdg_outputs, output_);
    zxdg_output_v1_add_listener(xdg_output_, &xdg_listener, this);
  }
}

// The surface and the xdg-output were made from output_, so they go first. The release request
// exists only from WL_OUTPUT_RELEASE_SINCE_VERSION; for an older binding only the client's proxy
// is destroyed.
OutputSurface::~OutputSurface() {
  drop_surface();
  if (xdg_output_) zxdg_output_v1_destroy(xdg_output_);
  if (version_ >= WL_OUTPUT_RELEASE_SINCE_VERSION)
    wl_output_release(output_);
  else
    wl_output_destroy(output_);
}

void OutputSurface::make_surface() {
  if (layer_ || !globals_.compositor || !globals_.layer_shell) return;
  static const zwlr_layer_surface_v1_listener layer_listener = {&OutputSurface::on_configure,
                                                                &OutputSurface::on_closed};
  surface_ = wl_compositor_create_surface(globals_.compositor);
  layer_ = zwlr_layer_shell_v1_get_layer_surface(globals_.layer_shell, surface_, output_,
                                                 ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "vigil-saver");
  zwlr_layer_surface_v1_add_listener(layer_, &layer_listener, this);
  zwlr_layer_surface_v1_set_anchor(
      layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                  ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  // Zero leaves both dimensions to the compositor, which the protocol allows only because opposite
  // edges are anchored above.
  zwlr_layer_surface_v1_set_size(layer_, 0, 0);
  // With -1 the surface ignores the space that bars and docks reserve and stretches to the
  // output's real edges.
  zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
  // The first commit carries no buffer: the compositor answers it with the first configure.
  wl_surface_commit(surface_);
  // Holds present() and present_black() back until on_configure: attaching a buffer before the
  // first configure is a protocol error.
  configured_ = false;
  // A new wl_surface starts at buffer scale 1, whatever its predecessor had, so attach() must send
  // the scale again.
  surface_scale_ = 1;
}

// The layer role goes before its wl_surface. The null checks and resets let this run again, as it
// does when the destructor follows on_closed, and let make_surface() start anew.
void OutputSurface::drop_surface() {
  buffers_.clear();
  if (layer_) zwlr_layer_surface_v1_destroy(layer_);
  if (surface_) wl_surface_destroy(surface_);
  layer_ = nullptr;
  surface_ = nullptr;
  configured_ = false;
}

// Gives nullptr when both buffers are still busy or when none could be created; the callers then
// show nothing and return false.
ShmBuffer* OutputSurface::free_buffer() {
  const QSize size = device_size();
  // Buffers of an older size go; the compositor has copied what it showed from them.
  for (auto it = buffers_.begin(); it != buffers_.end();) {
    it = (*it)->size() != size ? buffers_.erase(it) : it + 1;
  }
  for (auto& b : buffers_) {
    if (!b->busy()) return b.get();
  }
  if (static_cast<int>(buffers_.size()) >= kMostBuffers) return nullptr;
  auto made = ShmBuffer::create(globals_.shm, size);
  if (!made) return nullptr;
  buffers_.push_back(std::move(made));
  return buffers_.back().get();
}

void OutputSurface::attach(ShmBuffer& buffer, const QRegion& damage) {
  // Scale, buffer and damage are pending state that the commit below applies together, so the
  // buffer is not shown at the old scale.
  if (surface_scale_ != scale_) {
    wl_surface_set_buffer_scale(surface_, scale_);
    surface_scale_ = scale_;
  }
  wl_surface_attach(surface_, buffer.buffer(), 0, 0);
  for (const QRect& r : damage) {
    if (globals_.compositor_version >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
      wl_surface_damage_buffer(surface_, r.x(), r.y(), r.width(), r.height());
    } else {
      // Surface coordinates: the rectangle's logical cover, rounded outwards.
      const int s = scale_;
      const int left = r.left() / s, top = r.top() / s;
      // With s = 2, a rectangle over pixels 3 to 6 gives left = 1 and width (6 + 2) / 2 - 1 = 3:
      // logical pixels 1 to 3, which cover pixels 2 to 7.
      wl_surface_damage(surface_, left, top, (r.right() + s) / s - left,
                        (r.bottom() + s) / s - top);
    }
  }
  wl_surface_commit(surface_);
  // From here free_buffer() passes this buffer over while it is busy, so its pixels aren't
  // rewritten while the compositor may read them.
  buffer.set_busy();
}

bool OutputSurface::present(const QImage& picture, const QRegion& damage) {
  // A picture painted before a change of scale or size no longer matches and is refused; this
  // return does not add its damage to the buffers.
  if (!configured_ || picture.size() != device_size()) return false;
  ShmBuffer* chosen = free_buffer();
  // Comes before the null check so that damage is kept when no buffer is free, and after
  // free_buffer() so that a new buffer is included. With two buffers taking turns, one that missed
  // damage d1 holds d1 and d2 at its next turn and catches up on both.
  for (auto& b : buffers_) b->stale() += damage;
  if (!chosen) return false;
  for (const QRect& r : chosen->stale()) {
    const auto bytes = static_cast<std::size_t>(r.width()) * 4;
    for (int y = r.top(); y <= r.bottom(); ++y) {
      std::memcpy(chosen->image().scanLine(y) + static_cast<std::size_t>(r.left()) * 4,
                  picture.constScanLine(y) + static_cast<std::size_t>(r.left()) * 4, bytes);
    }
  }
  chosen->stale() = QRegion();
  attach(*chosen, damage);
  return true;
}

bool OutputSurface::present_black() {
  if (!configured_) return false;
  ShmBuffer* chosen = free_buffer();
  if (!chosen) return false;
  // Opaque black: the top byte is alpha.
  chosen->image().fill(0xff000000u);
  const QRegion all(QRect(QPoint(0, 0), device_size()));
  // The other buffers hold something else now: all of each is out of date.
  for (auto& b : buffers_) b->stale() = all;
  // This buffer now counts as up to date although it holds black, so the next picture shown
  // through it must come with damage for the whole output.
  chosen->stale() = QRegion();
  attach(*chosen, all);
  return true;
}

void OutputSurface::on_geometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t,
                                std::int32_t, std::int32_t, const char*, const char*,
                                std::int32_t) {}
void OutputSurface::on_mode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t,
                            std::int32_t) {}

void OutputSurface::on_scale(void* data, wl_output*, std::int32_t factor) {
  // Kept apart until on_done, so that scale_ changes with the rest of the description. It is never
  // below 1, as attach() divides by it.
  static_cast<OutputSurface*>(data)->pending_scale_ = factor > 0 ? factor : 1;
}

void OutputSurface::on_done(void* data, wl_output*) {
  auto* self = static_cast<OutputSurface*>(data);
  // device_size() follows at once: pictures of the old size are refused from now on, and
  // free_buffer() drops the old buffers at its next call.
  self->scale_ = self->pending_scale_;
  self->listener_.described(*self);
}

void OutputSurface::on_logical_position(void* data, zxdg_output_v1*, std::int32_t x,
                                        std::int32_t y) {
  auto* self = static_cast<OutputSurface*>(data);
  // Stored at once, without a pending copy; on_xdg_done reports nothing, so the listener is told
  // by the next wl_output.done.
  self->positioned_ = true;
  self->x_ = x;
  self->y_ = y;
}

void OutputSurface::on_logical_size(void* data, zxdg_output_v1*, std::int32_t w, std::int32_t h) {
  static_cast<OutputSurface*>(data)->xdg_size_ = QSize(w, h);
}

void OutputSurface::on_xdg_done(void*, zxdg_output_v1*) {}

void OutputSurface::on_xdg_name(void* data, zxdg_output_v1*, const char* name) {
  static_cast<OutputSurface*>(data)->label_ = QString::fromUtf8(name);
}

void OutputSurface::on_xdg_description(void*, zxdg_output_v1*, const char*) {}

void OutputSurface::on_configure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                                 std::uint32_t width, std::uint32_t height) {
  auto* self = static_cast<OutputSurface*>(data);
  // The acknowledgement has to precede the commit that answers this configure, and the listener
  // may commit a picture from configured() below.
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  QSize size(static_cast<int>(width), static_cast<int>(height));
  // Anchored to every edge, the size is the output's; a compositor that leaves it to us gets
  // the output's logical size from xdg-output.
  if (size.isEmpty()) size = self->xdg_size_;
  // If xdg-output has given no size either, one pixel keeps logical_ from being empty, so that a
  // buffer can still be made; a later configure with a real size counts as a resize.
  if (size.isEmpty()) size = QSize(1, 1);
  const bool first = !self->configured_;
  const bool resized = size != self->logical_;
  self->logical_ = size;
  self->configured_ = true;
  if (first || resized) {
    self->listener_.configured(*self);
  } else if (self->surface_) {
    // The same size again: the last picture stands; the acknowledgement needs a commit.
    wl_surface_commit(self->surface_);
  }
}

void OutputSurface::on_closed(void* data, zwlr_layer_surface_v1*) {
  auto* self = static_cast<OutputSurface*>(data);
  // Dropped before the listener hears of it, so has_surface() is already false in closed() and a
  // new surface can be made from there.
  self->drop_surface();
  self->listener_.closed(*self);
}

}  // namespace vigil::saver::wayland
