// Helpers for the compound index tests: the index names they use, a minimal DBF record reader for
// the reference tables, tags whose key is their name, and walks of a tag through a cursor.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/table/cdx/cdx.h"
#include "support/fixture.h"
#include "support/temp_dir.h"

namespace cdxtest {

namespace fs = std::filesystem;

using dv::cdx::Access;
using dv::cdx::Cursor;
using dv::cdx::Index;
using dv::cdx::IndexWriter;
using dv::cdx::KeySorter;
using dv::cdx::KeyType;
using dv::cdx::TagSpec;
using dv::cdx::key_char;
using dv::cdx::key_date;
using dv::cdx::key_number;

using dv::test::copy_fixture;
using dv::test::fixture;
using dv::test::TempDir;

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The fields of a DBF file's records as raw text, by field name.
struct Dbf {
  struct Field {
    std::string name;
    char type;
    size_t offset, len;
  };
  std::vector<Field> fields;
  std::vector<std::string> records;  // whole records, delete flag first

  explicit Dbf(const std::string& path) {
    auto b = read_bytes(path);
    uint32_t count = b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24;
    size_t hlen = b[8] | b[9] << 8, rlen = b[10] | b[11] << 8;
    size_t at = 1;
    for (size_t p = 32; b[p] != 0x0D; p += 32) {
      Field f;
      f.name = std::string(reinterpret_cast<const char*>(&b[p]));
      if (f.name.size() > 11) f.name.resize(11);
      f.type = char(b[p + 11]);
      f.len = b[p + 16];
      if (f.type == 'C') f.len += size_t(b[p + 17]) * 256;
      f.offset = at;
      at += f.len;
      fields.push_back(f);
    }
    for (uint32_t i = 0; i < count; ++i)
      records.emplace_back(reinterpret_cast<const char*>(&b[hlen + i * rlen]), rlen);
  }
  // Field text of record recno (1-based).
  std::string get(uint32_t recno, const std::string& name) const {
    for (auto& f : fields)
      if (f.name == name) return records[recno - 1].substr(f.offset, f.len);
    std::abort();
  }
};

inline std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

inline bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// Julian day number of a "YYYYMMDD" text (proleptic Gregorian calendar); 0 when blank.
inline int64_t julian(const std::string& ymd) {
  if (blank(ymd)) return 0;
  int64_t y = std::stoi(ymd.substr(0, 4)), m = std::stoi(ymd.substr(4, 2)),
          d = std::stoi(ymd.substr(6, 2));
  int64_t a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// A tag whose key text is its name.
inline TagSpec tag_spec(const char* name, int len, KeyType type, bool descending = false,
                        bool unique = false) {
  TagSpec s;
  s.name = name;
  s.key_len = len;
  s.type = type;
  s.key_expr = name;
  s.descending = descending;
  s.unique = unique;
  return s;
}

// Writes a new index file at path holding one empty tag.
inline void write_empty_tag(const std::string& path, const TagSpec& spec) {
  KeySorter keys(spec.key_len);
  IndexWriter w(path);
  ASSERT_TRUE(w.add_tag(spec, keys));
  ASSERT_TRUE(w.commit());
}

using Entry = std::pair<std::string, uint32_t>;

// Every entry of a tag in walk order (first/next), and the same walked backwards (last/prev),
// reversed; fails the test through the caller's ASSERTs when the two differ.
inline std::vector<Entry> walk(dv::cdx::Index& ix, int tag, bool backwards = false) {
  dv::cdx::Cursor c(ix, tag);
  std::vector<Entry> out;
  bool on = backwards ? c.last() : c.first();
  for (size_t guard = 0; on && guard < 10000000; ++guard) {
    out.emplace_back(std::string(c.key()), c.recno());
    on = backwards ? c.prev() : c.next();
  }
  if (backwards) std::reverse(out.begin(), out.end());
  return out;
}

// Seek oracle: the first entry in walk order whose key does not sort before the value
// (ascending) or after it (descending), comparing only the value's length; found when that key
// begins with the value.
inline dv::cdx::Cursor::Seek expected_seek(const std::vector<Entry>& order, const std::string& v,
                                           bool desc, Entry* at) {
  for (auto& e : order) {
    int c = e.first.compare(0, v.size(), v);
    if (c == 0 && v.size() > e.first.size()) c = -1;
    if (desc ? c <= 0 : c >= 0) {
      *at = e;
      return {c == 0, true};
    }
  }
  return {false, false};
}

}  // namespace cdxtest
