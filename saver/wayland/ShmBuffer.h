// ShmBuffer: one wl_shm buffer (XRGB8888) of a fixed size in device pixels, its memory (a
// memfd, mapped), a QImage over that memory, and whether the compositor still holds it (from
// attach until its release event). What changed since it was last filled is kept with it, so
// that a buffer coming back from the compositor is brought up to date with the changed parts
// only. It owns the wl_buffer and the mapping.
#pragma once

#include <QImage>
#include <QRegion>
#include <QSize>

#include <memory>

struct wl_buffer;
struct wl_shm;

namespace vigil::saver::wayland {

class ShmBuffer {
 public:
  // nullptr when the memory or the buffer cannot be made.
  static std::unique_ptr<ShmBuffer> create(wl_shm* shm, QSize size);
  ~ShmBuffer();
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;

  wl_buffer* buffer() const { return buffer_; }
  QImage& image() { return image_; }
  QSize size() const { return image_.size(); }

  bool busy() const { return busy_; }
  void set_busy() { busy_ = true; }

  // The parts that changed since the buffer was last filled; all of it when new.
  QRegion& stale() { return stale_; }

 private:
  ShmBuffer() = default;
  static void on_release(void* data, wl_buffer* buffer);

  wl_buffer* buffer_ = nullptr;
  void* memory_ = nullptr;
  std::size_t bytes_ = 0;
  QImage image_;
  bool busy_ = false;
  QRegion stale_;
};

}  // namespace vigil::saver::wayland
