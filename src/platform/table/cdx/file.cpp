// An open index file: the file header, the tag directory and tag headers, the memory map, page
// allocation and the index-update lock.
//
// File header (offset 0, 1024 bytes) and tag headers (1024 bytes each) share one layout:
//   0-3     root page of the tree (the file header's tree is the tag directory)
//   4-7     file header: first page of the free list (0 or -1 when empty); tag headers: 0
//   8-11    file header: change counter, big-endian, raised by every writer that changes the file
//   12-13   key length (10 in the file header)
//   14      options: 0x20 compact + 0x40 compound (0xE0 in the file header); +0x01 unique,
//           +0x08 FOR condition
//   15      signature 1
//   16-19   file header: the stamp of a bulk run of this program ("DVRN") while one keeps the
//           file (Index::begin_run); zero otherwise, and in tag headers
//   20-501  zero
//   502-503 0 ascending, 1 descending
//   504-505 length of the key text with its NUL
//   506-507 length of the FOR text with its NUL (1 when there is none)
//   510-511 length of the key text with its NUL
//   512...  key text, NUL, FOR text, NUL
// The tag directory is a tree like any tag's, keyed by tag names (10 bytes, upper case,
// blank-padded); an entry's record number is the offset of the tag's header.
//
// Free pages: the file header's bytes 4-7 hold the first free page; bytes 0-3 of a free page hold
// the next one (0 or -1 ends the list); the rest of a free page is zero.
//
// The file is read through a shared memory map of more bytes than the file holds, so that the
// file can grow without a new mapping; pages are only touched below the file size as last seen
// (fstat), which is looked up again when a page lies beyond it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/table/cdx/impl.h"
#include "platform/table/disk/fd_io.h"

