// Damaged headers of a compound index file with one tag, as the table layer writes it (file header
// at 0, the tag's header at 1024): each shape a file that cannot be read as an index at all.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dv::test {

struct DamagedCdxHeader {
  const char* what;
  std::function<void(std::string&)> damage;  // applied to the file's bytes
};

inline std::vector<DamagedCdxHeader> damaged_cdx_headers() {
  constexpr size_t kTagHeader = 1024;
  auto le32 = [](uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[size_t(i)] = char(v >> (8 * i));
    return b;
  };
  return {
      {"too short", [](std::string& b) { b.resize(100); }},
      {"cut after the headers", [](std::string& b) { b.resize(2 * 1024); }},
      {"directory key length", [](std::string& b) { b[12] = 11; }},
      {"directory root outside the file", [=](std::string& b) { b.replace(0, 4, le32(0x100000)); }},
      {"directory root off a page boundary", [=](std::string& b) { b.replace(0, 4, le32(0x101)); }},
      {"tag key length 0", [](std::string& b) { b[kTagHeader + 12] = b[kTagHeader + 13] = 0; }},
      {"tag root outside the file",
       [=](std::string& b) { b.replace(kTagHeader, 4, le32(0x100000)); }},
  };
}

}  // namespace dv::test
