// OutputSurface: the saver's cover of one wl_output. It owns the bound wl_output (and its
// xdg-output, where the compositor offers that), the wl_surface with its overlay-layer role
// (anchored to all four edges, exclusive zone -1, exclusive keyboard), the size the compositor
// configured, the output's scale and the shm buffers that carry the pictures. It shows what it
// is given (a picture of the output's size at its scale, with the parts that changed) or plain
// black; what to show is the saver's business, told through the Listener.
#pragma once

#include <QImage>
#include <QRegion>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "vigil/saver/wayland/ShmBuffer.h"

struct wl_compositor;
struct wl_output;
struct wl_shm;
struct wl_surface;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace vigil::saver::wayland {

class OutputSurface {
 public:
  // The compositor's globals that every cover uses; not owned.
  struct Globals {
    wl_compositor* compositor = nullptr;
    std::uint32_t compositor_version = 0;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layer_shell = nullptr;
    zxdg_output_manager_v1* xdg_outputs = nullptr;
  };

  class Listener {
   public:
    virtual ~Listener() = default;
    // The surface got its (first or a new) size: show something on it now.
    virtual void configured(OutputSurface& output) = 0;
    // The compositor took the surface away (the output was disabled, say).
    virtual void closed(OutputSurface& output) = 0;
    // The output's description is complete or changed (wl_output.done): scale, position.
    virtual void described(OutputSurface& output) = 0;
  };

  // Takes ownership of the bound `output` (registry name `name`, bound at `version`). The
  // globals are read at each use: the saver binds them as the compositor lists them.
  OutputSurface(const Globals& globals, std::uint32_t name, wl_output* output,
                std::uint32_t version, Listener& listener);
  ~OutputSurface();
  OutputSurface(const OutputSurface&) = delete;
  OutputSurface& operator=(const OutputSurface&) = delete;

  std::uint32_t name() const { return name_; }
  // The compositor's name for the output (xdg-output), or empty.
  const QString& label() const { return label_; }
  int scale() const { return scale_; }
  bool positioned() const { return positioned_; }
  int x() const { return x_; }
  int y() const { return y_; }

  // Asks xdg-output for the output's place in the layout, once the manager is bound.
  void follow_layout();

  // The overlay: made at most once at a time; gone again after closed() or drop_surface().
  void make_surface();
  void drop_surface();
  bool has_surface() const { return layer_ != nullptr; }
  bool configured() const { return configured_; }
  // Logical pixels, as configured; and the buffers' size at the output's scale.
  QSize logical_size() const { return logical_; }
  QSize device_size() const { return logical_ * scale_; }

  // Shows `picture` (device_size(), 32 bits): the parts in `damage` (its pixels) changed since
  // the last picture shown. False when no buffer was free or could be made; the damage is kept
  // for the next call.
  bool present(const QImage& picture, const QRegion& damage);
  // Shows the output all black.
  bool present_black();

 private:
  static void on_geometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                          std::int32_t, const char*, const char*, std::int32_t);
  static void on_mode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t);
  static void on_done(void* data, wl_output*);
  static void on_scale(void* data, wl_output*, std::int32_t factor);
  static void on_logical_position(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y);
  static void on_logical_size(void* data, zxdg_output_v1*, std::int32_t w, std::int32_t h);
  static void on_xdg_done(void*, zxdg_output_v1*);
  static void on_xdg_name(void* data, zxdg_output_v1*, const char* name);
  static void on_xdg_description(void*, zxdg_output_v1*, const char*);
  static void on_configure(void* data, zwlr_layer_surface_v1*, std::uint32_t serial,
                           std::uint32_t width, std::uint32_t height);
  static void on_closed(void* data, zwlr_layer_surface_v1*);

  // A free buffer of device_size() (made when none is free; at most two), or nullptr.
  ShmBuffer* free_buffer();
  void attach(ShmBuffer& buffer, const QRegion& damage);

  const Globals& globals_;
  std::uint32_t name_;
  wl_output* output_;
  std::uint32_t version_;
  Listener& listener_;
  zxdg_output_v1* xdg_output_ = nullptr;
  wl_surface* surface_ = nullptr;
  zwlr_layer_surface_v1* layer_ = nullptr;
  bool configured_ = false;
  QSize logical_;
  QSize xdg_size_;
  int scale_ = 1, pending_scale_ = 1, surface_scale_ = 1;
  bool positioned_ = false;
  int x_ = 0, y_ = 0;
  QString label_;
  std::vector<std::unique_ptr<ShmBuffer>> buffers_;
};

}  // namespace vigil::saver::wayland
