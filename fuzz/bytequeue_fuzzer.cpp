// Fuzz target of ByteQueue, the socket object's send and receive buffer: the input is a script
// of operations (append, a write into the tail room, peek, take, drop, clear) run against the queue
// and against a plain std::string holding the same bytes. Properties: after every operation both
// hold the same bytes in the same order, Data() shows them contiguously, and peek/take give what
// the model gives.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "vigil/socket/ByteQueue.h"

namespace {

bool same(const std::vector<uint8_t>& got, const std::string& want) {
  return got.size() == want.size() &&
         (want.empty() || std::memcmp(got.data(), want.data(), want.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  vigil::ByteQueue queue;
  std::string model;
  while (in.remaining_bytes() > 0) {
    const uint8_t op = in.ConsumeIntegral<uint8_t>() % 6;
    // Counts reach past the queue's size, where the operations take what there is.
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 3 * model.size() + 64);
    switch (op) {
      case 0: {
        const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(n);
        queue.Append(bytes);
        model.append(bytes.begin(), bytes.end());
        break;
      }
      case 1: FUZZ_CHECK(same(queue.Peek(n), model.substr(0, n))); break;
      case 2:
        FUZZ_CHECK(same(queue.Take(n), model.substr(0, n)));
        model.erase(0, n);
        break;
      case 3:
        queue.Drop(n);
        model.erase(0, n);
        break;
      case 5: {
        // A receive: room for n bytes, of which the library fills only the first few.
        const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(n);
        uint8_t* room = queue.PrepareTail(n);
        FUZZ_CHECK(queue.Capacity() - queue.Size() >= n);
        if (!bytes.empty()) std::memcpy(room, bytes.data(), bytes.size());
        queue.CommitTail(bytes.size());
        model.append(bytes.begin(), bytes.end());
        break;
      }
      case 4:
        if (n % 4 == 0) {  // clearing is rarer than the others, as in a socket's life
          queue.Clear();
          model.clear();
        }
        break;
    }
    FUZZ_CHECK(queue.Size() == model.size());
    FUZZ_CHECK(queue.Empty() == model.empty());
    if (!model.empty()) FUZZ_CHECK(std::memcmp(queue.Data(), model.data(), model.size()) == 0);
  }
  return 0;
}
