// The buffer's memory (an anonymous memfd, mapped shared with the compositor) and its release.
#include "ShmBuffer.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace vigil::saver::wayland {

std::unique_ptr<ShmBuffer> ShmBuffer::create(wl_shm* shm, QSize size) {
  if (size.isEmpty()) return nullptr;
  static const wl_buffer_listener listener = {&ShmBuffer::on_release};
  const int stride = size.width() * 4;
  const std::size_t bytes =
      static_cast<std::size_t>(stride) * static_cast<std::size_t>(size.height());
  const int fd = memfd_create("vigil-saver", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    close(fd);
    return nullptr;
  }
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  std::unique_ptr<ShmBuffer> b(new ShmBuffer);
  b->memory_ = memory;
  b->bytes_ = bytes;
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(bytes));
  b->buffer_ = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), stride,
                                         WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_buffer_add_listener(b->buffer_, &listener, b.get());
  // XRGB8888 in memory order is Qt's RGB32 on a little-endian machine (and wl_shm's formats
  // are little-endian by definition).
  b->image_ = QImage(static_cast<uchar*>(memory), size.width(), size.height(), stride,
                     QImage::Format_RGB32);
  b->stale_ = QRegion(QRect(QPoint(0, 0), size));
  return b;
}

ShmBuffer::~ShmBuffer() {
  if (buffer_) wl_buffer_destroy(buffer_);
  image_ = QImage();
  if (memory_) munmap(memory_, bytes_);
}

void ShmBuffer::on_release(void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy_ = false; }

}  // namespace vigil::saver::wayland
