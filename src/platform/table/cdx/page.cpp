// Index pages: decoding, encoding and searching one 512-byte page.
//
// Every page starts with
//   0-1   attributes: 0 interior, 1 interior root, 2 leaf, 3 leaf root
//   2-3   number of entries
//   4-7   left sibling on the same level (-1 none)
//   8-11  right sibling on the same level (-1 none)
//
// Interior page, from byte 12: entries of key (key length bytes, whole), record number (4 bytes
// big-endian) and child page offset (4 bytes big-endian). The key and record number of an entry
// are those of the last entry of its child. At most (512 - 12) / (key length + 8) entries.
//
// Leaf page:
//   12-13 free bytes: 512 - 24 - entries x bytes-per-entry - packed key bytes
//   14-17 record-number mask, 18 duplicate-count mask, 19 trailing-count mask
//   20    bits of the record number, 21 bits of the duplicate count, 22 bits of the trailing
//         count, 23 bytes per entry
//   24... entries, each a little-endian integer of bytes-per-entry bytes: record number in the
//         low bits, then the duplicate count, then the trailing count
//   ...511 the keys' own bytes, packed from the end of the page backwards in entry order (the
//         first entry's bytes end at byte 511)
// A key is its duplicate count of bytes taken from the key before it in the page, then its own
// bytes (key length - duplicate - trailing of them), then `trailing` fill bytes (blank for
// character keys, 0x00 for the others). The first entry of a page has no duplicate bytes, and no
// entry takes more bytes than the key before it stores (key length - its trailing count): shared
// bytes that fall in the previous key's trailing fill are stored again. Readers that rebuild the
// previous key from its stored bytes alone depend on this; this engine reads either way.
//
// When this engine writes a leaf it recomputes all of it: duplicate and trailing counts get as
// many bits as the key length needs, the record number the rest of the smallest whole number of
// bytes (at least 3) that holds the page's highest record number. It leaves at least one byte of
// a leaf free.
#include <algorithm>
#include <bit>

#include "platform/table/cdx/internal.h"

