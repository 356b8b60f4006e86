// The reference files written by an independent library (tests/fixtures/third-party, never
// changed): tests read them in place or work on a copy in their scratch folder.
//
// When the folder or a file in it is missing, the helpers throw std::runtime_error naming what is
// missing, so that the test fails with that message instead of reading an empty file.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/temp_dir.h"

namespace dv::test {

// The path of the reference file `name` in `folder`; throws std::runtime_error when the folder or
// the file does not exist.
inline std::string fixture_in(const std::string& folder, const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    throw std::runtime_error("reference files: the folder " + folder + " is missing");
  std::string path = folder + "/" + name;
  if (!fs::is_regular_file(path, ec))
    throw std::runtime_error("reference files: " + name + " is missing from the folder " + folder);
  return path;
}

// The path of a reference file.
inline std::string fixture(const std::string& name) {
  return fixture_in(std::string(DEVUDE_FIXTURES_DIR) + "/third-party", name);
}

// Copies a reference file into dir, writable by its owner, and returns the copy's path.
inline std::string copy_fixture(const TempDir& dir, const std::string& name) {
  std::string to = dir / name;
  std::filesystem::copy_file(fixture(name), to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return to;
}

}  // namespace dv::test
