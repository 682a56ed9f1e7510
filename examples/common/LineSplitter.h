// LineSplitter: cuts a byte stream that arrives in pieces of any size into lines, as sockcat's
// datagram mode sends them: a line ends at "\n", and one "\r" right before it goes with the
// line end ("\r\n" input), wherever the pieces were cut. What follows the last "\n" waits for
// the next piece, and is given out by finish at the end of input. Owns the unfinished line;
// each byte is looked at once, however long a line grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tools {

class LineSplitter {
 public:
  using LineHandler = std::function<void(const std::vector<uint8_t>&)>;

  // Calls on_line with each line the piece completes, in order, without its line end. When
  // on_line throws, the exception goes on to the caller and the rest of the piece is dropped.
  void feed(const uint8_t* data, std::size_t size, const LineHandler& on_line);

  // The end of input: gives the unfinished last line (its bytes exactly, a "\r" at its end
  // included, since no line end follows) and true; false when nothing waits. Empties it.
  bool finish(std::vector<uint8_t>& last);

 private:
  std::vector<uint8_t> pending_;
};

}  // namespace tools
