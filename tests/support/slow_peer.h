// SlowPeer: a stream client object of the component connected to a plain kernel socket on
// 127.0.0.1 that has a small receive buffer and reads only when told, so that the client's
// sends meet a full kernel buffer. Owns the client object, its recording sink and both kernel
// sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vigil/socket/CSocketMaster.h"
#include "vigil/tests/support/recording_sink.h"

namespace vigil::test_support {

struct SlowPeer {
  SlowPeer();  // connected when it returns, unless `fd` is -1
  ~SlowPeer();
  SlowPeer(const SlowPeer&) = delete;
  SlowPeer& operator=(const SlowPeer&) = delete;

  // Reads what waits now, without blocking, and notes the end of the stream; gives the count.
  std::size_t read_some(std::vector<uint8_t>& into);
  // Pumps and reads until the end of the stream (false when it does not come in the guard of
  // 400 rounds of 20 ms).
  bool read_to_end(std::vector<uint8_t>& into);

  RecordingSink events;
  std::shared_ptr<CSocketMaster> client = CSocketMaster::Create(&events);
  int fd = -1;         // the accepted kernel end; a test may close it (and set -1)
  bool ended = false;  // the end of the stream was read

 private:
  int listen_fd_ = -1;
};

}  // namespace vigil::test_support
