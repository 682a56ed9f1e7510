// FixtureTree: a small directory tree written by a test (a fake /proc or /sys, a fake bin
// directory) under a fresh temporary directory, removed again when the fixture goes away.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vigil::test_support {

class FixtureTree {
 public:
  FixtureTree();
  ~FixtureTree();
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(std::string_view relative) const { return root_ / relative; }

  // Writes a file (creating its directories), replacing what was there.
  void write(std::string_view relative, std::string_view contents) const;
  // Writes an executable file.
  void write_executable(std::string_view relative, std::string_view contents) const;
  void remove(std::string_view relative) const;
  void make_dir(std::string_view relative) const;
  // Reads a file back; empty when it does not exist.
  std::string read(std::string_view relative) const;

 private:
  std::filesystem::path root_;
};

}  // namespace vigil::test_support
