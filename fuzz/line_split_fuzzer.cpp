// Fuzz target of sockcat's standard-input splitting in datagram mode (LineSplitter): the input's
// first byte and every byte after it that the cut list takes give the sizes of the pieces the
// rest arrives in, as reads of standard input would cut it.
// Properties: the lines are those of the whole input cut at every "\n", each without a "\r"
// right before its "\n", in order, then whatever follows the last "\n" (when anything does),
// byte for byte; they are the same however the input was cut into pieces, one piece or one
// byte at a time included.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "check.h"
#include "vigil/examples/common/LineSplitter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The lines of the whole text, from the rule itself.
std::vector<Bytes> expected_lines(std::string_view text) {
  std::vector<Bytes> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) break;
    std::string_view line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.emplace_back(line.begin(), line.end());
    start = nl + 1;
  }
  if (start < text.size()) out.emplace_back(text.begin() + start, text.end());
  return out;
}

// The lines LineSplitter gives for the text cut at the given piece sizes (0 meaning the rest).
std::vector<Bytes> split_in_pieces(std::string_view text, const std::vector<std::size_t>& sizes) {
  tools::LineSplitter splitter;
  std::vector<Bytes> out;
  const auto keep = [&](const Bytes& line) { out.push_back(line); };
  std::size_t at = 0;
  for (std::size_t i = 0; at < text.size(); ++i) {
    std::size_t n = sizes.empty() ? text.size() : sizes[i % sizes.size()];
    if (n == 0 || n > text.size() - at) n = text.size() - at;
    splitter.feed(reinterpret_cast<const uint8_t*>(text.data()) + at, n, keep);
    at += n;
  }
  Bytes last;
  if (splitter.finish(last)) out.push_back(last);
  FUZZ_CHECK(!splitter.finish(last));
  FUZZ_CHECK(last.empty());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The cut list: data[0] % 8 piece sizes, one byte each.
  const std::size_t cuts = std::min<std::size_t>(data[0] % 8, size - 1);
  std::vector<std::size_t> sizes(data + 1, data + 1 + cuts);
  const std::string_view text(reinterpret_cast<const char*>(data + 1 + cuts), size - 1 - cuts);

  const std::vector<Bytes> want = expected_lines(text);
  FUZZ_CHECK(split_in_pieces(text, sizes) == want);
  FUZZ_CHECK(split_in_pieces(text, {}) == want);
  FUZZ_CHECK(split_in_pieces(text, {1}) == want);
  return 0;
}
