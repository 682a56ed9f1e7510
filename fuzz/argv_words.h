// ArgvWords: fuzz input as a command line. The bytes are split at every NUL into words (an
// empty word between two NULs included, as a shell passes ''), after the program's name, and
// held both as strings and as a null-terminated argv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vigil::test_support {

struct ArgvWords {
  static constexpr std::size_t kMostWords = 64;  // more adds nothing a parser treats differently

  // Each NUL ends a word; bytes after the last NUL are one more word.
  ArgvWords(const char* program, const uint8_t* data, std::size_t size) {
    words.emplace_back(program);
    std::string word;
    bool open = false;
    for (std::size_t i = 0; i < size && words.size() < kMostWords; ++i) {
      if (data[i] == 0) {
        words.push_back(word);
        word.clear();
        open = false;
      } else {
        word.push_back(static_cast<char>(data[i]));
        open = true;
      }
    }
    if (open && words.size() < kMostWords) words.push_back(word);
    for (const std::string& w : words) pointers.push_back(w.c_str());
    pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words.size()); }
  const char* const* argv() const { return pointers.data(); }

  std::vector<std::string> words;
  std::vector<const char*> pointers;
};

}  // namespace vigil::test_support
