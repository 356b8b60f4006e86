// Shared by the fuzz targets: a scratch directory for the files a target writes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace fuzz {

inline void remove_scratch_dir();

// A fresh directory under /tmp, made on the first call and removed with everything in it when
// the program ends.
inline const std::string& scratch_dir() {
  static const std::string* d = [] {
    char t[] = "/tmp/dvfuzzXXXXXX";
    auto* made = new std::string(::mkdtemp(t));  // outlives the exit handler
    std::atexit(remove_scratch_dir);
    return made;
  }();
  return *d;
}

inline void remove_scratch_dir() {
  std::error_code ec;
  std::filesystem::remove_all(scratch_dir(), ec);
}

}  // namespace fuzz