namespace dv::cdx::detail {

void Node::insert(size_t i, const uint8_t* k, uint32_t rec, uint32_t kid) {
  keys.insert(keys.begin() + ptrdiff_t(i * size_t(kl)), k, k + kl);
  recs.insert(recs.begin() + ptrdiff_t(i), rec);
  if (!leaf) kids.insert(kids.begin() + ptrdiff_t(i), kid);
}

void Node::erase(size_t i) {
  auto b = keys.begin() + ptrdiff_t(i * size_t(kl));
  keys.erase(b, b + kl);
  recs.erase(recs.begin() + ptrdiff_t(i));
  if (!leaf) kids.erase(kids.begin() + ptrdiff_t(i));
}

void Node::append(const Node& o, size_t from, size_t to) {
  keys.insert(keys.end(), o.keys.begin() + ptrdiff_t(from * size_t(kl)),
              o.keys.begin() + ptrdiff_t(to * size_t(kl)));
  recs.insert(recs.end(), o.recs.begin() + ptrdiff_t(from), o.recs.begin() + ptrdiff_t(to));
  if (!leaf) kids.insert(kids.end(), o.kids.begin() + ptrdiff_t(from), o.kids.begin() + ptrdiff_t(to));
}

int bits_for(uint32_t v) { return v ? int(std::bit_width(v)) : 1; }

void leaf_geometry(uint32_t max_rec, int kbits, int* bpe, int* rbits) {
  int total = bits_for(max_rec) + 2 * kbits;
  int bytes = std::max(3, (total + 7) / 8);
  *bpe = bytes;
  *rbits = std::min(32, bytes * 8 - 2 * kbits);
}

namespace {

struct LeafFields {
  uint32_t rmask;
  uint32_t dmask, tmask;
  int rbits, dbits, bpe;
};

inline uint64_t read_le(const uint8_t* p, int bytes) {
  if (bytes == 3) return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16;
  if (bytes == 4) return rd32(p);
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

bool leaf_fields(const uint8_t* page, int n, LeafFields* f, std::string* why) {
  f->rmask = rd32(page + 14);
  f->dmask = page[18];
  f->tmask = page[19];
  f->rbits = page[20];
  f->dbits = page[21];
  int tbits = page[22];
  f->bpe = page[23];
  if (n == 0) return true;
  if (f->bpe < 1 || f->bpe > 8 || f->rbits > 32 || f->dbits > 8 || tbits > 8 ||
      f->rbits + f->dbits + tbits > f->bpe * 8) {
    *why = "leaf page with impossible entry layout";
    return false;
  }
  if (n * f->bpe > kLeafRoom) {
    *why = "leaf page with more entries than fit";
    return false;
  }
  return true;
}

struct LeafEntry {
  uint32_t rec;
  int dup, trail, own;
};

// Reads entry i (its bytes at ent) and moves *pos back over the entry's own key bytes, which
// must stay above floor (the end of the entries). false with the reason in *why on damage.
inline bool read_entry(const uint8_t* ent, const LeafFields& f, int i, int kl, int floor, int* pos,
                       LeafEntry* e, std::string* why) {
  uint64_t v = read_le(ent, f.bpe);
  e->rec = uint32_t(v) & f.rmask;
  e->dup = int((v >> f.rbits) & f.dmask);
  e->trail = int((v >> (f.rbits + f.dbits)) & f.tmask);
  if (e->dup + e->trail > kl || (i == 0 && e->dup > 0)) {
    *why = "leaf entry with impossible byte counts";
    return false;
  }
  e->own = kl - e->dup - e->trail;
  *pos -= e->own;
  if (*pos < floor) {
    *why = "leaf keys overlap the entries";
    return false;
  }
  return true;
}

}  // namespace

bool check_page(const uint8_t* page, int kl, std::string* why) {
  uint16_t attr = rd16(page);
  int n = rd16(page + 2);
  if (attr > 3) {
    *why = "page of unknown kind";
    return false;
  }
  if (attr & 2) {
    LeafFields f;
    return leaf_fields(page, n, &f, why);
  }
  if (n > inner_capacity(kl)) {
    *why = "interior page with more entries than fit";
    return false;
  }
  if (n == 0) {
    *why = "interior page without entries";
    return false;
  }
  return true;
}

bool decode_page(const uint8_t* page, uint32_t off, int kl, uint8_t fill, Node* out,
                 std::string* why) {
  if (!check_page(page, kl, why)) return false;
  uint16_t attr = rd16(page);
  int n = rd16(page + 2);
  out->off = off;
  out->leaf = (attr & 2) != 0;
  out->root = (attr & 1) != 0;
  out->left = rd32(page + 4);
  out->right = rd32(page + 8);
  out->kl = kl;
  out->keys.resize(size_t(n) * size_t(kl));
  out->recs.resize(size_t(n));
  out->kids.clear();
  if (!out->leaf) {
    out->kids.resize(size_t(n));
    const uint8_t* e = page + kInnerHead;
    for (int i = 0; i < n; ++i, e += kl + 8) {
      std::memcpy(out->key(size_t(i)), e, size_t(kl));
      out->recs[size_t(i)] = rd32be(e + kl);
      out->kids[size_t(i)] = rd32be(e + kl + 4);
    }
    return true;
  }
  LeafFields f;
  leaf_fields(page, n, &f, why);
  int floor = kLeafHead + n * f.bpe;
  int pos = kPageSize;
  const uint8_t* ent = page + kLeafHead;
  uint8_t* prev = nullptr;
  LeafEntry e;
  for (int i = 0; i < n; ++i, ent += f.bpe) {
    if (!read_entry(ent, f, i, kl, floor, &pos, &e, why)) return false;
    uint8_t* k = out->key(size_t(i));
    if (e.dup) std::memcpy(k, prev, size_t(e.dup));
    std::memcpy(k + e.dup, page + pos, size_t(e.own));
    std::memset(k + e.dup + e.own, fill, size_t(e.trail));
    out->recs[size_t(i)] = e.rec;
    prev = k;
  }
  return true;
}

bool leaf_layout_ok(const uint8_t* page, int kl, std::string* why) {
  int n = rd16(page + 2);
  LeafFields f;
  if (!leaf_fields(page, n, &f, why)) return false;
  if (n == 0) return true;
  int tbits = page[22];
  auto mask = [](int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; };
  if (f.rmask != mask(f.rbits) || f.dmask != mask(f.dbits) || f.tmask != mask(tbits)) {
    *why = "leaf masks disagree with their bit counts";
    return false;
  }
  int own = 0;
  int stored = 0;  // bytes of the previous key that are not trailing fill
  const uint8_t* ent = page + kLeafHead;
  for (int i = 0; i < n; ++i, ent += f.bpe) {
    uint64_t v = read_le(ent, f.bpe);
    int dup = int((v >> f.rbits) & f.dmask), trail = int((v >> (f.rbits + f.dbits)) & f.tmask);
    if (dup > stored) {
      *why = "leaf entry " + std::to_string(i) + " takes bytes the previous key does not store";
      return false;
    }
    own += kl - dup - trail;
    stored = kl - trail;
  }
  if (rd16(page + 12) != kLeafRoom - n * f.bpe - own) {
    *why = "leaf free byte count is wrong";
    return false;
  }
  return true;
}

size_t scan_leaf(const uint8_t* page, int kl, uint8_t fill, const Target& t, bool upper,
                 uint8_t* key_out, uint32_t* rec_out, std::string* why, bool* bad) {
  *bad = false;
  int n = rd16(page + 2);
  LeafFields f;
  if (!leaf_fields(page, n, &f, why)) {
    *bad = true;
    return 0;
  }
  const size_t lim = std::min(t.len, size_t(kl));
  int floor = kLeafHead + n * f.bpe;
  int pos = kPageSize;
  const uint8_t* ent = page + kLeafHead;
  size_t match = 0;  // bytes the previous key shares with the value
  LeafEntry e;
  for (int i = 0; i < n; ++i, ent += f.bpe) {
    if (!read_entry(ent, f, i, kl, floor, &pos, &e, why)) {
      *bad = true;
      return 0;
    }
    // The previous key sorted before the value, differing from it first at byte `match`. A key
    // that repeats that byte of it sorts before as well: its bytes are not needed, since later
    // keys only take bytes up to `match` from it unchanged.
    if (size_t(e.dup) > match && match < lim) continue;
    std::memcpy(key_out + e.dup, page + pos, size_t(e.own));
    if (e.trail) std::memset(key_out + e.dup + e.own, fill, size_t(e.trail));
    // The key shares at least min(dup, match) bytes with the value; compare from there.
    size_t j = std::min(size_t(e.dup), match);
    while (j < lim && key_out[j] == t.value[j]) ++j;
    match = j;
    int c;
    if (j < lim) c = key_out[j] < t.value[j] ? -1 : 1;
    else if (t.len > size_t(kl)) c = -1;
    else if (t.with_recno && t.len == size_t(kl)) c = e.rec < t.recno ? -1 : e.rec > t.recno ? 1 : 0;
    else c = 0;
    if (c > 0 || (c == 0 && !upper)) {
      *rec_out = e.rec;
      return size_t(i);
    }
  }
  return size_t(n);
}

size_t search_inner(const uint8_t* page, int kl, const Target& t, bool upper) {
  size_t lo = 0, hi = rd16(page + 2);
  const uint8_t* base = page + kInnerHead;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    const uint8_t* e = base + mid * size_t(kl + 8);
    int c = t.compare(e, kl, rd32be(e + kl));
    if (c > 0 || (c == 0 && !upper)) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

void prepare_leaf(const Node& node, uint8_t fill, LeafPrep* prep) {
  const int kl = node.kl;
  size_t n = node.n();
  prep->kbits = bits_for(uint32_t(kl));
  prep->trail.resize(n);
  prep->common.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* k = node.key(i);
    int t = 0;
    while (t < kl && k[kl - 1 - t] == fill) ++t;
    prep->trail[i] = uint8_t(t);
    int c = 0;
    if (i > 0) {
      const uint8_t* p = node.key(i - 1);
      while (c < kl && p[c] == k[c]) ++c;
    }
    prep->common[i] = uint8_t(c);
  }
}

namespace {
// Bytes entry i takes from the key before it: what the two share, but never bytes that either
// key leaves to its trailing fill (the previous key's fill is not stored, so a reader that
// rebuilds keys from stored bytes alone could not take them from there).
inline int dup_of(const LeafPrep& prep, size_t i, size_t from, int kl) {
  if (i == from) return 0;
  return std::min({int(prep.common[i]), kl - prep.trail[i], kl - prep.trail[i - 1]});
}
}  // namespace

size_t leaf_bytes(const Node& node, const LeafPrep& prep, size_t from, size_t to) {
  uint32_t max_rec = 0;
  size_t own = 0;
  for (size_t i = from; i < to; ++i) {
    max_rec = std::max(max_rec, node.recs[i]);
    own += size_t(node.kl - dup_of(prep, i, from, node.kl) - prep.trail[i]);
  }
  int bpe, rbits;
  leaf_geometry(max_rec, prep.kbits, &bpe, &rbits);
  return size_t(kLeafHead) + (to - from) * size_t(bpe) + own;
}

void encode_page(const Node& node, const LeafPrep* prep, size_t from, size_t to, uint16_t attr,
                 uint32_t left, uint32_t right, uint8_t* out) {
  std::memset(out, 0, kPageSize);
  const int kl = node.kl;
  wr16(out, attr);
  wr16(out + 2, uint32_t(to - from));
  wr32(out + 4, left);
  wr32(out + 8, right);
  if (!node.leaf) {
    uint8_t* e = out + kInnerHead;
    for (size_t i = from; i < to; ++i, e += kl + 8) {
      std::memcpy(e, node.key(i), size_t(kl));
      wr32be(e + kl, node.recs[i]);
      wr32be(e + kl + 4, node.kids[i]);
    }
    return;
  }
  uint32_t max_rec = 0;
  for (size_t i = from; i < to; ++i) max_rec = std::max(max_rec, node.recs[i]);
  int bpe, rbits;
  const int kbits = prep->kbits;
  leaf_geometry(max_rec, kbits, &bpe, &rbits);
  uint32_t rmask = rbits >= 32 ? 0xFFFFFFFFu : (1u << rbits) - 1;
  uint32_t kmask = (1u << kbits) - 1;
  wr32(out + 14, rmask);
  out[18] = uint8_t(kmask);
  out[19] = uint8_t(kmask);
  out[20] = uint8_t(rbits);
  out[21] = uint8_t(kbits);
  out[22] = uint8_t(kbits);
  out[23] = uint8_t(bpe);
  uint8_t* ent = out + kLeafHead;
  int pos = kPageSize;
  for (size_t i = from; i < to; ++i, ent += bpe) {
    int dup = dup_of(*prep, i, from, kl);
    int trail = prep->trail[i];
    int own = kl - dup - trail;
    pos -= own;
    std::memcpy(out + pos, node.key(i) + dup, size_t(own));
    uint64_t v = uint64_t(node.recs[i]) | uint64_t(dup) << rbits |
                 uint64_t(trail) << (rbits + kbits);
    for (int b = 0; b < bpe; ++b) ent[b] = uint8_t(v >> (8 * b));
  }
  wr16(out + 12, uint32_t(pos - (kLeafHead + int(to - from) * bpe)));
}

}  // namespace dv::cdx::detail
