// Fuzz target of vigil-saver's command-line check (command_line_text, is_preview_request) on
// any words.
// Properties: the text is the words after the program's name joined by one blank each; it is
// a preview request exactly when it starts with "/p" or "/P".
#include <cstddef>
#include <cstdint>
#include <string>

#include "argv_words.h"
#include "check.h"
#include "vigil/saver/core/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vigil::test_support::ArgvWords args("vigil-saver", data, size);
  const std::string text = vigil::saver::command_line_text(args.argc(), args.argv());
  std::string joined;
  for (std::size_t i = 1; i < args.words.size(); ++i) {
    if (i > 1) joined += ' ';
    joined += args.words[i];
  }
  FUZZ_CHECK(text == joined);
  const bool preview = text.size() >= 2 && text[0] == '/' && (text[1] == 'p' || text[1] == 'P');
  FUZZ_CHECK(vigil::saver::is_preview_request(text) == preview);
  return 0;
}
