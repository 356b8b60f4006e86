// Changing a tag's tree: inserting and removing entries with page splits, merges, root growth
// and collapse. A changed page is always decoded, changed and encoded whole, so the leaf
// compression (duplicate and trailing counts, masks, bits per field) is recomputed exactly.
// Interior entries carry the last key and record number of their child; every change that moves
// the last entry of a page is carried up to its parent.
//
// Depth. An interior page of three or more entries splits into halves of two or more, which keeps
// the tree as shallow as any B-tree. Keys of 159 bytes and more leave room for only two entries,
// so one half of a split has a single child, and a single-child page under a single-child page
// lets the tree deepen at every leaf split (inserts at one edge do exactly that). For such keys
// the pages keep the rule that every page with one child has a sibling with two: a page that
// overflows hands an entry to a sibling that has one before it splits, and a split keeps the two
// pages just made below together, the entry that was there before alone. A tree of depth d then
// has at least F(d + 1) leaves (Fibonacci), which bounds its depth (kWriterDepth).
#include <algorithm>

#include "platform/table/cdx/impl.h"

namespace dv::cdx::detail {

bool load(Index::Impl& ix, const TagState& t, uint32_t off, Node* out, std::string* why) {
  const uint8_t* p = ix.page(off, why);
  if (!p) return false;
  return decode_page(p, off, t.kl, t.fill, out, why);
}

bool descend(Index::Impl& ix, const TagState& t, const Target& target, bool upper,
             std::vector<PathStep>* path, std::string* why) {
  path->clear();
  uint32_t off = ix.root(t);
  const size_t esize = size_t(t.kl) + 8;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    const uint8_t* p = ix.page(off, why);
    if (!p || !check_page(p, t.kl, why)) return false;
    if (rd16(p) & 2) {
      path->push_back({off, 0});
      return true;
    }
    size_t n = rd16(p + 2);
    size_t i = search_inner(p, t.kl, target, upper);
    if (i >= n) i = n - 1;
    path->push_back({off, i});
    off = rd32be(p + kInnerHead + i * esize + size_t(t.kl) + 4);
  }
  *why = "tree deeper than possible (a page refers back up the tree)";
  return false;
}

bool find_key(Index::Impl& ix, const TagState& t, const uint8_t* key, bool* found,
              uint32_t* rec, std::string* why) {
  *found = false;
  std::vector<PathStep> path;
  Target tg{key, size_t(t.kl), false, 0};
  if (!descend(ix, t, tg, false, &path, why)) return false;
  uint8_t buf[kMaxKeyLen];
  uint32_t off = path.back().off;
  size_t max_hops = ix.size / kPageSize + 1;
  for (size_t hops = 0; hops <= max_hops; ++hops) {
    const uint8_t* p = ix.page(off, why);
    if (!p || !check_page(p, t.kl, why)) return false;
    if (!(rd16(p) & 2)) {
      *why = "interior page among the leaves";
      return false;
    }
    bool bad;
    size_t i = scan_leaf(p, t.kl, t.fill, tg, false, buf, rec, why, &bad);
    if (bad) return false;
    if (i < rd16(p + 2)) {
      *found = std::memcmp(buf, key, size_t(t.kl)) == 0;
      return true;
    }
    off = rd32(p + 8);
    if (off == kNone) return true;
  }
  *why = "leaf pages form a loop";
  return false;
}

namespace {

uint16_t attr_of(bool leaf, bool root) { return uint16_t((leaf ? 2 : 0) | (root ? 1 : 0)); }

bool rebuild_interior(Index::Impl& ix, TagState& t, std::string* why);

// One change to one tag: the path from the root to the changed leaf and the page writes.
class Change {
 public:
  Change(Index::Impl& ix, TagState& t) : ix_(ix), t_(t) {}

  std::vector<PathStep> path;
  std::string why;

  Status failed() const { return Status::failure(ix_.damaged(t_, why)); }

