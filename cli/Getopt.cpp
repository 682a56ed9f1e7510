// Getopt: runs getopt_long over a private copy of argv and turns its '?' and ':' answers into
// messages.
#include "vigil/cli/Getopt.h"

#include <cstring>

namespace cli {

namespace {

// The long option that `id` stands for, or null.
const option* long_option_of(const option* longopts, int id) {
  for (const option* o = longopts; o && o->name; ++o) {
    if (o->flag == nullptr && o->val == id) return o;
  }
  return nullptr;
}

// How the user wrote the option getopt just stopped at: the word itself for a long option
// ("--bogus", "--help=x"), "-c" for a short one.
std::string written_name(const char* word, int optopt_value) {
  if (word && std::strncmp(word, "--", 2) == 0) {
    const char* eq = std::strchr(word, '=');
    return eq ? std::string(word, static_cast<size_t>(eq - word)) : std::string(word);
  }
  return std::string("-") + static_cast<char>(optopt_value);
}

// The message for getopt's '?' at `word`: an option it does not know, or a long one given a
// value it takes none of.
std::string bad_option_message(const char* word, const option* longopts) {
  const std::string name = written_name(word, optopt);
  const option* known = optopt != 0 ? long_option_of(longopts, optopt) : nullptr;
  if (word && std::strncmp(word, "--", 2) == 0 && std::strchr(word, '=') && known &&
      known->has_arg == no_argument) {
    return "option " + name + " takes no value";
  }
  return "unknown option " + name;
}

// The message for getopt's ':' at `word`: an option without its value.
std::string missing_value_message(const char* word, const option* longopts) {
  const option* known = long_option_of(longopts, optopt);
  const bool long_form = word && std::strncmp(word, "--", 2) == 0;
  const std::string name = long_form && known ? std::string("--") + known->name
                                              : std::string("-") + static_cast<char>(optopt);
  return "option " + name + " needs a value";
}

// The option getopt just returned as `c` (`longindex` when it was a long one).
GivenOption given_option(int c, int longindex, const option* longopts) {
  GivenOption given;
  given.id = c;
  if (longindex >= 0) {
    given.name = std::string("--") + longopts[longindex].name;
  } else {
    given.name = std::string("-") + static_cast<char>(c);
  }
  if (optarg) given.value = optarg;
  return given;
}

}  // namespace

GetoptResult run_getopt(int argc, const char* const* argv, const char* shortopts,
                        const option* longopts) {
  GetoptResult result;
  if (argc <= 0 || argv == nullptr) return result;
  std::vector<std::string> words(argv, argv + argc);
  std::vector<char*> args;
  args.reserve(words.size() + 1);
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);

  std::string opts = shortopts ? shortopts : "";
  if (opts.empty() || opts[0] != ':') opts.insert(opts.begin(), ':');

  optind = 0;  // glibc: 0 starts a fresh scan, forgetting the previous call's state
  opterr = 0;
  while (true) {
    int longindex = -1;
    const int previous = optind == 0 ? 1 : optind;
    const int c = getopt_long(argc, args.data(), opts.c_str(), longopts, &longindex);
    if (c == -1) break;
    // The word getopt was reading: the one before optind, or, inside a group of short options
    // ("-lux"), the same word still.
    const int at = optind > previous ? optind - 1 : previous;
    const char* word = at < argc ? args[static_cast<size_t>(at)] : nullptr;
    if (c == '?') {
      result.error = bad_option_message(word, longopts);
      break;
    }
    if (c == ':') {
      result.error = missing_value_message(word, longopts);
      result.missing = optopt;
      break;
    }
    result.options.push_back(given_option(c, longindex, longopts));
  }
  if (result.error.empty()) {
    for (int i = optind; i < argc; ++i) result.operands.emplace_back(args[static_cast<size_t>(i)]);
  }
  optind = 0;
  optarg = nullptr;
  return result;
}

}  // namespace cli
