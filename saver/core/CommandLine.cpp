// The command-line check: joins the arguments as one text and looks at its first two characters.
#include "CommandLine.h"

namespace vigil::saver {

std::string command_line_text(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

bool is_preview_request(std::string_view command_line) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return command_line.size() >= 2 && lower(command_line[0]) == '/' && lower(command_line[1]) == 'p';
}

}  // namespace vigil::saver
