// StdinSource: reads a file descriptor (the tools' standard input) in chunks from inside the
// platform's message pump, with pause and resume for a sender that cannot take more yet.
// Pipes, sockets and terminals are watched for readiness directly; files and devices that
// epoll cannot watch (a redirected regular file, /dev/null) never block on read, so they are
// read through an always-ready eventfd instead. Does not own the descriptor it reads.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tools {

class StdinSource {
 public:
  using ChunkHandler = std::function<void(const std::vector<uint8_t>&)>;
  using EndHandler = std::function<void()>;

  // Nothing is read before start().
  StdinSource(int fd, ChunkHandler on_chunk, EndHandler on_end);
  ~StdinSource();
  StdinSource(const StdinSource&) = delete;
  StdinSource& operator=(const StdinSource&) = delete;

  void start();
  // While paused nothing is read; Resume continues where it stopped. Both may be called from
  // inside the chunk handler.
  void pause();
  void resume();
  // The end of input (or a read error) has been seen; the end handler has run.
  bool ended() const { return ended_; }
  // Whether input is waiting to be read right now (a regular file not read to its end, or a
  // descriptor that is readable and gives bytes). Tells a sender whose peer has gone whether
  // input was left unsent; to tell, it may read and drop one chunk, so call it only to end.
  bool input_left();

 private:
  void watch();
  void unwatch();
  void on_readable();

  int fd_;
  int ready_fd_ = -1;  // eventfd standing in for a descriptor epoll cannot watch
  bool started_ = false;
  bool paused_ = false;
  bool ended_ = false;
  bool watching_ = false;
  ChunkHandler on_chunk_;
  EndHandler on_end_;
};

}  // namespace tools
