// Building tags in bulk: sorting the keys and writing each tree bottom-up.
//
// KeySorter keeps each pair as key bytes followed by the record number big-endian, so that one
// byte comparison orders by (key, record number), and sorts the pairs where they lie, most
// significant byte first.
//
// The tree writer fills leaves to the last byte and interior pages to the last entry, one page
// per level at a time: when a page is full the next page of its level is given its offset first,
// so the full page can be written with its right sibling link, and the page's last key goes up
// one level. The one page of the highest level is the root.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/table/cdx/impl.h"
#include "platform/table/disk/fd_io.h"

namespace dv::cdx {

using namespace detail;

// ---- KeySorter ----

namespace {

constexpr size_t kBigBlock = size_t(2) << 20;  // arrays this large come from mmap, in huge pages
constexpr size_t kShortSortBytes = size_t(48) << 20;  // the most pairs sorted through a second array

size_t big_round(size_t bytes) { return (bytes + kBigBlock - 1) / kBigBlock * kBigBlock; }

// Bytes b[from..lim) that every one of the n pairs (rs bytes each) shares with the first one.
size_t shared_bytes(const uint8_t* b, size_t n, size_t rs, size_t from, size_t lim) {
  size_t len = lim - from;
  for (size_t i = 1; i < n && len > 0; ++i) {
    const uint8_t* p = b + i * rs + from;
    size_t k = 0;
    while (k < len && p[k] == b[from + k]) ++k;
    len = k;
  }
  return len;
}

// Swaps two pairs of rs bytes, a word at a time.
inline void swap_pairs(uint8_t* a, uint8_t* b, size_t rs) {
  size_t i = 0;
  for (; i + 8 <= rs; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    std::memcpy(a + i, &y, 8);
    std::memcpy(b + i, &x, 8);
  }
  for (; i < rs; ++i) std::swap(a[i], b[i]);
}

// Sorts the n pairs at b (rs bytes each) by their bytes from `from` on; the bytes before are
// equal in all of them. For short runs.
void insertion_sort(uint8_t* b, size_t n, size_t rs, size_t from) {
  uint8_t held[kMaxKeyLen + 4];
  for (size_t i = 1; i < n; ++i) {
    uint8_t* p = b + i * rs;
    if (std::memcmp(p - rs + from, p + from, rs - from) <= 0) continue;
    std::memcpy(held, p, rs);
    size_t j = i;
    while (j > 0 && std::memcmp(b + (j - 1) * rs + from, held + from, rs - from) > 0) --j;
    std::memmove(b + (j + 1) * rs, b + j * rs, (i - j) * rs);
    std::memcpy(b + j * rs, held, rs);
  }
}

// An array of bytes from the kernel, in huge pages where it offers them; empty when refused.
class BigArray {
 public:
  explicit BigArray(size_t bytes) : len_(big_round(bytes)) {
    void* p = ::mmap(nullptr, len_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    ::madvise(p, len_, MADV_HUGEPAGE);
    p_ = static_cast<uint8_t*>(p);
  }
  BigArray(const BigArray&) = delete;
  BigArray& operator=(const BigArray&) = delete;
  ~BigArray() {
    if (p_) ::munmap(p_, len_);
  }
  uint8_t* data() const { return p_; }

 private:
  size_t len_;
  uint8_t* p_ = nullptr;
};

// Sorts the n pairs at a (RS bytes each: kl key bytes, then the record number), which come in
// record number order, by their keys, keeping that order among equal keys: one stable pass per key
// byte, last byte first, through tmp (as large as a). A byte that all pairs share takes no pass.
template <size_t RS>
void sort_short_keys(uint8_t* a, uint8_t* tmp, size_t n, size_t kl) {
  constexpr size_t kMaxShort = RS - 4;
  size_t count[kMaxShort][256] = {};
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = a + i * RS;
    for (size_t b = 0; b < kl; ++b) ++count[b][p[b]];
  }
  uint8_t* src = a;
  uint8_t* dst = tmp;
  for (size_t b = kl; b-- > 0;) {
    size_t* c = count[b];
    if (c[src[b]] == n) continue;  // every pair has the first pair's byte here
    size_t at = 0;
    for (int v = 0; v < 256; ++v) {
      const size_t k = c[v];
      c[v] = at;
      at += k;
    }
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* p = src + i * RS;
      std::memcpy(dst + c[p[b]]++ * RS, p, RS);
    }
    std::swap(src, dst);
  }
  if (src != a) std::memcpy(a, src, n * RS);
}

}  // namespace

