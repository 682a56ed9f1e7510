// FixtureTree: temporary directory trees for the monitor tests (see fixture_tree.h).
#include "fixture_tree.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vigil::test_support {

// Makes a uniquely named directory under the system's temporary directory, resolves the file
// operations against it and deletes the whole tree on destruction. Names passed in must be
// relative, since joining an absolute path would replace the root.
FixtureTree::FixtureTree() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vigil-monitor-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so afterwards the string holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = std::filesystem::canonical(pattern);
}

FixtureTree::~FixtureTree() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void FixtureTree::write(std::string_view relative, std::string_view contents) const {
  const auto p = path(relative);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << contents;
  // A failed open ends up here too, because it leaves the stream in a failed state.
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

void FixtureTree::write_executable(std::string_view relative, std::string_view contents) const {
  write(relative, contents);
  std::filesystem::permissions(path(relative), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add);
}

void FixtureTree::remove(std::string_view relative) const {
  // Takes files and whole directories alike; a missing path is no error.
  std::filesystem::remove_all(path(relative));
}

void FixtureTree::make_dir(std::string_view relative) const {
  std::filesystem::create_directories(path(relative));
}

std::string FixtureTree::read(std::string_view relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace vigil::test_support
