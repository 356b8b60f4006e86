// Shared by the files of the compound index engine; not part of its interface.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/table/cdx/cdx.h"

namespace dv::cdx::detail {

inline constexpr uint32_t kNone = 0xFFFFFFFFu;  // "no page" in sibling and free-list fields
inline constexpr int kHeaderSize = 1024;
inline constexpr int kLeafHead = 24;            // leaf page: bytes before the entries
inline constexpr int kLeafRoom = kPageSize - kLeafHead;
// This engine fills a leaf up to one byte short of the page: some readers of the format misread
// a leaf whose free byte count is 0.
inline constexpr int kLeafFill = kPageSize - 1;
inline constexpr int kInnerHead = 12;           // interior page: bytes before the entries
// Pages on a path from a tag's root to a leaf. The pages this engine changes keep every page with
// a single child beside a sibling with two (tree.cpp), so such a tree of depth d has at least
// F(d + 1) leaves (Fibonacci numbers, F(1) = F(2) = 1). An index file holds at most 2^32 / 512 =
// 8,388,608 pages, fewer than F(35) = 9,227,465, so such trees stay within 33 pages whatever the
// table (28 million records of a 2 GB table with a 240-byte key would need more pages than the
// file can hold). Removals can thin a tree below that rule: a change that meets a tree deeper than
// kWriterDepth (thinned so, or written by an earlier version or another program) first builds the
// tag's interior pages anew over its leaves, so no tree this engine leaves is deeper than
// kWriterDepth. A tree deeper than kMaxDepth is refused as damaged (a page referring back up the
// tree).
inline constexpr int kWriterDepth = 34;
inline constexpr int kMaxDepth = 40;

inline uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t rd32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t rd32be(const uint8_t* p) {
  return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
inline void wr16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void wr32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void wr32be(uint8_t* p, uint32_t v) {
  p[3] = uint8_t(v); p[2] = uint8_t(v >> 8); p[1] = uint8_t(v >> 16); p[0] = uint8_t(v >> 24);
}

inline uint8_t fill_of(KeyType t) { return t == KeyType::Character ? ' ' : 0; }

// Byte order comparison of n bytes, 8 at a time (keys are short: a library call costs more).
inline int key_cmp(const uint8_t* a, const uint8_t* b, size_t n) {
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  }
  for (; n > 0; ++a, ++b, --n)
    if (*a != *b) return *a < *b ? -1 : 1;
  return 0;
}

// Compares (key a, record ra) with (key b, record rb); keys of len bytes.
inline int compare_entry(const uint8_t* a, uint32_t ra, const uint8_t* b, uint32_t rb, int len) {
  int c = key_cmp(a, b, size_t(len));
  if (c != 0) return c;
  return ra < rb ? -1 : ra > rb ? 1 : 0;
}

// A search target: a value of `len` bytes (a whole key or a leading part of one, or longer than
// the key) and, for whole keys, optionally a record number. compare() of a stored key against it:
// < 0 the key sorts before, 0 the key begins with the value (and has the record when one is
// given), > 0 after.
struct Target {
  const uint8_t* value;
  size_t len;
  bool with_recno;
  uint32_t recno;

  int compare(const uint8_t* key, int kl, uint32_t rec) const {
    size_t lim = len < size_t(kl) ? len : size_t(kl);
    int c = key_cmp(key, value, lim);
    if (c != 0) return c;
    if (len > size_t(kl)) return -1;
    if (with_recno && len == size_t(kl)) return rec < recno ? -1 : rec > recno ? 1 : 0;
    return 0;
  }
};

// One page decoded: the entries in stored order.
struct Node {
  uint32_t off = 0;
  bool leaf = true;
  bool root = false;
  uint32_t left = kNone, right = kNone;
  int kl = 0;
  std::vector<uint8_t> keys;   // n * kl bytes
  std::vector<uint32_t> recs;  // record numbers (interior: of the child's last entry)
  std::vector<uint32_t> kids;  // interior only: child page offsets

  size_t n() const { return recs.size(); }
  const uint8_t* key(size_t i) const { return keys.data() + i * size_t(kl); }
  uint8_t* key(size_t i) { return keys.data() + i * size_t(kl); }
  void insert(size_t i, const uint8_t* k, uint32_t rec, uint32_t kid = 0);
  void erase(size_t i);
  void set(size_t i, const uint8_t* k, uint32_t rec) {
    std::memcpy(key(i), k, size_t(kl));
    recs[i] = rec;
  }
  // Appends entries [from, to) of other.
  void append(const Node& other, size_t from, size_t to);
};

// ---- page codec (page.cpp) ----

// Interior entries a page holds for a key length.
inline int inner_capacity(int kl) { return (kPageSize - kInnerHead) / (kl + 8); }

// Page kind from the attribute bytes: 0/1 interior (1 = root), 2/3 leaf (3 = root).
// Decodes the page at `page` (512 bytes, at file offset off). On damage returns false with the
// reason in *why.
bool decode_page(const uint8_t* page, uint32_t off, int kl, uint8_t fill, Node* out,
                 std::string* why);
// Checks the page header and the leaf layout fields without decoding keys.
bool check_page(const uint8_t* page, int kl, std::string* why);

// Checks a leaf's masks against its bit counts, its free byte count against its entries, and that
// no entry takes bytes the previous key does not store (the first entry none at all).
// REQUIRES: decode_page() succeeded on it.
bool leaf_layout_ok(const uint8_t* page, int kl, std::string* why);

// Bytes a run of leaf entries [from, to) of `node` takes when packed into one page, given the
// per-entry trailing counts and common prefixes (with the previous entry) of `prep`.
struct LeafPrep {
  std::vector<uint8_t> trail;   // trailing fill bytes of each key
  std::vector<uint8_t> common;  // bytes each key shares with the one before it (0 for the first)
  int kbits = 0;                // bits of a duplicate or trailing count
};
void prepare_leaf(const Node& node, uint8_t fill, LeafPrep* prep);
int bits_for(uint32_t v);
// Bytes per entry and record-number bits for a page whose highest record number is max_rec.
void leaf_geometry(uint32_t max_rec, int kbits, int* bpe, int* rbits);
size_t leaf_bytes(const Node& node, const LeafPrep& prep, size_t from, size_t to);
// Encodes entries [from, to) of node as one page into out (512 bytes) with the given attributes
// and sibling links. REQUIRES: leaf_bytes(...) <= 512 for leaves, to - from <=
// inner_capacity(kl) for interior pages.
void encode_page(const Node& node, const LeafPrep* prep, size_t from, size_t to, uint16_t attr,
                 uint32_t left, uint32_t right, uint8_t* out);

// Scans a leaf for the first entry whose key compares >= 0 (upper == false) or > 0 (upper ==
// true) with the target. Returns its number (n when there is none) and leaves its key in key_out
// (kl bytes) and record number in *rec. REQUIRES: check_page() passed.
size_t scan_leaf(const uint8_t* page, int kl, uint8_t fill, const Target& t, bool upper,
                 uint8_t* key_out, uint32_t* rec, std::string* why, bool* bad);
// Binary search in an interior page: first entry comparing >= 0 (> 0 when upper), or n.
size_t search_inner(const uint8_t* page, int kl, const Target& t, bool upper);

}  // namespace dv::cdx::detail
