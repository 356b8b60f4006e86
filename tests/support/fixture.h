// The reference files written by an independent library (shared/fixtures/third-party, read-only):
// tests read them in place or work on a copy in their scratch folder.
#pragma once

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace dv::test {

// The path of a reference file.
inline std::string fixture(const std::string& name) {
  return std::string(DEVUDE_FIXTURES_DIR) + "/third-party/" + name;
}

// Copies a reference file into dir, writable by its owner, and returns the copy's path.
inline std::string copy_fixture(const TempDir& dir, const std::string& name) {
  std::string to = dir / name;
  std::filesystem::copy_file(fixture(name), to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return to;
}

}  // namespace dv::test