// A sorted run in a scratch file, read back through buf.
struct KeySorter::Run {
  int fd = -1;
  size_t n = 0;                // pairs in the file
  size_t read = 0;             // pairs read into buf so far
  std::vector<uint8_t> buf;
  size_t at = 0, have = 0;     // the next pair in buf; pairs buf holds
};

namespace {
constexpr size_t kRunBuffer = size_t(1) << 20;
}  // namespace

KeySorter::KeySorter(int key_len, size_t budget, ScratchFile scratch)
    : key_len_(key_len), scratch_(std::move(scratch)) {
  if (scratch_) budget_pairs_ = std::max<size_t>(1024, budget / (size_t(key_len) + 4));
}

KeySorter::~KeySorter() {
  if (mapped_) ::munmap(records_, big_round(bytes_));
  else std::free(records_);
  for (Run& r : runs_) ::close(r.fd);
}

void KeySorter::grow(size_t pairs) {
  const size_t rs = size_t(key_len_) + 4;
  const size_t want = pairs * rs;
  if (want <= bytes_) return;
  void* p;
  if (want < kBigBlock) {
    p = std::realloc(records_, want);
    if (!p) throw std::bad_alloc();
  } else {
    const size_t len = big_round(want);
    if (mapped_) {
      p = ::mremap(records_, big_round(bytes_), len, MREMAP_MAYMOVE);
    } else {
      p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p != MAP_FAILED) {
        if (count_) std::memcpy(p, records_, count_ * rs);
        std::free(records_);
      }
    }
    if (p == MAP_FAILED) throw std::bad_alloc();
    ::madvise(p, len, MADV_HUGEPAGE);
    mapped_ = true;
  }
  records_ = static_cast<uint8_t*>(p);
  bytes_ = want;
  room_ = pairs;
}

void KeySorter::reserve(size_t n) { grow(scratch_ ? std::min(n, budget_pairs_) : n); }

void KeySorter::add(const void* key, uint32_t recno) {
  if (count_ == room_) {
    const size_t more = std::max<size_t>(64, room_ * 2);
    if (!scratch_) grow(more);
    else if (room_ < budget_pairs_) grow(std::min(more, budget_pairs_));
    else if (!spill()) grow(more);
  }
  uint8_t* at = records_ + count_ * (size_t(key_len_) + 4);
  std::memcpy(at, key, size_t(key_len_));
  wr32be(at + key_len_, recno);
  in_order_ = in_order_ && recno >= last_recno_;
  last_recno_ = recno;
  ++count_;
  sorted_ = false;
}

uint32_t KeySorter::recno(size_t i) const { return rd32be(key(i) + key_len_); }

// The full array becomes a sorted run in a new scratch file, and the array takes the next pairs.
// false (nothing changed but the order of the array) when no scratch file can be made or written:
// then the sorter keeps every pair in memory from here on.
bool KeySorter::spill() {
  sort_here();
  const int fd = scratch_();
  if (fd < 0 || !pwrite_all(fd, records_, count_ * (size_t(key_len_) + 4), 0)) {
    if (fd >= 0) ::close(fd);
    scratch_ = nullptr;
    return false;
  }
  Run r;
  r.fd = fd;
  r.n = count_;
  runs_.push_back(std::move(r));
  in_runs_ += count_;
  count_ = 0;
  in_order_ = true;
  last_recno_ = 0;
  sorted_ = false;
  return true;
}

