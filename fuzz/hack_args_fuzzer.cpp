// Fuzz target of vigil-hack's command-line reading (parse_hack_args, QCommandLineParser) on any
// words and any value of XSCREENSAVER_WINDOW, taken as the program takes them.
// Input: the first byte says whether XSCREENSAVER_WINDOW is set; if so its value is the bytes
// up to the first NUL; the rest are the words.
// Properties: a refused command line has a reason; an accepted one to run draws into a window
// whose id is what a plain reading of its text gives (1..0xFFFFFFFF, decimal or 0x hex), taken
// from -window-id before the variable, or into the root window only when neither names one;
// reading again gives the same answer.
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "argv_words.h"
#include "check.h"
#include "vigil/saver/core/HackOptions.h"

using vigil::saver::HackCommand;
using vigil::saver::HackOptions;

namespace {

// The window id that `text` names, read without Qt: all decimal digits (at most ten) or "0x"
// and one to eight hex digits, not 0, within 32 bits.
std::optional<std::uint32_t> plain_window_id(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > (hex ? 8u : 10u)) return std::nullopt;
  for (char c : digits) {
    const bool ok =
        hex ? ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
            : (c >= '0' && c <= '9');
    if (!ok) return std::nullopt;
  }
  errno = 0;
  const unsigned long long v = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  if (errno != 0 || v == 0 || v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// The value of the variable at the start of the input, up to its NUL (taken off the input too).
std::string take_value(const uint8_t*& data, size_t& size) {
  std::string value;
  while (size > 0 && *data != 0) {
    value.push_back(static_cast<char>(*data));
    ++data;
    --size;
  }
  if (size > 0) {  // the NUL that ends the value
    ++data;
    --size;
  }
  return value;
}

// Whether one of the words after the program's name, alone or after "-window-id=" or
// "--window-id=", is `window` as a plain window id.
bool given_as_word(const std::vector<std::string>& words, std::uint32_t window) {
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (plain_window_id(w) == window) return true;
    for (const char* form : {"-window-id=", "--window-id="}) {
      const std::string f(form);
      if (w.compare(0, f.size(), f) == 0 && plain_window_id(w.substr(f.size())) == window) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool variable_set = (data[0] & 1) != 0;
  ++data;
  --size;
  const std::string variable = variable_set ? take_value(data, size) : std::string();
  const vigil::test_support::ArgvWords args("vigil-hack", data, size);
  QStringList list;
  for (const std::string& w : args.words)
    list << QString::fromLocal8Bit(w.data(), static_cast<qsizetype>(w.size()));
  const char* value = variable_set ? variable.c_str() : nullptr;

  const HackCommand first = vigil::saver::parse_hack_args(list, value);
  const HackCommand again = vigil::saver::parse_hack_args(list, value);
  FUZZ_CHECK(first.error == again.error);
  FUZZ_CHECK(first.options.target == again.options.target);
  FUZZ_CHECK(first.options.window == again.options.window);
  if (!first.error.isEmpty() || first.options.action != HackOptions::Action::Run) return 0;

  const HackOptions& o = first.options;
  const bool variable_names_one = variable_set && !variable.empty();
  switch (o.target) {
    case HackOptions::Target::GivenWindow:
      FUZZ_CHECK(o.window != 0);
      if (o.window_from == QStringLiteral("XSCREENSAVER_WINDOW")) {
        FUZZ_CHECK(variable_names_one);
        FUZZ_CHECK(plain_window_id(variable) == o.window);
      } else {
        FUZZ_CHECK(o.window_from == QStringLiteral("-window-id"));
      }
      break;
    case HackOptions::Target::Root:
    case HackOptions::Target::OwnWindow:
      // A set, non-empty variable either names the window or is refused.
      FUZZ_CHECK(!variable_names_one);
      FUZZ_CHECK(o.window == 0);
      break;
  }
  // Whatever -window-id gave is a plain window id too.
  if (o.window_from == QStringLiteral("-window-id"))
    FUZZ_CHECK(given_as_word(args.words, o.window));
  return 0;
}
