// The saver's command-line check: "/p" in either case as the first two characters is the
// desktop's preview request and ends the program; everything else runs the saver.
#pragma once

#include <string>
#include <string_view>

namespace vigil::saver {

// The text after the program's own name: the arguments joined by one blank each.
std::string command_line_text(int argc, const char* const* argv);

// True when the first two characters of the command line, in lower case, are "/p".
bool is_preview_request(std::string_view command_line);

}  // namespace vigil::saver