namespace dv::cdx {

using namespace detail;

namespace {

constexpr off_t kLockByte = 0x7FFFFFFE;
constexpr off_t kUseByte = 0x7FFFFFFF;
constexpr size_t kRunStampAt = 16;
constexpr uint8_t kRunStamp[4] = {'D', 'V', 'R', 'N'};

// One try at a lock (F_RDLCK, F_WRLCK) on the use byte of fd's open file description.
bool lock_use_byte(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kUseByte;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

std::string trim_right(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string cstring(const uint8_t* p, size_t max) {
  size_t n = 0;
  while (n < max && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

Index::Impl::~Impl() {
  if (map) munmap(map, cap);
  if (fd >= 0) ::close(fd);  // also drops the index-update lock when it is still held
}

std::string Index::Impl::fail(const std::string& what) const { return path + ": " + what; }

std::string Index::Impl::damaged(const TagState& t, const std::string& why) const {
  if (&t == &dir) return fail("damaged index file (tag directory): " + why);
  return fail("damaged index file (tag " + t.info.name + "): " + why);
}

bool Index::Impl::map_file() {
  size_t want = std::max<size_t>(size * 2, size + (16u << 20));
  want = (want + 4095) & ~size_t(4095);
  int prot = PROT_READ | (access == Access::ReadOnly ? 0 : PROT_WRITE);
  void* m;
  if (map) m = mremap(map, cap, want, MREMAP_MAYMOVE);
  else m = mmap(nullptr, want, prot, MAP_SHARED, fd, 0);
  if (m == MAP_FAILED) return false;
  map = static_cast<uint8_t*>(m);
  cap = want;
  return true;
}

bool Index::Impl::ensure(uint64_t end) {
  if (end <= size) return true;
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  size = size_t(st.st_size);
  if (size > cap && !map_file()) return false;
  return end <= size;
}

const uint8_t* Index::Impl::page(uint32_t off, std::string* why) {
  if (off == kNone || (off >= uint32_t(kHeaderSize) && !ensure(uint64_t(off) + kPageSize))) {
    *why = "page offset " + std::to_string(off) + " lies outside the file";
    return nullptr;
  }
  if (off % kPageSize != 0) {
    *why = "page offset " + std::to_string(off) + " is not on a page boundary";
    return nullptr;
  }
  if (off < uint32_t(kHeaderSize)) {
    *why = "page offset " + std::to_string(off) + " lies in the file header";
    return nullptr;
  }
  return map + off;
}

bool Index::Impl::alloc(uint32_t* off, std::string* why) {
  uint32_t head = rd32(map + 4);
  if (head != 0 && head != kNone) {
    if (!page(head, why)) {
      *why = "free page list points outside the file";
      return false;
    }
    wr32(map + 4, rd32(map + head));
    std::memset(map + head, 0, kPageSize);
    *off = head;
  } else {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      *why = "cannot read the file size";
      return false;
    }
    uint64_t at = (uint64_t(st.st_size) + kPageSize - 1) / kPageSize * kPageSize;
    if (at + kPageSize > 0xFFFFFFF0u || ftruncate(fd, off_t(at + kPageSize)) != 0) {
      *why = "cannot extend the file";
      return false;
    }
    if (!ensure(at + kPageSize)) {
      *why = "cannot map the extended file";
      return false;
    }
    *off = uint32_t(at);
  }
  dirty = true;
  return true;
}

void Index::Impl::release(uint32_t off) {
  uint8_t* p = map + off;
  std::memset(p, 0, kPageSize);
  wr32(p, rd32(map + 4));
  wr32(map + 4, off);
  dirty = true;
}

namespace {

// Reads one tag header into t (keeping t.info.type). False with *why on damage.
bool read_tag_header(Index::Impl& ix, uint32_t off, const std::string& name, TagState* t,
                     std::string* why) {
  std::string w;
  if (off < uint32_t(kHeaderSize)) {
    *why = "tag " + name + ": header lies in the file header";
    return false;
  }
  if (!ix.ensure(uint64_t(off) + kHeaderSize)) {
    *why = "tag " + name + ": header lies outside the file";
    return false;
  }
  const uint8_t* h = ix.map + off;
  int kl = rd16(h + 12);
  if (kl < 1 || kl > kMaxKeyLen) {
    *why = "tag " + name + ": key length " + std::to_string(kl) + " (must be 1 to 240)";
    return false;
  }
  if (!ix.page(rd32(h), &w)) {
    *why = "tag " + name + ": root " + w;
    return false;
  }
  t->header = off;
  t->kl = kl;
  t->info.name = name;
  t->info.key_len = kl;
  t->info.unique = (h[14] & 0x01) != 0;
  t->info.descending = rd16(h + 502) != 0;
  t->info.key_expr = cstring(h + 512, 512);
  size_t after = t->info.key_expr.size() + 1;
  t->info.for_expr.clear();
  if (after < 512 && ((h[14] & 0x08) != 0 || rd16(h + 506) > 1))
    t->info.for_expr = cstring(h + 512 + after, 512 - after);
  t->fill = fill_of(t->info.type);
  return true;
}

// Guesses a tag's key type from its first and last leaf (see TagInfo::type).
KeyType guess_type(Index::Impl& ix, TagState& t) {
  if (t.kl != 8 && t.kl != 1) return KeyType::Character;
  TagState probe = t;
  probe.fill = ' ';
  std::string why;
  std::vector<PathStep> path;
  size_t seen = 0;
  size_t odd_keys = 0;
  bool logical = true;
  for (int side = 0; side < 2; ++side) {
    static const uint8_t lowest[1] = {0};
    static const uint8_t highest[8] = {255, 255, 255, 255, 255, 255, 255, 255};
    Target tg{side == 0 ? lowest : highest, side == 0 ? 0u : 8u, false, 0};
    if (!descend(ix, probe, tg, side == 1, &path, &why)) return KeyType::Character;
    Node leaf;
    if (!load(ix, probe, path.back().off, &leaf, &why)) return KeyType::Character;
    for (size_t i = 0; i < leaf.n(); ++i) {
      const uint8_t* k = leaf.key(i);
      ++seen;
      bool odd = k[0] >= 0x80;
      for (int j = 0; j < t.kl; ++j) odd = odd || k[j] < 0x20 || k[j] >= 0x80;
      odd_keys += odd;
      logical = logical && (k[0] == 'T' || k[0] == 'F');
    }
  }
  if (seen == 0) return KeyType::Character;
  if (t.kl == 8 && odd_keys * 2 > seen) return KeyType::Numeric;
  if (t.kl == 1 && logical) return KeyType::Logical;
  return KeyType::Character;
}

}  // namespace

bool Index::Impl::load_tags(std::string* why) {
  if (!ensure(kHeaderSize)) {
    *why = "too short to be an index file";
    return false;
  }
  if (rd16(map + 12) != 10) {
    *why = "not a compound index file (its directory does not hold 10-byte tag names)";
    return false;
  }
  dir.header = 0;
  dir.kl = 10;
  dir.fill = ' ';
  dir.info.name = "";
  dir.info.key_len = 10;

  // Every entry of the directory, in key order, walking the leaves left to right.
  std::vector<std::pair<std::string, uint32_t>> entries;
  std::string w;
  uint32_t off = root(dir);
  for (int depth = 0;; ++depth) {
    const uint8_t* p = page(off, &w);
    if (!p || !check_page(p, 10, &w) || depth >= kMaxDepth) {
      *why = "tag directory: " + (w.empty() ? std::string("tree deeper than possible") : w);
      return false;
    }
    if (rd16(p) & 2) break;
    off = rd32be(p + kInnerHead + 10 + 4);
  }
  size_t max_pages = size / kPageSize + 1;
  std::string last;
  for (size_t hops = 0; off != kNone; ++hops) {
    Node leaf;
    if (hops > max_pages || !load(*this, dir, off, &leaf, &w)) {
      *why = "tag directory: " + (w.empty() ? std::string("leaf pages form a loop") : w);
      return false;
    }
    if (!leaf.leaf) {
      *why = "tag directory: interior page among the leaves";
      return false;
    }
    for (size_t i = 0; i < leaf.n(); ++i) {
      std::string name(reinterpret_cast<const char*>(leaf.key(i)), 10);
      if (!entries.empty() && name <= last) {
        *why = "tag directory: names out of order";
        return false;
      }
      last = name;
      entries.emplace_back(trim_right(name), leaf.recs[i]);
    }
    off = leaf.right;
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });

  std::vector<TagState> fresh;
  std::vector<bool> is_new;
  for (auto& entry : entries) {
    const std::string& name = entry.first;
    TagState t;
    auto known = std::find_if(tags.begin(), tags.end(),
                              [&](const TagState& k) { return k.info.name == name; });
    if (known != tags.end()) t.info.type = known->info.type;
    if (!read_tag_header(*this, entry.second, name, &t, why)) return false;
    fresh.push_back(std::move(t));
    is_new.push_back(known == tags.end());
  }
  // Known tags keep their numbers; tags new to this process follow in creation order.
  for (auto& k : tags) {
    auto f = std::find_if(fresh.begin(), fresh.end(),
                          [&](const TagState& x) { return x.info.name == k.info.name; });
    if (f == fresh.end()) {
      *why = "tag " + k.info.name + " is no longer in the file";
      return false;
    }
    k = *f;
  }
  for (size_t i = 0; i < fresh.size(); ++i) {
    if (!is_new[i]) continue;
    TagState t = fresh[i];
    t.info.type = guess_type(*this, t);
    t.fill = fill_of(t.info.type);
    tags.push_back(std::move(t));
  }
  return true;
}

bool Index::Impl::refresh() {
  if (access == Access::Exclusive) return true;
  uint32_t c = rd32be(map + 8);
  if (c == counter) return true;
  ++gen;
  std::string why;
  if (!load_tags(&why)) {
    error = fail(why);
    return false;
  }
  counter = c;
  return true;
}

bool Index::Impl::run_stale() {
  if (stale) return true;
  if (own_run || !run_check || access == Access::Exclusive) return false;
  if (std::memcmp(map + kRunStampAt, kRunStamp, sizeof kRunStamp) != 0) return false;
  const uint32_t c = rd32be(map + 8);
  if (no_run && no_run_at == c) return false;
  switch (run_check()) {
    case RunState::None:
      no_run = true;
      no_run_at = c;
      return false;
    case RunState::Running:
      no_run = false;
      return false;
    case RunState::Stopped:
      stale = true;
      ++gen;  // nothing read before is used again
      return true;
  }
  return false;
}

std::string Index::Impl::stale_error() const {
  return fail("out of date: a bulk change of its table stopped before making it again");
}

Status Index::Impl::lock() {
  if (access != Access::Shared || locked) return {};
  auto until = std::chrono::steady_clock::now() + lock_wait;
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockByte;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) {
      locked = true;
      return {};
    }
    if (errno != EAGAIN && errno != EACCES && errno != EINTR)
      return Status::failure(fail("cannot lock the index file"));
    if (std::chrono::steady_clock::now() >= until)
      return Status{false, true, fail("index file is in use by another program")};
    // Another open holds the lock across one update, a fraction of a millisecond, and takes it
    // again for its next: tries that follow each other closely find one of the gaps between.
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(1000));
  }
}

void Index::Impl::unlock() {
  if (!locked) return;
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockByte;
  fl.l_len = 1;
  fcntl(fd, F_OFD_SETLK, &fl);
  locked = false;
}

Status Index::Impl::begin() {
  if (access == Access::ReadOnly) return Status::failure(fail("index file is open read-only"));
  if (update_depth++ > 0) return {};
  Status s = lock();
  if (!s) {
    --update_depth;
    return s;
  }
  // Asked under the lock: a run that stopped in the middle of making the file again (under this
  // lock) left it as it then was.
  if (run_stale()) {
    unlock();
    --update_depth;
    Status r = Status::failure(stale_error());
    r.stale = true;
    return r;
  }
  dirty = false;
  if (access == Access::Shared) {
    // Re-read the header under the lock: others may have grown and changed the file (each writer
    // raises the counter, so an unchanged counter means the file is as this open left it).
    uint32_t c = rd32be(map + 8);
    if (c != counter) {
      ensure(size + 1);
      ++gen;
      std::string why;
      if (!load_tags(&why)) {
        unlock();
        --update_depth;
        return Status::failure(fail(why));
      }
      counter = c;
    }
  }
  return {};
}

Status Index::Impl::end() {
  if (update_depth == 0) return {};
  if (--update_depth > 0) return {};
  if (dirty) {
    counter = rd32be(map + 8) + 1;
    wr32be(map + 8, counter);
    dirty = false;
  }
  unlock();
  return {};
}

// ---- ReplaceLock ----

ReplaceLock::ReplaceLock(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) {
    held_ = errno == ENOENT;  // nothing to replace
    if (!held_) error_ = path + ": cannot open (" + std::strerror(errno) + ")";
    return;
  }
  held_ = lock_use_byte(fd_, F_WRLCK);
  if (!held_) error_ = path + ": index file is open in another program";
}

