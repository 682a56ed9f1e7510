// Splitting a stats reply into its fields and joining fields into a reply.
#include "vigil/protocol/stats_protocol.h"

namespace vigil::stats_protocol {

std::vector<std::string> split_fields(std::string_view text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = text.find(kSeparator, start);
    if (bar == std::string_view::npos) {
      fields.emplace_back(text.substr(start));
      return fields;
    }
    fields.emplace_back(text.substr(start, bar - start));
    start = bar + 1;
  }
}

std::string join_fields(const Fields& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += kSeparator;
    out += fields[i];
  }
  return out;
}

}  // namespace vigil::stats_protocol
