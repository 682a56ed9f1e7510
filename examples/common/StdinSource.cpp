// StdinSource: chunked reading of standard input inside the message pump.
#include "vigil/examples/common/StdinSource.h"

#include <cerrno>

#include "vigil/platform/posix.h"
#include "vigil/platform/pump.h"

namespace tools {

namespace {

constexpr size_t kChunk = 65536;

// epoll refuses regular files and some devices with EPERM: try it on a scratch epoll set.
bool can_poll(int fd) {
  int ep = epoll_create1(EPOLL_CLOEXEC);
  if (ep < 0) return false;
  epoll_event ev{};
  ev.events = EPOLLIN;
  bool ok = epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev) == 0;
  close(ep);
  return ok;
}

}  // namespace

StdinSource::StdinSource(int fd, ChunkHandler on_chunk, EndHandler on_end)
    : fd_(fd), on_chunk_(std::move(on_chunk)), on_end_(std::move(on_end)) {
  if (!can_poll(fd_)) {
    // A counter that is never read stays readable: the pump calls us on every round.
    ready_fd_ = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
  }
}

StdinSource::~StdinSource() {
  unwatch();
  if (ready_fd_ >= 0) close(ready_fd_);
}

void StdinSource::start() {
  started_ = true;
  if (!paused_) watch();
}

void StdinSource::pause() {
  paused_ = true;
  unwatch();
}

void StdinSource::resume() {
  paused_ = false;
  if (started_) watch();
}

void StdinSource::watch() {
  if (watching_ || ended_) return;
  watching_ = true;
  plat::watch_fd(ready_fd_ >= 0 ? ready_fd_ : fd_, [this] { on_readable(); });
}

void StdinSource::unwatch() {
  if (!watching_) return;
  watching_ = false;
  plat::unwatch_fd(ready_fd_ >= 0 ? ready_fd_ : fd_);
}

void StdinSource::on_readable() {
  if (paused_ || ended_) return;
  std::vector<uint8_t> buf(kChunk);
  ssize_t n = read(fd_, buf.data(), buf.size());
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    ended_ = true;
    unwatch();
    on_end_();
    return;
  }
  buf.resize(static_cast<size_t>(n));
  on_chunk_(buf);
}

bool StdinSource::input_left() {
  if (ended_) return false;
  struct stat st {};
  if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t at = lseek(fd_, 0, SEEK_CUR);
    return at >= 0 && at < st.st_size;
  }
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | POLLHUP)) == 0) return false;
  uint8_t probe[kChunk];
  ssize_t n;
  do {
    n = read(fd_, probe, sizeof probe);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) ended_ = true;
  return n > 0;
}

}  // namespace tools