void KeySorter::sort() {
  if (sorted_) return;
  sort_here();
}

bool KeySorter::refill(Run& r) {
  const size_t rs = size_t(key_len_) + 4;
  const size_t n = std::min(r.n - r.read, std::max<size_t>(1, kRunBuffer / rs));
  r.buf.resize(n * rs);
  if (!pread_all(r.fd, r.buf.data(), n * rs, uint64_t(r.read) * rs)) return false;
  r.read += n;
  r.at = 0;
  r.have = n;
  return true;
}

// Source i of the merge: run i, or the array for i == runs_.size(). Its next pair.
bool KeySorter::pair_less(int a, int b) const {
  const size_t rs = size_t(key_len_) + 4;
  auto head = [&](int i) {
    const size_t s = size_t(i);
    return s < runs_.size() ? runs_[s].buf.data() + runs_[s].at * rs : records_ + at_ * rs;
  };
  return std::memcmp(head(a), head(b), rs) < 0;
}

void KeySorter::rewind() {
  at_ = 0;
  heap_.clear();
  unread_ = false;
  if (runs_.empty()) return;
  sort();
  for (size_t i = 0; i < runs_.size(); ++i) {
    runs_[i].read = 0;
    if (!refill(runs_[i])) {
      heap_.clear();
      unread_ = true;
      return;
    }
    heap_.push_back(int(i));
  }
  if (count_ > 0) heap_.push_back(int(runs_.size()));
  auto greater = [this](int a, int b) { return pair_less(b, a); };
  std::make_heap(heap_.begin(), heap_.end(), greater);
}

const uint8_t* KeySorter::next() {
  const size_t rs = size_t(key_len_) + 4;
  if (runs_.empty()) {
    if (at_ >= count_) return nullptr;
    // The pairs lie in the order they came; fetch the ones a little ahead from memory early.
    if (at_ + 16 < count_) __builtin_prefetch(records_ + (at_ + 16) * rs);
    return records_ + at_++ * rs;
  }
  if (heap_.empty()) return nullptr;
  auto greater = [this](int a, int b) { return pair_less(b, a); };
  std::pop_heap(heap_.begin(), heap_.end(), greater);
  const size_t s = size_t(heap_.back());
  out_.resize(rs);
  bool more;
  if (s < runs_.size()) {
    Run& r = runs_[s];
    std::memcpy(out_.data(), r.buf.data() + r.at * rs, rs);
    more = ++r.at < r.have || r.read < r.n;
    if (more && r.at == r.have && !refill(r)) {
      heap_.clear();
      unread_ = true;
      return nullptr;
    }
  } else {
    std::memcpy(out_.data(), records_ + at_ * rs, rs);
    more = ++at_ < count_;
  }
  if (more) std::push_heap(heap_.begin(), heap_.end(), greater);
  else heap_.pop_back();
  return out_.data();
}