  // Writes node (standing at path[level]) back, splitting, merging, freeing or collapsing it as
  // its new size asks, and carries the change up the path. fresh: for an interior node, the
  // first of two entries that a split below has just put in place of one (-1: none).
  bool store(int level, Node& node, int fresh = -1);

  // Descends to the leaf where the entry (key, rec) belongs and loads it into *leaf (path set);
  // *at receives the position of the first entry not below it, *exact whether that entry is it.
  // A tree of kWriterDepth pages or more first has its interior pages built anew.
  bool find_leaf(const uint8_t* key, uint32_t rec, Node* leaf, size_t* at, bool* exact);
  // Stores a leaf found by find_leaf after a change to it.
  Status store_leaf(Node& leaf);

 private:
  using Groups = std::vector<std::pair<size_t, size_t>>;

  Groups split_groups(const Node& node);
  bool underfull(const Node& node);
  bool fits(Node& node);
  bool write(const Node& node, size_t from, size_t to, uint32_t off, bool root, uint32_t left,
             uint32_t right);
  bool set_link(uint32_t off, int at, uint32_t value);
  bool fix_parent_key(int level, const Node& node);
  // The parent of the node at path[level], checked to still hold the path's entry.
  bool load_parent(int level, Node* parent);
  // The page of parent's entry i, checked to be of node's kind.
  bool load_sibling(const Node& parent, size_t i, const Node& node, Node* out);
  bool try_merge(int level, Node& node, bool* merged);
  // An interior node of three entries where two fit hands its entry next to its sibling over
  // when that sibling has a single one; *shifted tells whether it did.
  bool try_shift(int level, Node& node, bool* shifted);
  bool collapse(Node& root);

