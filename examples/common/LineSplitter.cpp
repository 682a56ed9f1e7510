// LineSplitter: lines out of a stream that arrives in pieces.
#include "vigil/examples/common/LineSplitter.h"

#include <cstring>

namespace tools {

void LineSplitter::feed(const uint8_t* data, std::size_t size, const LineHandler& on_line) {
  const uint8_t* const end = data + size;
  while (data != end) {
    const void* found = std::memchr(data, '\n', static_cast<std::size_t>(end - data));
    if (found == nullptr) break;
    const uint8_t* const nl = static_cast<const uint8_t*>(found);
    pending_.insert(pending_.end(), data, nl);
    data = nl + 1;
    // The "\r" may have come in an earlier piece than its "\n": it is in pending_ by now.
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    std::vector<uint8_t> line;
    line.swap(pending_);
    on_line(line);
  }
  pending_.insert(pending_.end(), data, end);
}

bool LineSplitter::finish(std::vector<uint8_t>& last) {
  last.clear();
  last.swap(pending_);
  return !last.empty();
}

}  // namespace tools
