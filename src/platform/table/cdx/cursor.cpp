// Cursors: walking a tag in key order and seeking in it.
//
// A cursor works in stored (ascending) order internally; for a descending tag the public moves
// are mirrored. It stands on one leaf entry and keeps a decoded copy of that leaf, made when it
// first steps within it. Whenever the engine's generation moved (a change by this process, or
// the change counter moved in a shared run) the copy is dropped and the entry is found again by
// key and record number. Leaves are followed through their sibling links; each hop must lead to
// a greater (key, record number) than the last, which keeps a damaged chain from looping.
#include <algorithm>

#include "platform/table/cdx/impl.h"

namespace dv::cdx {

using namespace detail;

namespace {
enum Mode { kLower = 0, kUpper = 1 };
}

Cursor::Cursor(Index& index, int tag) : ix_(index.impl_.get()), tag_(tag) {}

const std::string& Cursor::error() const { return err_; }

std::string_view Cursor::key() const { return key_; }

bool Cursor::fail(const std::string& why) {
  const TagState& t = ix_->tags[size_t(tag_)];
  err_ = ix_->damaged(t, why);
  on_entry_ = false;
  return false;
}

bool Cursor::start() {
  err_.clear();
  if (ix_->run_stale()) {
    err_ = ix_->stale_error();
    on_entry_ = false;
    return false;
  }
  if (tag_ < 0 || size_t(tag_) >= ix_->tags.size()) {
    err_ = ix_->fail("no such tag");
    return false;
  }
  if (!ix_->refresh()) {
    err_ = ix_->error;
    on_entry_ = false;
    return false;
  }
  return true;
}

// Runs op; when it met damage in a shared run, runs it once more under the index-update lock,
// since the damage may only have been another process's change half done.
template <typename Op>
bool Cursor::guarded(Op op) {
  if (!start()) return false;
  const bool retry = ix_->access == Access::Shared && !ix_->locked;
  const bool was_on = on_entry_;
  const uint32_t was_rec = recno_;
  if (retry) saved_key_ = key_;
  bool ok = op();
  if (ok || err_.empty() || !retry) return ok;
  // Back to where the cursor stood; the raised generation makes it find its entry again.
  on_entry_ = was_on;
  key_ = saved_key_;
  recno_ = was_rec;
  Status s = ix_->lock();
  if (!s) return false;
  if (ix_->run_stale()) {
    // The damage is what a bulk run that stopped while making the file again left.
    ix_->unlock();
    err_ = ix_->stale_error();
    on_entry_ = false;
    return false;
  }
  ++ix_->gen;
  std::string why;
  ix_->ensure(ix_->size + 1);
  if (!ix_->load_tags(&why)) {
    ix_->unlock();
    err_ = ix_->fail(why);
    return false;
  }
  ix_->counter = rd32be(ix_->map + 8);
  err_.clear();
  ok = op();
  ix_->unlock();
  return ok;
}

bool Cursor::decode_leaf() {
  const TagState& t = ix_->tags[size_t(tag_)];
  Node node;
  std::string why;
  if (!load(*ix_, t, leaf_, &node, &why)) return fail(why);
  if (!node.leaf) return fail("interior page among the leaves");
  // Every step of a walk must lead to a greater entry: that keeps damaged pages from looping.
  for (size_t i = 1; i < node.n(); ++i)
    if (compare_entry(node.key(i - 1), node.recs[i - 1], node.key(i), node.recs[i], t.kl) >= 0)
      return fail("entries out of order in a leaf");
  keys_ = std::move(node.keys);
  recs_ = std::move(node.recs);
  left_ = node.left;
  right_ = node.right;
  decoded_ = true;
  return true;
}

void Cursor::stand(size_t i) {
  const int kl = ix_->tags[size_t(tag_)].kl;
  idx_ = i;
  key_.assign(reinterpret_cast<const char*>(keys_.data() + i * size_t(kl)), size_t(kl));
  recno_ = recs_[i];
  on_entry_ = true;
}

// Moves to the neighbouring leaf (right when forward) and onto its first (last) entry,
// skipping empty leaves. False at the end of the tag or on damage.
bool Cursor::hop(bool forward) {
  const TagState& t = ix_->tags[size_t(tag_)];
  const std::string from_key = key_;
  const uint32_t from_rec = recno_;
  size_t max_hops = ix_->size / kPageSize + 1;
  for (size_t hops = 0; hops <= max_hops; ++hops) {
    uint32_t next = forward ? right_ : left_;
    if (next == kNone) {
      on_entry_ = false;
      return false;
    }
    leaf_ = next;
    if (!decode_leaf()) return false;
    if (recs_.empty()) continue;
    size_t i = forward ? 0 : recs_.size() - 1;
    int c = compare_entry(keys_.data() + i * size_t(t.kl), recs_[i],
                          reinterpret_cast<const uint8_t*>(from_key.data()), from_rec, t.kl);
    if (forward ? c <= 0 : c >= 0) return fail("leaf pages out of order (a sibling link loops)");
    stand(i);
    return true;
  }
  return fail("leaf pages form a loop");
}

// Makes sure the cursor's copy of its leaf is current; when it was not, finds the entry again.
// *exact: the entry is still there (otherwise the cursor stands on the entry after it, or is
// past the end).
bool Cursor::revalidate(bool* exact) {
  *exact = true;
  if (seen_gen_ != ix_->gen) {
    std::string k = key_;
    uint32_t r = recno_;
    if (!locate(k, r, kLower, true)) {
      if (!err_.empty()) return false;
      *exact = false;  // every entry from this one on went away
      return true;
    }
    *exact = key_ == k && recno_ == r;
  }
  if (decoded_) return true;
  if (!decode_leaf()) return false;
  if (idx_ < recs_.size() && recs_[idx_] == recno_) return true;
  return fail("leaf changed under the cursor");
}

// Positions on the first entry comparing >= 0 (kLower) or > 0 (kUpper) with the value; false
// (without error) when there is none.
bool Cursor::locate(std::string_view value, uint32_t recno, int mode, bool with_recno) {
  const TagState& t = ix_->tags[size_t(tag_)];
  Target tg{reinterpret_cast<const uint8_t*>(value.data()), value.size(), with_recno, recno};
  static thread_local std::vector<PathStep> path;
  std::string why;
  on_entry_ = false;
  decoded_ = false;
  seen_gen_ = ix_->gen;
  if (!descend(*ix_, t, tg, mode == kUpper, &path, &why)) return fail(why);
  leaf_ = path.back().off;
  const uint8_t* p = ix_->page(leaf_, &why);
  if (!p) return fail(why);
  uint8_t buf[kMaxKeyLen];
  uint32_t rec = 0;
  bool bad;
  size_t i = scan_leaf(p, t.kl, t.fill, tg, mode == kUpper, buf, &rec, &why, &bad);
  if (bad) return fail(why);
  if (i < rd16(p + 2)) {
    idx_ = i;
    key_.assign(reinterpret_cast<const char*>(buf), size_t(t.kl));
    recno_ = rec;
    on_entry_ = true;
    return true;
  }
  // Past the end of this leaf: the answer is the first entry of the next non-empty leaf.
  if (!decode_leaf()) return false;
  if (!recs_.empty()) {
    stand(recs_.size() - 1);
  } else {
    key_.assign(size_t(t.kl), '\0');
    recno_ = 0;
  }
  return hop(true);
}

bool Cursor::edge(bool left) {
  const TagState& t = ix_->tags[size_t(tag_)];
  on_entry_ = false;
  decoded_ = false;
  seen_gen_ = ix_->gen;
  std::string why;
  uint32_t off = ix_->root(t);
  for (int depth = 0;; ++depth) {
    if (depth >= kMaxDepth) return fail("tree deeper than possible (a page refers back up the tree)");
    const uint8_t* p = ix_->page(off, &why);
    if (!p || !check_page(p, t.kl, &why)) return fail(why);
    if (rd16(p) & 2) break;
    size_t i = left ? 0 : rd16(p + 2) - 1u;
    off = rd32be(p + kInnerHead + i * (size_t(t.kl) + 8) + size_t(t.kl) + 4);
  }
  leaf_ = off;
  if (!decode_leaf()) return false;
  if (!recs_.empty()) {
    stand(left ? 0 : recs_.size() - 1);
    return true;
  }
  // An empty leaf at the edge: walk on (a tree may hold emptied leaves written by others).
  key_.assign(size_t(t.kl), left ? '\0' : '\xff');
  recno_ = left ? 0 : 0xFFFFFFFFu;
  return hop(left);
}

bool Cursor::step(bool forward) {
  if (!on_entry_) return false;
  bool exact;
  if (!revalidate(&exact)) return false;
  if (!on_entry_) {
    // The entry and everything after it went away: standing past the end.
    if (forward) return false;
    return edge(false);
  }
  if (forward && !exact) return true;  // the entry went away; the one after it stands there
  if (forward) {
    if (idx_ + 1 < recs_.size()) {
      stand(idx_ + 1);
      return true;
    }
    return hop(true);
  }
  if (idx_ > 0) {
    stand(idx_ - 1);
    return true;
  }
  return hop(false);
}

bool Cursor::desc() const { return ix_->tags[size_t(tag_)].info.descending; }

bool Cursor::first() {
  return guarded([&] { return edge(!desc()); });
}

bool Cursor::last() {
  return guarded([&] { return edge(desc()); });
}

bool Cursor::next() {
  return guarded([&] { return step(!desc()); });
}

bool Cursor::prev() {
  return guarded([&] { return step(desc()); });
}

Cursor::Seek Cursor::seek(std::string_view value) {
  Seek r;
  guarded([&] {
    const TagState& t = ix_->tags[size_t(tag_)];
    Target tg{reinterpret_cast<const uint8_t*>(value.data()), value.size(), false, 0};
    if (!desc()) {
      if (!locate(value, 0, kLower, false)) return err_.empty();
    } else {
      // Walking backwards: the last stored entry that does not sort after the value.
      if (locate(value, 0, kUpper, false)) {
        if (!step(false)) return err_.empty();
      } else {
        if (!err_.empty()) return false;
        if (!edge(false)) return err_.empty();
      }
    }
    r.positioned = true;
    r.found = tg.compare(reinterpret_cast<const uint8_t*>(key_.data()), t.kl, recno_) == 0;
    return true;
  });
  return r;
}

bool Cursor::find(std::string_view key, uint32_t recno) {
  return guarded([&] {
    const TagState& t = ix_->tags[size_t(tag_)];
    if (key.size() != size_t(t.kl)) {
      on_entry_ = false;
      return false;
    }
    if (!locate(key, recno, kLower, true)) return false;
    if (key_ == key && recno_ == recno) return true;
    on_entry_ = false;
    return false;
  });
}

}  // namespace dv::cdx