  Index::Impl& ix_;
  TagState& t_;
  LeafPrep prep_;
  uint8_t buf_[kPageSize];
};

bool Change::write(const Node& node, size_t from, size_t to, uint32_t off, bool root,
                   uint32_t left, uint32_t right) {
  if (!ix_.page(off, &why)) return false;
  encode_page(node, node.leaf ? &prep_ : nullptr, from, to, attr_of(node.leaf, root), left,
              right, buf_);
  std::memcpy(ix_.wpage(off), buf_, kPageSize);
  ix_.dirty = true;
  return true;
}

bool Change::set_link(uint32_t off, int at, uint32_t value) {
  if (off == kNone) return true;
  const uint8_t* p = ix_.page(off, &why);
  if (!p || !check_page(p, t_.kl, &why)) return false;
  wr32(ix_.wpage(off) + at, value);
  return true;
}

Change::Groups Change::split_groups(const Node& node) {
  const size_t n = node.n();
  Groups g;
  if (!node.leaf) {
    size_t cap = size_t(inner_capacity(t_.kl));
    if (n <= cap) return {{0, n}};
    size_t k = (n + cap - 1) / cap;
    size_t at = 0;
    for (size_t i = 0; i < k; ++i) {
      size_t len = n / k + (i < n % k ? 1 : 0);
      g.emplace_back(at, at + len);
      at += len;
    }
    return g;
  }
  if (leaf_bytes(node, prep_, 0, n) <= size_t(kLeafFill)) return {{0, n}};
  // Pack greedily with a byte target per page: first the full page size to learn how many pages
  // are needed, then the average, so that the pages come out about equally full.
  auto pack = [&](size_t target, Groups* out) {
    out->clear();
    size_t s = 0;
    while (s < n) {
      size_t e = s + 1;
      while (e < n) {
        size_t b = leaf_bytes(node, prep_, s, e + 1);
        if (b > size_t(kLeafFill)) break;
        ++e;
        if (b >= target) break;
      }
      out->emplace_back(s, e);
      s = e;
    }
  };
  Groups full;
  pack(kLeafFill, &full);
  size_t total = 0;
  for (auto& [s, e] : full) total += leaf_bytes(node, prep_, s, e);
  pack((total + full.size() - 1) / full.size(), &g);
  return g.size() <= full.size() ? g : full;
}

bool Change::underfull(const Node& node) {
  if (node.leaf) return leaf_bytes(node, prep_, 0, node.n()) < size_t(kPageSize / 4);
  int cap = inner_capacity(t_.kl);
  return int(node.n()) * 4 < cap || node.n() == 1;
}

bool Change::fits(Node& node) {
  if (!node.leaf) return int(node.n()) <= inner_capacity(t_.kl);
  prepare_leaf(node, t_.fill, &prep_);
  return leaf_bytes(node, prep_, 0, node.n()) <= size_t(kLeafFill);
}

bool Change::fix_parent_key(int level, const Node& node) {
  const PathStep& up = path[size_t(level - 1)];
  const uint8_t* p = ix_.page(up.off, &why);
  if (!p || !check_page(p, t_.kl, &why)) return false;
  if (up.idx >= rd16(p + 2)) {
    why = "interior page changed under the update";
    return false;
  }
  const uint8_t* e = p + kInnerHead + up.idx * (size_t(t_.kl) + 8);
  size_t last = node.n() - 1;
  if (std::memcmp(e, node.key(last), size_t(t_.kl)) == 0 && rd32be(e + t_.kl) == node.recs[last])
    return true;
  Node parent;
  if (!load(ix_, t_, up.off, &parent, &why)) return false;
  parent.set(up.idx, node.key(last), node.recs[last]);
  return store(level - 1, parent);
}

bool Change::load_parent(int level, Node* parent) {
  const PathStep& up = path[size_t(level - 1)];
  if (!load(ix_, t_, up.off, parent, &why)) return false;
  if (parent->leaf || up.idx >= parent->n()) {
    why = "interior page changed under the update";
    return false;
  }
  return true;
}

bool Change::load_sibling(const Node& parent, size_t i, const Node& node, Node* out) {
  if (!load(ix_, t_, parent.kids[i], out, &why)) return false;
  if (out->leaf != node.leaf) {
    why = "leaf and interior pages on one level";
    return false;
  }
  return true;
}

bool Change::try_merge(int level, Node& node, bool* merged) {
  *merged = false;
  const PathStep& up = path[size_t(level - 1)];
  Node parent;
  if (!load_parent(level, &parent)) return false;
  size_t li, ri;
  if (up.idx + 1 < parent.n()) li = up.idx, ri = up.idx + 1;
  else if (up.idx > 0) li = up.idx - 1, ri = up.idx;
  else return true;
  Node other;
  if (!load_sibling(parent, li == up.idx ? ri : li, node, &other)) return false;
  const Node& L = li == up.idx ? node : other;
  const Node& R = li == up.idx ? other : node;
  Node m;
  m.kl = t_.kl;
  m.leaf = node.leaf;
  m.off = L.off;
  m.left = L.left;
  m.right = R.right;
  m.append(L, 0, L.n());
  m.append(R, 0, R.n());
  if (!fits(m)) {
    if (node.leaf) prepare_leaf(node, t_.fill, &prep_);
    return true;
  }
  if (!write(m, 0, m.n(), m.off, false, m.left, m.right)) return false;
  if (!set_link(R.right, 4, L.off)) return false;
  ix_.release(R.off);
  parent.erase(ri);
  parent.set(li, m.key(m.n() - 1), m.recs[m.n() - 1]);
  *merged = true;
  return store(level - 1, parent);
}

bool Change::try_shift(int level, Node& node, bool* shifted) {
  *shifted = false;
  const PathStep& up = path[size_t(level - 1)];
  Node parent;
  if (!load_parent(level, &parent)) return false;
  if (parent.n() < 2) return true;
  const size_t bi = up.idx + 1 < parent.n() ? up.idx + 1 : up.idx - 1;
  Node bro;
  if (!load_sibling(parent, bi, node, &bro)) return false;
  if (bro.n() != 1) return true;
  // The entry next to the sibling moves over; only the last key of the left one of the two
  // changes.
  if (bi > up.idx) {
    const size_t last = node.n() - 1;
    bro.insert(0, node.key(last), node.recs[last], node.kids[last]);
    node.erase(last);
  } else {
    bro.insert(1, node.key(0), node.recs[0], node.kids[0]);
    node.erase(0);
  }
  if (!write(node, 0, node.n(), node.off, false, node.left, node.right) ||
      !write(bro, 0, bro.n(), bro.off, false, bro.left, bro.right))
    return false;
  const Node& left = bi > up.idx ? node : bro;
  const size_t li = std::min(bi, up.idx);
  parent.set(li, left.key(left.n() - 1), left.recs[left.n() - 1]);
  *shifted = true;
  return store(level - 1, parent);
}

bool Change::collapse(Node& root) {
  // A root with one child hands the root over to that child.
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    uint32_t child = root.kids[0];
    const uint8_t* p = ix_.page(child, &why);
    if (!p || !check_page(p, t_.kl, &why)) return false;
    uint8_t* w = ix_.wpage(child);
    wr16(w, rd16(w) | 1);
    wr32(w + 4, kNone);
    wr32(w + 8, kNone);
    ix_.set_root(t_, child);
    ix_.release(root.off);
    if (rd16(w) & 2 || rd16(w + 2) != 1) return true;
    if (!load(ix_, t_, child, &root, &why)) return false;
  }
  why = "tree deeper than possible";
  return false;
}

