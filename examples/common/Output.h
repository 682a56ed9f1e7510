// Output: writing the tools' data and messages. Data goes to a descriptor whole (short writes
// and EINTR retried); messages go to standard error prefixed with the tool's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tools {

// Writes all `size` bytes to `fd`; false when the descriptor fails (a closed pipe, a full disk).
bool write_all(int fd, const uint8_t* data, size_t size);

// "tool: message\n" on standard error.
void complain(const char* tool, const std::string& message);

}  // namespace tools