void KeySorter::sort_here() {
  if (sorted_) return;
  sorted_ = true;
  // Most significant byte first, in place: each run of pairs that agree on their first `depth`
  // bytes is dealt into 256 buckets by its next byte, pairs swapped straight into their bucket.
  // A run whose pairs all share the next bytes skips them at once; short runs are finished by
  // insertion. The record number is part of the sorted bytes, so equal keys end in record order.
  const size_t rs = size_t(key_len_) + 4;
  // Numbers, dates and logicals added in record order (as every build adds them): byte passes
  // through a second array, while it stays within a modest size.
  if (in_order_ && count_ >= 4096 && (key_len_ == 8 || key_len_ == 1) && count_ * rs <= kShortSortBytes) {
    BigArray tmp(count_ * rs);
    if (tmp.data()) {
      if (key_len_ == 8) sort_short_keys<12>(records_, tmp.data(), count_, 8);
      else sort_short_keys<5>(records_, tmp.data(), count_, 1);
      return;
    }
  }
  struct Run {
    size_t begin, n, depth;
  };
  std::vector<Run> todo;
  todo.push_back({0, count_, 0});
  size_t count[256];
  size_t head[256], end[256];
  while (!todo.empty()) {
    Run r = todo.back();
    todo.pop_back();
    uint8_t* b = records_ + r.begin * rs;
    size_t d = r.depth;
    if (r.n < 24) {
      insertion_sort(b, r.n, rs, d);
      continue;
    }
    for (;;) {
      std::fill(std::begin(count), std::end(count), 0);
      for (size_t i = 0; i < r.n; ++i) ++count[b[i * rs + d]];
      if (count[b[d]] != r.n) break;
      d += 1 + shared_bytes(b, r.n, rs, d + 1, rs);
      if (d >= rs) break;  // all equal (a record number added twice)
    }
    if (d >= rs) continue;
    size_t at = 0;
    for (int c = 0; c < 256; ++c) {
      head[c] = at;
      at += count[c];
      end[c] = at;
    }
    // The pair at the head of an unfinished bucket goes to the next free place of its own
    // bucket, and the pair found there takes its place to be looked at in turn.
    for (int c = 0; c < 256; ++c) {
      while (head[c] < end[c]) {
        uint8_t* here = b + head[c] * rs;
        const uint8_t v = here[d];
        if (v == c) {
          ++head[c];
          continue;
        }
        swap_pairs(here, b + head[v]++ * rs, rs);
      }
    }
    if (d + 1 < rs) {
      size_t start = 0;
      for (int c = 0; c < 256; ++c) {
        if (count[c] > 1) todo.push_back({r.begin + start, count[c], d + 1});
        start += count[c];
      }
    }
  }
}