bool Change::find_leaf(const uint8_t* key, uint32_t rec, Node* leaf, size_t* at, bool* exact) {
  Target tg{key, size_t(t_.kl), true, rec};
  if (!descend(ix_, t_, tg, false, &path, &why)) return false;
  if (path.size() >= size_t(kWriterDepth)) {
    if (!rebuild_interior(ix_, t_, &why)) return false;
    if (!descend(ix_, t_, tg, false, &path, &why)) return false;
  }
  if (!load(ix_, t_, path.back().off, leaf, &why)) return false;
  size_t lo = 0, hi = leaf->n();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (compare_entry(leaf->key(mid), leaf->recs[mid], key, rec, t_.kl) < 0) lo = mid + 1;
    else hi = mid;
  }
  *at = lo;
  *exact = lo < leaf->n() && compare_entry(leaf->key(lo), leaf->recs[lo], key, rec, t_.kl) == 0;
  return true;
}

Status Change::store_leaf(Node& leaf) {
  ++ix_.gen;
  ix_.dirty = true;
  if (!store(int(path.size()) - 1, leaf)) return failed();
  return {};
}

bool Change::store(int level, Node& node, int fresh) {
  const bool is_root = level == 0;
  if (node.n() == 0) {
    if (is_root) {
      node.leaf = true;
      node.kids.clear();
      prepare_leaf(node, t_.fill, &prep_);
      return write(node, 0, 0, node.off, true, kNone, kNone);
    }
    if (!set_link(node.left, 8, node.right) || !set_link(node.right, 4, node.left)) return false;
    ix_.release(node.off);
    Node parent;
    if (!load(ix_, t_, path[size_t(level - 1)].off, &parent, &why)) return false;
    parent.erase(path[size_t(level - 1)].idx);
    return store(level - 1, parent);
  }
  if (is_root && !node.leaf && node.n() == 1) return collapse(node);
  if (node.leaf) prepare_leaf(node, t_.fill, &prep_);
  Groups groups = split_groups(node);
  if (!node.leaf && node.n() == 3 && inner_capacity(t_.kl) == 2) {
    if (!is_root) {
      bool shifted;
      if (!try_shift(level, node, &shifted)) return false;
      if (shifted) return true;
    }
    if (fresh == 1) groups = {{0, 1}, {1, 3}};  // else the default {0, 2}, {2, 3} serves
  }
  if (groups.size() == 1) {
    if (!is_root && underfull(node)) {
      bool merged;
      if (!try_merge(level, node, &merged)) return false;
      if (merged) return true;
    }
    if (!write(node, 0, node.n(), node.off, is_root, node.left, node.right)) return false;
    return is_root || fix_parent_key(level, node);
  }

  // Split: the first part stays in the page, the others go to new pages to its right.
  std::vector<uint32_t> offs(groups.size(), node.off);
  for (size_t g = 1; g < groups.size(); ++g)
    if (!ix_.alloc(&offs[g], &why)) return false;
  for (size_t g = 0; g < groups.size(); ++g) {
    uint32_t left = g == 0 ? node.left : offs[g - 1];
    uint32_t right = g + 1 < groups.size() ? offs[g + 1] : node.right;
    if (!write(node, groups[g].first, groups[g].second, offs[g], false, left, right)) return false;
  }
  if (!set_link(node.right, 4, offs.back())) return false;
  Node parent;
  size_t at = 0;
  if (is_root) {
    parent.kl = t_.kl;
    parent.leaf = false;
    if (!ix_.alloc(&parent.off, &why)) return false;
    ix_.set_root(t_, parent.off);
    parent.insert(0, node.key(groups[0].second - 1), node.recs[groups[0].second - 1], offs[0]);
  } else {
    if (!load(ix_, t_, path[size_t(level - 1)].off, &parent, &why)) return false;
    at = path[size_t(level - 1)].idx;
    parent.set(at, node.key(groups[0].second - 1), node.recs[groups[0].second - 1]);
  }
  for (size_t g = 1; g < groups.size(); ++g) {
    size_t last = groups[g].second - 1;
    parent.insert(at + g, node.key(last), node.recs[last], offs[g]);
  }
  return store(is_root ? 0 : level - 1, parent, groups.size() == 2 ? int(at) : -1);
}

