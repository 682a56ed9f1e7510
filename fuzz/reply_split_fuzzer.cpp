// Fuzz target of the stats protocol's reply split (the saver's reading of a reply), alone and
// against the monitor service's reply.
// Properties: any text splits into one more field than it has "|", no field holds a "|", and
// the fields joined by "|" give the text back; sixteen arbitrary field texts, made safe by the
// monitor's clean_field and joined by the protocol's join_fields, sent through the code page as
// bytes and read back as text, split into exactly those sixteen fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "vigil/monitor/format.h"
#include "vigil/monitor/reply.h"
#include "vigil/platform/codepage.h"
#include "vigil/protocol/stats_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::vector<std::string> fields = vigil::stats_protocol::split_fields(input);
  std::size_t bars = 0;
  for (char c : input) bars += c == '|';
  FUZZ_CHECK(fields.size() == bars + 1);
  std::string joined;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    FUZZ_CHECK(fields[i].find('|') == std::string::npos);
    if (i > 0) joined += '|';
    joined += fields[i];
  }
  FUZZ_CHECK(joined == input);

  // The input's bytes as sixteen field texts: split at NUL, the rest of the fields empty.
  vigil::monitor::ReplyFields reply;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < vigil::monitor::kFieldCount; ++i) {
    if (pos > input.size()) break;
    std::size_t end = input.find('\0', pos);
    if (end == std::string_view::npos) end = input.size();
    // Bytes through the code page: a text the saver's labels can show.
    reply[i] = vigil::monitor::clean_field(plat::bytes_to_text(input.substr(pos, end - pos)));
    pos = end + 1;
  }
  const std::string wire = plat::text_to_bytes(vigil::monitor::join_fields(reply));
  const std::vector<std::string> received =
      vigil::stats_protocol::split_fields(plat::bytes_to_text(wire));
  FUZZ_CHECK(received.size() == vigil::monitor::kFieldCount);
  for (std::size_t i = 0; i < vigil::monitor::kFieldCount; ++i) FUZZ_CHECK(received[i] == reply[i]);
  return 0;
}