namespace detail {

std::string upper_name(std::string_view name) {
  std::string s(name);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

void make_tag_header(const TagSpec& spec, uint32_t root, uint8_t* out) {
  std::memset(out, 0, kHeaderSize);
  wr32(out, root);
  wr16(out + 12, uint32_t(spec.key_len));
  out[14] = uint8_t(0x60 | (spec.unique ? 0x01 : 0) | (spec.for_expr.empty() ? 0 : 0x08));
  out[15] = 1;
  wr16(out + 502, spec.descending ? 1 : 0);
  wr16(out + 504, uint32_t(spec.key_expr.size() + 1));
  wr16(out + 506, uint32_t(spec.for_expr.size() + 1));
  wr16(out + 510, uint32_t(spec.key_expr.size() + 1));
  std::memcpy(out + 512, spec.key_expr.data(), spec.key_expr.size());
  std::memcpy(out + 512 + spec.key_expr.size() + 1, spec.for_expr.data(), spec.for_expr.size());
}

namespace {

class TreeWriter {
 public:
  TreeWriter(PageSink& sink, int kl, uint8_t fill)
      : sink_(sink), kl_(kl), fill_(fill), kbits_(bits_for(uint32_t(kl))),
        cap_(inner_capacity(kl)), last_(size_t(kl)) {
    levels_.reserve(kMaxDepth);
  }

  // REQUIRES: pairs come in ascending (key, record number) order.
  bool add(const uint8_t* key, uint32_t rec) {
    if (leaf_.off == kNone && !sink_.allocate(&leaf_.off)) return false;
    int trail = 0;
    while (trail < kl_ && key[kl_ - 1 - trail] == fill_) ++trail;
    if (!try_add(key, rec, trail)) {
      uint32_t next;
      if (!sink_.allocate(&next) || !emit_leaf(next, false)) return false;
      if (!push(0, last_.data(), last_rec_, leaf_.off)) return false;
      leaf_.left = leaf_.off;
      leaf_.off = next;
      leaf_.emitted = true;
      reset_leaf();
      try_add(key, rec, trail);
    }
    return true;
  }

  bool finish(uint32_t* root) {
    if (leaf_.off == kNone && !sink_.allocate(&leaf_.off)) return false;
    if (!leaf_.emitted) {
      *root = leaf_.off;
      return emit_leaf(kNone, true);
    }
    if (!emit_leaf(kNone, false) || !push(0, last_.data(), last_rec_, leaf_.off)) return false;
    for (size_t L = 0; L < levels_.size(); ++L) {
      Level& lv = levels_[L];
      if (L + 1 == levels_.size() && !lv.emitted) {
        *root = lv.off;
        return emit_inner(lv, kNone, true);
      }
      const uint8_t* e = lv.page + kInnerHead + size_t(lv.n - 1) * size_t(kl_ + 8);
      uint8_t up[kMaxKeyLen];
      std::memcpy(up, e, size_t(kl_));
      if (!emit_inner(lv, kNone, false) || !push(L + 1, up, rd32be(e + kl_), lv.off)) return false;
    }
    return false;  // not reached: the loop ends at the root
  }

 private:
  struct Leaf {
    uint32_t off = kNone, left = kNone;
    bool emitted = false;  // a page of this level was written already
  };
  struct Level {
    uint32_t off = kNone, left = kNone;
    bool emitted = false;
    int n = 0;
    uint8_t page[kPageSize];
  };
  struct Ent {
    uint32_t rec;
    uint8_t dup, trail;
  };

  void reset_leaf() {
    n_ = 0;
    pos_ = kPageSize;
    max_rec_ = 0;
    std::memset(page_, 0, kPageSize);
  }

  bool try_add(const uint8_t* key, uint32_t rec, int trail) {
    // Shared bytes, but none of either key's trailing fill (see page.cpp).
    int dup = 0;
    if (n_ > 0) {
      int lim = kl_ - std::max(trail, last_trail_);
      while (dup < lim && last_[size_t(dup)] == key[dup]) ++dup;
    }
    int own = kl_ - dup - trail;
    uint32_t max_rec = std::max(max_rec_, rec);
    int bpe, rbits;
    leaf_geometry(max_rec, kbits_, &bpe, &rbits);
    if (kLeafHead + (n_ + 1) * bpe + (kPageSize - pos_) + own > kLeafFill) return false;
    pos_ -= own;
    std::memcpy(page_ + pos_, key + dup, size_t(own));
    ents_[n_++] = {rec, uint8_t(dup), uint8_t(trail)};
    max_rec_ = max_rec;
    std::memcpy(last_.data(), key, size_t(kl_));
    last_rec_ = rec;
    last_trail_ = trail;
    return true;
  }

  bool emit_leaf(uint32_t right, bool root) {
    int bpe, rbits;
    leaf_geometry(max_rec_, kbits_, &bpe, &rbits);
    wr16(page_, root ? 3 : 2);
    wr16(page_ + 2, uint32_t(n_));
    wr32(page_ + 4, leaf_.left);
    wr32(page_ + 8, right);
    wr16(page_ + 12, uint32_t(pos_ - (kLeafHead + n_ * bpe)));
    wr32(page_ + 14, rbits >= 32 ? 0xFFFFFFFFu : (1u << rbits) - 1);
    page_[18] = page_[19] = uint8_t((1u << kbits_) - 1);
    page_[20] = uint8_t(rbits);
    page_[21] = page_[22] = uint8_t(kbits_);
    page_[23] = uint8_t(bpe);
    uint8_t* e = page_ + kLeafHead;
    for (int i = 0; i < n_; ++i, e += bpe) {
      uint64_t v = uint64_t(ents_[i].rec) | uint64_t(ents_[i].dup) << rbits |
                   uint64_t(ents_[i].trail) << (rbits + kbits_);
      for (int b = 0; b < bpe; ++b) e[b] = uint8_t(v >> (8 * b));
    }
    return sink_.write(leaf_.off, page_);
  }

  bool emit_inner(Level& lv, uint32_t right, bool root) {
    wr16(lv.page, root ? 1 : 0);
    wr16(lv.page + 2, uint32_t(lv.n));
    wr32(lv.page + 4, lv.left);
    wr32(lv.page + 8, right);
    return sink_.write(lv.off, lv.page);
  }

  // Adds the entry (last key of child) to interior level L (0 = just above the leaves).
  bool push(size_t L, const uint8_t* key, uint32_t rec, uint32_t child) {
    if (L >= levels_.size()) {
      levels_.emplace_back();
      std::memset(levels_.back().page, 0, kPageSize);
    }
    Level* lv = &levels_[L];
    if (lv->off == kNone && !sink_.allocate(&lv->off)) return false;
    if (lv->n == cap_) {
      uint32_t next;
      if (!sink_.allocate(&next) || !emit_inner(*lv, next, false)) return false;
      const uint8_t* e = lv->page + kInnerHead + size_t(lv->n - 1) * size_t(kl_ + 8);
      uint8_t up[kMaxKeyLen];
      std::memcpy(up, e, size_t(kl_));
      uint32_t up_rec = rd32be(e + kl_);
      uint32_t full = lv->off;
      if (!push(L + 1, up, up_rec, full)) return false;
      lv = &levels_[L];  // push may have grown levels_
      lv->left = full;
      lv->off = next;
      lv->emitted = true;
      lv->n = 0;
      std::memset(lv->page, 0, kPageSize);
    }
    uint8_t* e = lv->page + kInnerHead + size_t(lv->n) * size_t(kl_ + 8);
    std::memcpy(e, key, size_t(kl_));
    wr32be(e + kl_, rec);
    wr32be(e + kl_ + 4, child);
    ++lv->n;
    return true;
  }

  PageSink& sink_;
  const int kl_;
  const uint8_t fill_;
  const int kbits_;
  const int cap_;
  Leaf leaf_;
  uint8_t page_[kPageSize] = {};
  int n_ = 0;
  int pos_ = kPageSize;
  uint32_t max_rec_ = 0;
  Ent ents_[kPageSize] = {};
  std::vector<uint8_t> last_;
  uint32_t last_rec_ = 0;
  int last_trail_ = 0;
  std::vector<Level> levels_;
};

}  // namespace

bool build_tree(PageSink& sink, const TagSpec& spec, KeySorter& keys, uint32_t* root) {
  keys.sort();
  keys.rewind();
  TreeWriter w(sink, spec.key_len, fill_of(spec.type));
  const size_t kl = size_t(spec.key_len);
  uint8_t last[kMaxKeyLen];  // a unique tag's last key written
  bool first = true;
  while (const uint8_t* k = keys.next()) {
    // A unique tag keeps the first record of each key.
    if (spec.unique) {
      if (!first && std::memcmp(k, last, kl) == 0) continue;
      std::memcpy(last, k, kl);
    }
    first = false;
    if (!w.add(k, rd32be(k + kl))) return false;
  }
  return !keys.unread() && w.finish(root);
}

}  // namespace detail

Status check_spec(const TagSpec& spec) {
  std::string name = upper_name(spec.name);
  if (name.empty() || name.size() > size_t(kMaxTagName) ||
      name.find('\0') != std::string::npos)
    return Status::failure("Tag name \"" + spec.name + "\" must have 1 to 10 characters");
  if (spec.key_len > kMaxKeyLen)
    return Status::failure("Key too long: " + std::to_string(spec.key_len) +
                           " bytes (at most 240)");
  if (spec.key_len < 1) return Status::failure("Key length must be at least 1");
  if (spec.key_expr.size() + spec.for_expr.size() + 2 > 512)
    return Status::failure("Key and FOR expressions are too long");
  return {};
}

// ---- IndexWriter ----

namespace {

// Pages of a new file, written in offset order as far as they come that way: consecutive pages
// gather in a buffer that goes out with one write.
class FileSink : public PageSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  bool allocate(uint32_t* off) override {
    if (next_ > 0xFFFFF000u) return false;
    *off = next_;
    next_ += kPageSize;
    return true;
  }
  bool write(uint32_t off, const uint8_t* page) override { return put(off, page, kPageSize); }
  bool put(uint32_t off, const uint8_t* bytes, size_t len) {
    if (buf_.empty() || off != start_ + buf_.size() || buf_.size() >= (1u << 20)) {
      if (!flush()) return false;
      start_ = off;
    }
    buf_.insert(buf_.end(), bytes, bytes + len);
    return true;
  }
  bool flush() {
    size_t done = 0;
    while (done < buf_.size()) {
      ssize_t w = pwrite(fd_, buf_.data() + done, buf_.size() - done, off_t(start_ + done));
      if (w <= 0) return false;
      done += size_t(w);
    }
    buf_.clear();
    return true;
  }
  uint32_t reserve(uint32_t bytes) {
    uint32_t at = next_;
    next_ += bytes;
    return at;
  }

