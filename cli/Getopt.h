// Getopt: getopt_long as a pure function. It runs over a copy of the argument vector (the
// caller's is neither permuted nor kept), with getopt's own messages off, and gives back the
// options in the order they were given, the operands, and, for the first bad option, one line
// that says what is wrong with it. The programs then read the options into their own settings.
#pragma once

#include <getopt.h>

#include <string>
#include <vector>

namespace cli {

struct GivenOption {
  int id = 0;         // the short option's character or the long option's `val`
  std::string name;   // as the user wrote it, for messages: "-w" or "--port"
  std::string value;  // the argument, if the option takes one
};

struct GetoptResult {
  std::vector<GivenOption> options;
  std::vector<std::string> operands;
  std::string error;  // empty when every option was understood
  int missing = 0;    // the id of the option that lacked its value, when that is the error
};

// `shortopts` in getopt's syntax (a leading ':' is added when missing, so a missing value is
// told apart from an unknown option); `longopts` ends with a zeroed entry. Options and operands
// may be mixed; "--" ends the options. Not reentrant (getopt's state is global); it resets that
// state before and after.
GetoptResult run_getopt(int argc, const char* const* argv, const char* shortopts,
                        const option* longopts);

}  // namespace cli