// Builds the interior pages of tag t anew over its leaves, each level as full as it goes (pages
// of one level differ by one entry at most). The leaves stay where they are, so cursors standing
// in them keep their place; the old interior pages go to the free list. Pages are read through
// the map one at a time: no level is held in memory but the offsets of its pages.
bool rebuild_interior(Index::Impl& ix, TagState& t, std::string* why) {
  const size_t kl = size_t(t.kl);
  const size_t cap = size_t(inner_capacity(t.kl));
  const size_t max_pages = ix.size / kPageSize + 1;
  // The leftmost page of each interior level, root first.
  std::vector<uint32_t> starts;
  for (uint32_t off = ix.root(t);;) {
    const uint8_t* p = ix.page(off, why);
    if (!p || !check_page(p, t.kl, why)) return false;
    if (rd16(p) & 2) break;
    if (starts.size() >= size_t(kMaxDepth) || rd16(p + 2) == 0) {
      *why = rd16(p + 2) ? "tree deeper than possible (a page refers back up the tree)"
                         : "empty interior page";
      return false;
    }
    starts.push_back(off);
    off = rd32be(p + kInnerHead + kl + 4);
  }
  if (starts.empty()) return true;
  // Every old interior page, level by level; `level` ends as the pages right above the leaves.
  std::vector<uint32_t> old, level;
  for (uint32_t first : starts) {
    level.clear();
    for (uint32_t off = first; off != kNone;) {
      const uint8_t* p = ix.page(off, why);
      if (!p || !check_page(p, t.kl, why)) return false;
      if (rd16(p) & 2) {
        *why = "leaf and interior pages on one level";
        return false;
      }
      old.push_back(off);
      level.push_back(off);
      if (old.size() > max_pages) {
        *why = "pages form a loop";
        return false;
      }
      off = rd32(p + 8);
    }
  }
  // Each new level takes one entry per child: at first the entries of the old pages right above
  // the leaves, after that the last entry of each page of the level just made.
  uint8_t buf[kPageSize];
  for (bool above_leaves = true;; above_leaves = false) {
    size_t n = level.size();
    if (above_leaves) {
      n = 0;
      for (uint32_t off : level) n += rd16(ix.map + off + 2);
    }
    if (n == 1) {  // a single leaf is the whole tree
      uint32_t leaf = rd32be(ix.map + level[0] + kInnerHead + kl + 4);
      uint8_t* w = ix.wpage(leaf);
      wr16(w, rd16(w) | 1);
      wr32(w + 4, kNone);
      wr32(w + 8, kNone);
      ix.set_root(t, leaf);
      break;
    }
    const size_t pages = (n + cap - 1) / cap;
    std::vector<uint32_t> offs(pages);
    for (uint32_t& o : offs)
      if (!ix.alloc(&o, why)) return false;
    Node node;
    node.kl = t.kl;
    node.leaf = false;
    size_t at = 0;
    auto take = [&](const uint8_t* e, uint32_t child) {
      node.insert(node.n(), e, rd32be(e + kl), child);
      if (node.n() < n / pages + (at < n % pages ? 1 : 0)) return;
      encode_page(node, nullptr, 0, node.n(), attr_of(false, pages == 1),
                  at ? offs[at - 1] : kNone, at + 1 < pages ? offs[at + 1] : kNone, buf);
      std::memcpy(ix.wpage(offs[at]), buf, kPageSize);
      node = Node{};
      node.kl = t.kl;
      node.leaf = false;
      ++at;
    };
    for (uint32_t off : level) {
      const uint8_t* p = ix.map + off;  // read after the allocations, which may map the file anew
      const size_t m = rd16(p + 2);
      if (above_leaves) {
        for (size_t i = 0; i < m; ++i) {
          const uint8_t* e = p + kInnerHead + i * (kl + 8);
          take(e, rd32be(e + kl + 4));
        }
      } else {
        take(p + kInnerHead + (m - 1) * (kl + 8), off);
      }
    }
    if (pages == 1) {
      ix.set_root(t, offs[0]);
      break;
    }
    level.swap(offs);
  }
  for (uint32_t off : old) ix.release(off);
  ix.dirty = true;
  ++ix.gen;
  return true;
}

}  // namespace

