// Reads a tag's leaf pages straight from the bytes of an index file, apart from the engine, as a
// strict reader of the format does: each key is rebuilt from the bytes the page stores alone (the
// previous key's stored bytes, its own bytes, its trailing fill), so an entry that takes bytes the
// previous key does not store is reported, not silently read.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace dv::test {

struct LeafRead {
  std::vector<std::pair<std::string, uint32_t>> entries;  // (key, record number) in stored order
  std::vector<std::string> faults;                        // entries that break the layout rule
  std::string error;                                      // the file could not be walked
  int depth = 0;  // pages on the path from the tag's root to its leftmost leaf
};

// Every leaf entry of the tag `tag` (upper case) of the file at path, walking the leaves from the
// leftmost through their right links. fill: blank for character keys, 0 for the others.
inline LeafRead read_leaves(const std::string& path, const std::string& tag, char fill = ' ') {
  LeafRead out;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u16 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  auto be32 = [&](size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
  };
  auto page_ok = [&](uint32_t off) { return off >= 1024 && off % 512 == 0 && off + 512 <= b.size(); };
  // The leftmost leaf under root, for keys of kl bytes; *pages receives the pages passed.
  auto leftmost = [&](uint32_t off, size_t kl, int* pages = nullptr) -> uint32_t {
    for (int depth = 0; depth < 64 && page_ok(off); ++depth) {
      if (pages) *pages = depth + 1;
      if (u16(off) & 2) return off;
      off = be32(off + 12 + kl + 4);
    }
    return 0;
  };
  // Decodes leaf off; keys of kl bytes.
  auto leaf = [&](uint32_t off, size_t kl, char f, LeafRead* r) {
    size_t n = u16(off + 2);
    uint32_t rmask = u32(off + 14);
    int rbits = b[off + 20], dbits = b[off + 21], bpe = b[off + 23];
    uint32_t dmask = b[off + 18], tmask = b[off + 19];
    size_t pos = 512;
    std::string prev;  // the previous key's stored bytes
    for (size_t i = 0; i < n; ++i) {
      uint64_t v = 0;
      for (int k = bpe - 1; k >= 0; --k) v = v << 8 | b[off + 24 + i * size_t(bpe) + size_t(k)];
      uint32_t rec = uint32_t(v) & rmask;
      size_t dup = size_t((v >> rbits) & dmask), trail = size_t((v >> (rbits + dbits)) & tmask);
      if (dup + trail > kl || pos < 24 + kl - dup - trail) {
        r->error = "page " + std::to_string(off) + ": impossible entry " + std::to_string(i);
        return;
      }
      if (dup > prev.size())
        r->faults.push_back("page " + std::to_string(off) + " entry " + std::to_string(i) + ": takes " +
                            std::to_string(dup) + " bytes, the previous key stores " +
                            std::to_string(prev.size()));
      size_t own = kl - dup - trail;
      pos -= own;
      std::string stored = prev.substr(0, dup);
      stored.resize(dup, '\0');
      stored.append(reinterpret_cast<const char*>(&b[off + pos]), own);
      r->entries.emplace_back(stored + std::string(trail, f), rec);
      prev = stored;
    }
  };
  if (b.size() < 1024) {
    out.error = "too short";
    return out;
  }
  // The tag directory: 10-byte names whose record number is the tag header's offset.
  LeafRead dir;
  for (uint32_t off = leftmost(u32(0), 10); page_ok(off) && dir.entries.size() < 100000;
       off = u32(off + 8))
    leaf(off, 10, ' ', &dir);
  uint32_t header = 0;
  for (auto& [name, rec] : dir.entries)
    if (name.substr(0, name.find_last_not_of(' ') + 1) == tag) header = rec;
  if (!header || header + 1024 > b.size()) {
    out.error = "no tag " + tag;
    return out;
  }
  size_t kl = u16(header + 12);
  size_t pages = 0;
  for (uint32_t off = leftmost(u32(header), kl, &out.depth); page_ok(off); off = u32(off + 8)) {
    if (++pages > b.size() / 512 || !(u16(off) & 2)) {
      out.error = "leaf chain broken at page " + std::to_string(off);
      break;
    }
    leaf(off, kl, fill, &out);
    if (!out.error.empty()) break;
  }
  return out;
}

}  // namespace dv::test
