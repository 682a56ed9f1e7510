// run_getopt: the options in order with their values and written names, the operands, and one
// message for the first bad option; the caller's argv stays as it was.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "vigil/cli/Getopt.h"

namespace {

// Runs cli::run_getopt over small command lines and compares the options, operands and error it
// returns with tables of expected results. Args turns a word list into an argc/argv pair with a
// program name in front, and its run() passes that pair on with one fixed short-option string and
// this long-option table. Each test builds its Args, runs it once and checks the result.
const option kLong[] = {
    {"port", required_argument, nullptr, 'p'},
    {"once", no_argument, nullptr, 1000},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

struct Args {
  explicit Args(std::initializer_list<const char*> words) : strings(words.begin(), words.end()) {
    // The program name goes in before any pointer is taken, because inserting moves the strings
    // and would leave earlier c_str() results stale.
    strings.insert(strings.begin(), "prog");
    for (std::string& s : strings) pointers.push_back(s.c_str());
  }
  cli::GetoptResult run() const {
    return cli::run_getopt(static_cast<int>(pointers.size()), pointers.data(), "lp:w:h", kLong);
  }
  std::vector<std::string> strings;
  std::vector<const char*> pointers;
};

// The last option is the one checked, because "-lp 80" yields two: l, then p with its value. A
// prefix such as --po is reported under its full name, and "--port=" counts as a given, empty
// value.
TEST(RunGetopt, ValuesInEveryForm) {
  const struct {
    Args args;
    const char* name;
    const char* value;
  } cases[] = {
      {Args{"--port=80"}, "--port", "80"},  {Args{"--port", "80"}, "--port", "80"},
      {Args{"--po", "80"}, "--port", "80"},  // an unambiguous prefix
      {Args{"-p80"}, "-p", "80"},           {Args{"-p", "80"}, "-p", "80"},
      {Args{"-lp", "80"}, "-p", "80"},      {Args{"--port="}, "--port", ""},
  };
  for (const auto& c : cases) {
    const cli::GetoptResult r = c.args.run();
    ASSERT_EQ(r.error, "") << c.args.strings[1];
    ASSERT_FALSE(r.options.empty());
    EXPECT_EQ(r.options.back().id, 'p');
    EXPECT_EQ(r.options.back().name, c.name);
    EXPECT_EQ(r.options.back().value, c.value);
    EXPECT_TRUE(r.operands.empty());
  }
}

TEST(RunGetopt, FirstBadOptionGivesOneMessage) {
  const struct {
    Args args;
    const char* error;
    // Id of the option whose value is absent, 0 for every other kind of error.
    int missing;
  } cases[] = {
      {Args{"--bogus"}, "unknown option --bogus", 0},
      {Args{"--bogus=1"}, "unknown option --bogus", 0},
      {Args{"-x"}, "unknown option -x", 0},
      {Args{"-lx"}, "unknown option -x", 0},
      {Args{"--port"}, "option --port needs a value", 'p'},
      {Args{"-p"}, "option -p needs a value", 'p'},
      {Args{"host", "-w"}, "option -w needs a value", 'w'},
      {Args{"--once=yes"}, "option --once takes no value", 0},
      {Args{"--help=1", "--bogus"}, "option --help takes no value", 0},
  };
  for (const auto& c : cases) {
    const cli::GetoptResult r = c.args.run();
    EXPECT_EQ(r.error, c.error) << c.args.strings[1];
    EXPECT_EQ(r.missing, c.missing) << c.args.strings[1];
    EXPECT_EQ(std::string(r.error).find('\n'), std::string::npos);
  }
}

// -l takes no value, so "80" after it is an operand. After "--" even "-p" and "--once" are
// operands, and the "--" itself is dropped.
TEST(RunGetopt, OperandsMayComeAnywhereUntilTheEndOfOptions) {
  const Args args{"host", "-l", "80", "--", "-p", "--once"};
  const cli::GetoptResult r = args.run();
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.options.size(), 1u);
  EXPECT_EQ(r.options[0].id, 'l');
  EXPECT_EQ(r.operands, (std::vector<std::string>{"host", "80", "-p", "--once"}));
  // The caller's vector is not permuted.
  EXPECT_STREQ(args.pointers[1], "host");
  // Moving options ahead of operands would have swapped these two entries.
  EXPECT_STREQ(args.pointers[2], "-l");
}

TEST(RunGetopt, EachRunStartsAfresh) {
  // A failed run in the middle of a group must not leave getopt inside that group.
  EXPECT_EQ(Args({"-lxl"}).run().error, "unknown option -x");
  // Exactly one option and one operand show that nothing of the abandoned "-lxl" group carried
  // over.
  const cli::GetoptResult r = Args({"-l", "a"}).run();
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(r.options.size(), 1u);
  EXPECT_EQ(r.operands, std::vector<std::string>{"a"});
}

}  // namespace