Status tree_insert(Index::Impl& ix, TagState& t, const uint8_t* key, uint32_t rec) {
  Change c(ix, t);
  if (t.info.unique) {
    bool found;
    uint32_t have;
    if (!find_key(ix, t, key, &found, &have, &c.why)) return c.failed();
    if (found) {
      if (have <= rec) return {};
      Status s = tree_remove(ix, t, key, have, &found);
      if (!s) return s;
    }
  }
  Node leaf;
  size_t at;
  bool exact;
  if (!c.find_leaf(key, rec, &leaf, &at, &exact)) return c.failed();
  if (exact) return {};
  leaf.insert(at, key, rec);
  return c.store_leaf(leaf);
}

Status tree_remove(Index::Impl& ix, TagState& t, const uint8_t* key, uint32_t rec, bool* found) {
  *found = false;
  Change c(ix, t);
  Node leaf;
  size_t at;
  bool exact;
  if (!c.find_leaf(key, rec, &leaf, &at, &exact)) return c.failed();
  if (!exact) return {};
  *found = true;
  leaf.erase(at);
  return c.store_leaf(leaf);
}

Status tree_free(Index::Impl& ix, TagState& t) {
  std::string why;
  std::vector<uint32_t> level{ix.root(t)}, next, all;
  size_t max_pages = ix.size / kPageSize + 1;
  for (int depth = 0; !level.empty(); ++depth) {
    if (depth > kMaxDepth) return Status::failure(ix.damaged(t, "tree deeper than possible"));
    next.clear();
    for (uint32_t off : level) {
      const uint8_t* p = ix.page(off, &why);
      if (!p || !check_page(p, t.kl, &why)) return Status::failure(ix.damaged(t, why));
      all.push_back(off);
      if (all.size() > max_pages) return Status::failure(ix.damaged(t, "pages form a loop"));
      if (rd16(p) & 2) continue;
      for (size_t i = 0, n = rd16(p + 2); i < n; ++i)
        next.push_back(rd32be(p + kInnerHead + i * (size_t(t.kl) + 8) + size_t(t.kl) + 4));
    }
    level.swap(next);
  }
  std::sort(all.begin(), all.end());
  if (std::adjacent_find(all.begin(), all.end()) != all.end())
    return Status::failure(ix.damaged(t, "a page is used twice"));
  for (uint32_t off : all) ix.release(off);
  ++ix.gen;
  return {};
}

}  // namespace dv::cdx::detail
