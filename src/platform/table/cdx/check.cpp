// Integrity check of a whole index file: every tag's tree level by level, the free list, and
// that each 512-byte page of the file belongs to exactly one of the file header, a tag header,
// a tree or the free list.
#include <algorithm>

#include "platform/table/cdx/impl.h"

namespace dv::cdx {

using namespace detail;

namespace {

class Checker {
 public:
  Checker(Index::Impl& ix, bool exact) : ix_(ix), exact_(exact), owner_(ix.size / kPageSize, 0) {}

  void problem(const std::string& what) {
    if (problems_.size() < 20) problems_.push_back(what);
  }

  bool claim(uint32_t off, const std::string& what) {
    if (off % kPageSize != 0 || size_t(off) / kPageSize >= owner_.size()) {
      problem(what + ": page " + std::to_string(off) + " outside the file");
      return false;
    }
    if (owner_[off / kPageSize]) {
      problem(what + ": page " + std::to_string(off) + " is used twice");
      return false;
    }
    owner_[off / kPageSize] = 1;
    return true;
  }

  void tree(const TagState& t, const std::string& name) {
    std::vector<uint32_t> level{ix_.root(t)};
    std::vector<uint8_t> last_key;  // previous leaf entry, for the order across leaves
    uint32_t last_rec = 0;
    bool have_last = false;
    // Expected (key, record) of each page of the level, from the parent entries.
    std::vector<std::pair<std::string, uint32_t>> expect;
    for (int depth = 0; !level.empty(); ++depth) {
      if (depth > kMaxDepth) return problem(name + ": tree deeper than possible");
      std::vector<uint32_t> next;
      std::vector<std::pair<std::string, uint32_t>> next_expect;
      bool leaves = false;
      for (size_t i = 0; i < level.size(); ++i) {
        uint32_t off = level[i];
        if (!claim(off, name)) return;
        Node node;
        std::string why;
        if (!load(ix_, t, off, &node, &why)) return problem(name + ": " + why);
        if (i == 0) leaves = node.leaf;
        if (node.leaf != leaves) return problem(name + ": leaves and interior pages on one level");
        if (node.root != (depth == 0)) problem(name + ": root mark wrong on page " + std::to_string(off));
        uint32_t want_left = i == 0 ? kNone : level[i - 1];
        uint32_t want_right = i + 1 == level.size() ? kNone : level[i + 1];
        if (node.left != want_left || node.right != want_right)
          problem(name + ": sibling links wrong on page " + std::to_string(off));
        if (node.n() == 0 && depth > 0) problem(name + ": empty page " + std::to_string(off));
        for (size_t k = 1; k < node.n(); ++k)
          if (compare_entry(node.key(k - 1), node.recs[k - 1], node.key(k), node.recs[k], t.kl) >= 0)
            problem(name + ": entries out of order on page " + std::to_string(off));
        if (depth > 0 && node.n() > 0) {
          const auto& [ek, er] = expect[i];
          if (std::memcmp(ek.data(), node.key(node.n() - 1), size_t(t.kl)) != 0 ||
              er != node.recs[node.n() - 1])
            problem(name + ": interior key differs from the last key of page " +
                    std::to_string(off));
        }
        if (node.leaf) {
          if (node.n() > 0) {
            if (have_last && compare_entry(last_key.data(), last_rec, node.key(0), node.recs[0],
                                           t.kl) >= 0)
              problem(name + ": leaves out of order at page " + std::to_string(off));
            if (have_last && t.info.unique &&
                std::memcmp(last_key.data(), node.key(0), size_t(t.kl)) == 0)
              problem(name + ": unique tag holds a key twice");
            last_key.assign(node.key(node.n() - 1), node.key(node.n() - 1) + t.kl);
            last_rec = node.recs[node.n() - 1];
            have_last = true;
          }
          if (t.info.unique)
            for (size_t k = 1; k < node.n(); ++k)
              if (std::memcmp(node.key(k - 1), node.key(k), size_t(t.kl)) == 0)
                problem(name + ": unique tag holds a key twice");
          const uint8_t* p = ix_.page(off, &why);
          if (p && !leaf_layout_ok(p, t.kl, &why))
            problem(name + ": " + why + " on page " + std::to_string(off));
          // Pages this engine wrote are exactly what it writes for their entries: tightest
          // duplicate counts, smallest fields.
          if (exact_ && p && node.n() > 0) {
            LeafPrep prep;
            prepare_leaf(node, t.fill, &prep);
            uint8_t again[kPageSize];
            bool fits = leaf_bytes(node, prep, 0, node.n()) <= size_t(kLeafFill);
            if (fits)
              encode_page(node, &prep, 0, node.n(), uint16_t(2 | (depth == 0)), node.left,
                          node.right, again);
            if (!fits || std::memcmp(p, again, kPageSize) != 0)
              problem(name + ": leaf page " + std::to_string(off) + " not packed exactly");
          }
        } else {
          for (size_t k = 0; k < node.n(); ++k) {
            next.push_back(node.kids[k]);
            next_expect.emplace_back(
                std::string(reinterpret_cast<const char*>(node.key(k)), size_t(t.kl)),
                node.recs[k]);
          }
        }
      }
      level.swap(next);
      expect.swap(next_expect);
    }
  }

  void free_list() {
    uint32_t off = rd32(ix_.map + 4);
    for (size_t hops = 0; off != 0 && off != kNone; ++hops) {
      if (hops > owner_.size()) return problem("free list loops");
      if (!claim(off, "free list")) return;
      off = rd32(ix_.map + off);
    }
  }

  std::string finish() {
    for (size_t i = 0; i < owner_.size(); ++i)
      if (!owner_[i]) {
        problem("page " + std::to_string(i * kPageSize) + " is neither in a tag nor free");
        break;
      }
    std::string out;
    for (auto& p : problems_) out += (out.empty() ? "" : "; ") + p;
    return out;
  }

 private:
  Index::Impl& ix_;
  bool exact_;
  std::vector<uint8_t> owner_;
  std::vector<std::string> problems_;
};

}  // namespace

std::string Index::check(bool exact) {
  Impl& ix = *impl_;
  if (!ix.refresh()) return ix.error;
  Status s = ix.lock();
  if (!s) return s.message;
  ix.ensure(ix.size + 1);
  std::string out;
  if (ix.size % kPageSize != 0) {
    out = ix.fail("file size is not a whole number of pages");
  } else {
    Checker c(ix, exact);
    c.claim(0, "file header");
    c.claim(kPageSize, "file header");
    c.tree(ix.dir, "tag directory");
    for (auto& t : ix.tags) {
      c.claim(t.header, "tag " + t.info.name + " header");
      c.claim(t.header + kPageSize, "tag " + t.info.name + " header");
      c.tree(t, "tag " + t.info.name);
    }
    c.free_list();
    out = c.finish();
    if (!out.empty()) out = ix.fail(out);
  }
  ix.unlock();
  return out;
}

}  // namespace dv::cdx