 private:
  int fd_;
  uint32_t next_ = kHeaderSize;
  uint32_t start_ = 0;
  std::vector<uint8_t> buf_;
};

std::string padded_name(const std::string& name) {
  std::string s = name;
  s.resize(size_t(kMaxTagName), ' ');
  return s;
}

std::atomic<unsigned> temp_serial{0};

}  // namespace

struct IndexWriter::State {
  std::string path, tmp;
  int fd = -1;
  std::unique_ptr<FileSink> sink;
  std::vector<std::pair<std::string, uint32_t>> tags;  // name, header offset
  bool failed = false;
};

IndexWriter::IndexWriter(std::string path) : s_(std::make_unique<State>()) {
  s_->path = std::move(path);
  for (int attempt = 0; attempt < 100 && s_->fd < 0; ++attempt) {
    s_->tmp = s_->path + ".tmp" + std::to_string(getpid()) + "_" +
              std::to_string(temp_serial.fetch_add(1));
    s_->fd = ::open(s_->tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }
  if (s_->fd >= 0) s_->sink = std::make_unique<FileSink>(s_->fd);
}

IndexWriter::~IndexWriter() {
  if (s_->fd >= 0) {
    ::close(s_->fd);
    ::unlink(s_->tmp.c_str());
  }
}

Status IndexWriter::add_tag(const TagSpec& spec0, KeySorter& keys) {
  if (s_->fd < 0) return Status::failure(s_->path + ": cannot create the index file");
  Status s = check_spec(spec0);
  if (!s) return s;
  TagSpec spec = spec0;
  spec.name = upper_name(spec.name);
  if (keys.key_len() != spec.key_len)
    return Status::failure(s_->path + ": keys of the wrong length for tag " + spec.name);
  for (auto& t : s_->tags)
    if (t.first == spec.name) return Status::failure(s_->path + ": tag " + spec.name + " twice");
  uint32_t header = s_->sink->reserve(kHeaderSize);
  uint32_t root;
  uint8_t head[kHeaderSize];
  if (!build_tree(*s_->sink, spec, keys, &root)) {
    s_->failed = true;
    return Status::failure(s_->path + ": cannot write the index file");
  }
  make_tag_header(spec, root, head);
  if (!s_->sink->put(header, head, kHeaderSize)) {
    s_->failed = true;
    return Status::failure(s_->path + ": cannot write the index file");
  }
  s_->tags.emplace_back(spec.name, header);
  return {};
}

const std::string& IndexWriter::path() const { return s_->path; }

Status IndexWriter::commit() {
  if (s_->fd < 0 || s_->failed) return Status::failure(s_->path + ": cannot write the index file");
  auto fail = [&] { return Status::failure(s_->path + ": cannot write the index file"); };
  // The tag directory: names in order, each pointing at its tag header.
  TagSpec dirspec;
  dirspec.key_len = 10;
  KeySorter names(10);
  for (auto& [name, off] : s_->tags) names.add(padded_name(name).data(), off);
  uint32_t root;
  if (!build_tree(*s_->sink, dirspec, names, &root)) return fail();
  uint8_t head[kHeaderSize] = {};
  wr32(head, root);
  wr16(head + 12, 10);
  head[14] = 0xE0;
  head[15] = 1;
  wr16(head + 504, 1);
  wr16(head + 506, 1);
  wr16(head + 510, 1);
  if (!s_->sink->put(0, head, kHeaderSize) || !s_->sink->flush()) return fail();
  if (::close(s_->fd) != 0) {
    s_->fd = -1;
    ::unlink(s_->tmp.c_str());
    return fail();
  }
  s_->fd = -1;
  if (::rename(s_->tmp.c_str(), s_->path.c_str()) != 0) {
    ::unlink(s_->tmp.c_str());
    return Status::failure(s_->path + ": cannot replace the index file");
  }
  return {};
}

// ---- adding a tag to an open file ----

namespace {

// Pages of a tag added to an open file: taken from the free list or the end of the file.
class MapSink : public PageSink {
 public:
  explicit MapSink(Index::Impl& ix) : ix_(ix) {}
  bool allocate(uint32_t* off) override { return ix_.alloc(off, &why); }
  bool write(uint32_t off, const uint8_t* page) override {
    if (!ix_.page(off, &why)) return false;
    std::memcpy(ix_.wpage(off), page, kPageSize);
    return true;
  }
  std::string why;

 private:
  Index::Impl& ix_;
};

}  // namespace

Status Index::add_tag(const TagSpec& spec0, KeySorter& keys) {
  Status s = check_spec(spec0);
  if (!s) return s;
  TagSpec spec = spec0;
  spec.name = upper_name(spec.name);
  Impl& ix = *impl_;
  if (keys.key_len() != spec.key_len)
    return Status::failure(ix.fail("keys of the wrong length for tag " + spec.name));
  s = ix.begin();
  if (!s) return s;
  auto done = [&](Status r) {
    Status e = ix.end();
    return r ? e : r;
  };
  std::string key = padded_name(spec.name);
  for (auto& t : ix.tags) {
    if (t.info.name != spec.name) continue;
    s = tree_free(ix, t);
    if (!s) return done(s);
    bool found;
    s = tree_remove(ix, ix.dir, reinterpret_cast<const uint8_t*>(key.data()), t.header, &found);
    if (!s) return done(s);
    ix.release(t.header);
    ix.release(t.header + kPageSize);
    break;
  }
  // The tag header takes two pages side by side: always at the end of the file.
  std::string why;
  uint32_t header, second;
  uint32_t head_page = rd32(ix.map + 4);
  wr32(ix.map + 4, 0);  // keep the free list out of the way for these two pages
  bool ok = ix.alloc(&header, &why) && ix.alloc(&second, &why);
  wr32(ix.map + 4, head_page);
  if (!ok || second != header + kPageSize)
    return done(Status::failure(ix.fail("cannot extend the file")));
  MapSink sink(ix);
  uint32_t root;
  if (!build_tree(sink, spec, keys, &root))
    return done(Status::failure(ix.fail("cannot write the tag: " + sink.why)));
  make_tag_header(spec, root, ix.wpage(header));
  s = tree_insert(ix, ix.dir, reinterpret_cast<const uint8_t*>(key.data()), header);
  if (!s) return done(s);
  ++ix.gen;
  ix.dirty = true;
  if (!ix.load_tags(&why)) return done(Status::failure(ix.fail(why)));
  int i = find_tag(spec.name);
  if (i >= 0) set_key_type(i, spec.type);
  return done({});
}

}  // namespace dv::cdx