ReplaceLock::~ReplaceLock() {
  if (fd_ >= 0) ::close(fd_);  // drops the lock
}

// ---- Index ----

Index::Index(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Index::~Index() = default;

std::unique_ptr<Index> Index::open(const std::string& path, Access access, std::string* error,
                                   bool* damaged) {
  if (damaged) *damaged = false;
  auto im = std::make_unique<Impl>();
  im->path = path;
  im->access = access;
  im->fd = ::open(path.c_str(), (access == Access::ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (im->fd < 0) {
    *error = im->fail(std::string("cannot open (") + std::strerror(errno) + ")");
    return nullptr;
  }
  struct stat st;
  if (fstat(im->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = im->fail("not a regular file");
    return nullptr;
  }
  if (!lock_use_byte(im->fd, F_RDLCK)) {
    *error = im->fail("index file is being replaced by another program");
    return nullptr;
  }
  im->size = size_t(st.st_size);
  if (im->size < size_t(kHeaderSize)) {
    *error = im->fail("too short to be an index file");
    if (damaged) *damaged = true;
    return nullptr;
  }
  if (!im->map_file()) {
    *error = im->fail("cannot map the file");
    return nullptr;
  }
  im->counter = rd32be(im->map + 8);
  std::string why;
  if (!im->load_tags(&why)) {
    *error = im->fail(why);
    if (damaged) *damaged = true;
    return nullptr;
  }
  return std::unique_ptr<Index>(new Index(std::move(im)));
}

const std::string& Index::path() const { return impl_->path; }
Access Index::access() const { return impl_->access; }
bool Index::is_file(const std::string& path) const {
  struct stat mine, named;
  return impl_->fd >= 0 && ::fstat(impl_->fd, &mine) == 0 && ::stat(path.c_str(), &named) == 0 &&
         mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}
void Index::set_lock_wait(std::chrono::milliseconds wait) { impl_->lock_wait = wait; }
int Index::tag_count() const {
  impl_->refresh();
  return int(impl_->tags.size());
}
TagInfo Index::tag(int i) const { return impl_->tags.at(size_t(i)).info; }

int Index::find_tag(std::string_view name) const {
  impl_->refresh();
  std::string up = upper_name(name);
  for (size_t i = 0; i < impl_->tags.size(); ++i)
    if (impl_->tags[i].info.name == up) return int(i);
  return -1;
}

void Index::set_key_type(int tag, KeyType type) {
  auto& t = impl_->tags.at(size_t(tag));
  if (t.info.type == type) return;
  t.info.type = type;
  t.fill = fill_of(type);
  ++impl_->gen;  // decoded copies of its leaves used the old fill byte
}

const std::string& Index::error() const { return impl_->error; }
uint32_t Index::change_counter() const { return rd32be(impl_->map + 8); }

Status Index::begin_run() {
  Impl& ix = *impl_;
  Status s = ix.begin();
  if (!s) return s;
  std::memcpy(ix.map + kRunStampAt, kRunStamp, sizeof kRunStamp);
  ix.dirty = true;
  ix.own_run = true;
  return ix.end();
}

Status Index::end_run(bool made) {
  Impl& ix = *impl_;
  if (!ix.own_run) return {};
  Status s;
  if (made) {
    // An update of its own, after the one that made the file again and raised the counter: a
    // kill before it leaves the stamp (the file is then taken as out of date, as the run's mark
    // says too), and the stamp never goes before the counter told the others of the new file.
    s = ix.begin();
    if (s) {
      std::memset(ix.map + kRunStampAt, 0, sizeof kRunStamp);
      ix.dirty = true;
      s = ix.end();
    }
  }
  ix.own_run = false;
  return s;
}

void Index::set_run_check(RunCheck check) { impl_->run_check = std::move(check); }
bool Index::has_run_check() const { return bool(impl_->run_check); }
bool Index::out_of_date() { return impl_->run_stale(); }

Status Index::begin_update() { return impl_->begin(); }
Status Index::end_update() { return impl_->end(); }

Status Index::sync() {
  if (impl_->access == Access::ReadOnly) return {};
  // The map is shared: syncing the descriptor writes its dirty pages too.
  if (!sync_data(impl_->fd)) return Status::failure(impl_->fail(std::string("cannot sync: ") + std::strerror(errno)));
  return {};
}

namespace {
Status check_args(Index::Impl& ix, int tag, std::string_view key) {
  if (tag < 0 || size_t(tag) >= ix.tags.size()) return Status::failure(ix.fail("no such tag"));
  const TagState& t = ix.tags[size_t(tag)];
  if (key.size() != size_t(t.kl))
    return Status::failure(ix.fail("key of " + std::to_string(key.size()) +
                                   " bytes for tag " + t.info.name + " of key length " +
                                   std::to_string(t.kl)));
  return {};
}
}  // namespace

Status Index::insert(int tag, std::string_view key, uint32_t recno) {
  Status s = impl_->begin();
  if (!s) return s;
  s = check_args(*impl_, tag, key);
  if (s)
    s = tree_insert(*impl_, impl_->tags[size_t(tag)],
                    reinterpret_cast<const uint8_t*>(key.data()), recno);
  Status e = impl_->end();
  return s ? e : s;
}

Status Index::remove(int tag, std::string_view key, uint32_t recno, bool* found) {
  bool dummy;
  if (!found) found = &dummy;
  *found = false;
  Status s = impl_->begin();
  if (!s) return s;
  s = check_args(*impl_, tag, key);
  if (s)
    s = tree_remove(*impl_, impl_->tags[size_t(tag)],
                    reinterpret_cast<const uint8_t*>(key.data()), recno, found);
  Status e = impl_->end();
  return s ? e : s;
}

}  // namespace dv::cdx
