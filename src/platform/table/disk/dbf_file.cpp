// An open DBF table: map, records, appends, locks (see dbf_file.h); its buffers are in
// dbf_buffers.cpp, its side of pack and zap in dbf_rewrite.cpp.
#include "platform/table/disk/dbf_file.h"
#include "platform/table/disk/fd_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/files.h"
#include "platform/table/rewrite/fault.h"
#include "platform/table/disk/locks.h"

namespace dv {

namespace {

int g_fixed_year = 0, g_fixed_month = 0, g_fixed_day = 0;

// How long begin_append waits for the append lock that another open holds.
constexpr int kAppendPatienceMs = 50;

uint64_t page_size() {
  static const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
  return page;
}

uint64_t page_round(uint64_t n) {
  const uint64_t page = page_size();
  return (n + page - 1) / page * page;
}

// The memo file beside a table: same directory and base name, the memo extension in the letter case
// of the table's extension, or any case that exists.
std::string memo_path_for(const std::string& table, const std::string& ext_lower) {
  NameParts p = split_name(table);
  bool upper = std::any_of(p.ext.begin(), p.ext.end(), [](char c) { return std::isupper(uint8_t(c)); });
  std::string ext = ext_lower;
  if (upper)
    for (char& c : ext) c = char(std::toupper(uint8_t(c)));
  std::string path = p.dir + p.base + ext;
  if (auto f = find_existing(path)) return *f;
  return path;
}

}  // namespace

void set_update_date(int year, int month, int day) {
  g_fixed_year = year;
  g_fixed_month = month;
  g_fixed_day = day;
}

void header_date(int& year, int& month, int& day) {
  if (g_fixed_year) {
    year = g_fixed_year;
    month = g_fixed_month;
    day = g_fixed_day;
    return;
  }
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  year = tm.tm_year + 1900;
  month = tm.tm_mon + 1;
  day = tm.tm_mday;
}

DbfFile::~DbfFile() {
  std::string err;
  write_out(err);  // held records are written even when nobody asks
  unmap();
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

// A long forward read (a scan, a copy, an index build) would otherwise keep every page of the table
// it has passed resident in this process. Pages more than a window behind a steady forward read
// are handed back to the page cache; a later read of them maps them again from there. Only the
// pages that one unbroken run of forward reads has passed go: reads that jump about (a walk in key
// order) start a new run at every jump, so they never hand back, and fault in again, pages they
// may soon read again.
void DbfFile::release_behind(uint64_t off) {
  constexpr uint64_t kWindow = uint64_t(16) << 20;
  constexpr uint64_t kStep = uint64_t(1) << 16;
  const bool onward = off >= last_read_ && off - last_read_ <= kStep;
  last_read_ = off;
  const uint64_t page = page_size();
  if (!onward) {
    run_from_ = off / page * page;
    return;
  }
  if (off - run_from_ < 2 * kWindow) return;
  const uint64_t upto = (off - kWindow) / page * page;
  ::madvise(map_ + run_from_, upto - run_from_, MADV_DONTNEED);
  run_from_ = upto;
}

void DbfFile::release_pages() {
  if (in_memory_ || !map_) return;
  ::madvise(map_, std::min(page_round(safe_len_), map_cap_), MADV_DONTNEED);
  run_from_ = last_read_ = 0;  // the next read begins a new run
}

void DbfFile::unmap() {
  if (map_ && !in_memory_) ::munmap(map_, map_cap_);
  map_ = nullptr;
  map_cap_ = 0;
  safe_len_ = 0;
  run_from_ = 0;
  last_read_ = 0;
}

bool DbfFile::map_whole_file() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return false;
  uint64_t size = uint64_t(st.st_size);
  uint64_t cap = page_round(std::max<uint64_t>(size + size / 2, size + (1u << 20)));
  void* m = ::mmap(nullptr, cap, read_only_ ? PROT_READ : PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (m == MAP_FAILED) return false;
  map_ = static_cast<uint8_t*>(m);
  map_cap_ = cap;
  safe_len_ = size;
  return true;
}

bool DbfFile::put_at(const void* p, size_t n, uint64_t off, bool fresh) {
  if (!read_only_ && map_ && (fresh || off + n <= h_.header_len) && off + n <= safe_len_) {
    if (fresh) {
      // A page of the map that this process has not written yet (or not since the kernel last
      // cleaned it) stops the copy with a fault until the kernel maps it, and another open reading
      // meanwhile would find the record half written. A byte of the record in each of its pages
      // is written over with the value it holds first, so that a fault comes before any byte
      // changes (the record is this open's, locked: nobody else writes those bytes meanwhile); the
      // copy then runs through pages already mapped, over in moments. (A write call is no
      // better: it copies page by page and may stop between them.)
      const uint64_t page = page_size();
      for (uint64_t at = off; at < off + n; at = (at / page + 1) * page) {
        volatile uint8_t* b = map_ + at;
        *b = *b;
      }
    }
    std::memcpy(map_ + off, p, n);
    return true;
  }
  return pwrite_all(fd_, p, n, off);
}

bool DbfFile::ensure_mapped(uint64_t bytes) {
  if (bytes <= safe_len_) return true;
  if (in_memory_) return false;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return false;
  safe_len_ = uint64_t(st.st_size);
  if (safe_len_ > map_cap_) {
    uint64_t cap = page_round(safe_len_ + safe_len_ / 2);
    void* m = ::mremap(map_, map_cap_, cap, MREMAP_MAYMOVE);
    if (m == MAP_FAILED) {
      safe_len_ = std::min(safe_len_, map_cap_);
      return bytes <= safe_len_;
    }
    map_ = static_cast<uint8_t*>(m);
    map_cap_ = cap;
  }
  return bytes <= safe_len_;
}

void DbfFile::grew_to(uint64_t bytes) {
  // Our own write made the file at least this long.
  if (in_memory_ || bytes <= safe_len_) return;
  if (bytes <= map_cap_) {
    safe_len_ = bytes;
    return;
  }
  ensure_mapped(bytes);
}

DbfFile::Opened DbfFile::open(const std::string& path, bool shared, bool read_only) {
  Opened out;
  std::unique_ptr<DbfFile> f(new DbfFile);
  f->path_ = path;
  f->shared_ = shared;
  f->read_only_ = read_only;
  // The use lock is taken before the header is read; when the name meanwhile came to stand for a
  // new file (another program packed the table), the open starts again on the new one.
  for (int attempt = 0;; ++attempt) {
    f->fd_ = ::open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (f->fd_ < 0) {
      out.error = path + ": " + std::strerror(errno);
      return out;
    }
    struct stat st;
    if (::fstat(f->fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      out.error = path + ": not a regular file";
      return out;
    }
    if (!lock::try_lock(f->fd_, lock::kUseByte, 1, shared ? lock::Kind::Read : lock::Kind::Write)) {
      if (errno == EBADF) {
        out.error = path + ": exclusive use needs a writable open";
        return out;
      }
      out.error = path + ": in use by another program";
      out.sharing = true;
      return out;
    }
    struct stat now;
    if (::stat(path.c_str(), &now) == 0 && (now.st_ino != st.st_ino || now.st_dev != st.st_dev) &&
        attempt < 5) {
      ::close(f->fd_);
      f->fd_ = -1;
      continue;
    }
    break;
  }
  if (!f->map_whole_file()) {
    out.error = path + ": cannot map: " + std::strerror(errno);
    return out;
  }
  // The records are checked against the file's size taken after the header was read: another
  // program may be appending, and it writes each record before counting it in the header.
  std::string err;
  if (!dbf::parse_header({f->map_, size_t(f->safe_len_)}, UINT64_MAX, f->h_, err)) {
    out.error = path + ": " + err;
    return out;
  }
  uint64_t need = uint64_t(f->h_.header_len) + uint64_t(f->h_.count) * f->h_.record_len;
  if (!f->ensure_mapped(need)) {
    out.error = path + ": " + dbf::records_fault(f->h_);
    return out;
  }
  f->count_ = f->h_.count;
  // Records a killed writer's large write left split are put back whole, by an open that may
  // write them (a shared one while nobody holds the file lock).
  if (!read_only && (!shared || lock::try_lock_file(f->fd_, {}))) {
    RecordGuard::restore(path, f->fd_, f->h_.header_len, f->h_.record_len);
    if (shared) lock::unlock_file(f->fd_);
  }
  if (f->h_.has_memo_fields()) {
    dbf::MemoKind kind = f->h_.memo_kind();
    std::string mpath;
    if (kind == dbf::MemoKind::None) {
      // A plain version byte with memo fields: whichever memo file exists.
      mpath = memo_path_for(path, ".fpt");
      kind = dbf::MemoKind::Fpt;
      if (!find_existing(mpath)) {
        std::string dbt = memo_path_for(path, ".dbt");
        if (find_existing(dbt)) {
          mpath = dbt;
          kind = dbf::MemoKind::Dbt3;
        }
      }
    } else {
      mpath = memo_path_for(path, kind == dbf::MemoKind::Fpt ? ".fpt" : ".dbt");
    }
    f->memo_ = MemoFile::open(mpath, kind, read_only, err);
    if (!f->memo_) {
      out.error = path + ": memo file: " + err;
      return out;
    }
  }
  out.file = std::move(f);
  return out;
}

std::unique_ptr<DbfFile> DbfFile::in_memory(const dbf::Header& header) {
  std::unique_ptr<DbfFile> f(new DbfFile);
  f->in_memory_ = true;
  f->h_ = header;
  f->h_.count = 0;
  f->mem_ = dbf::build_header(f->h_);
  f->map_ = f->mem_.data();
  f->safe_len_ = f->map_cap_ = f->mem_.size();
  f->path_ = "(memory)";
  return f;
}

uint32_t DbfFile::refresh_count() {
  if (!shared_ || in_memory_) return count_;
  uint32_t c = dbf::get_le32(map_ + 4);
  if (c > count_) {
    uint64_t need = uint64_t(h_.header_len) + uint64_t(c) * h_.record_len;
    if (!ensure_mapped(need)) {
      uint64_t have = safe_len_ > h_.header_len ? safe_len_ - h_.header_len : 0;
      c = uint32_t(std::min<uint64_t>(c, have / h_.record_len));
    }
  }
  count_ = c;
  return count_;
}

const uint8_t* DbfFile::record(uint32_t n) {
  if (tail_first_ && n >= tail_first_ && n <= count_)
    return tail_.data() + size_t(n - tail_first_) * h_.record_len;
  if (held_count_ && n >= held_first_ && n - held_first_ < held_count_)
    return held_.data() + size_t(n - held_first_) * h_.record_len;
  if (!behind_at_.empty()) {
    auto it = behind_at_.find(n);
    if (it != behind_at_.end()) return behind_.data() + size_t(it->second) * h_.record_len;
  }
  if (bulk_on_) {
    const uint32_t last = bulk_last_;
    bulk_last_ = n;
    if (n >= bulk_first_ && n - bulk_first_ < bulk_n_)
      return bulk_.data() + size_t(n - bulk_first_) * h_.record_len;
    // Refilled when the reads go forward a few records at a time (or start); reads that jump
    // about (records taken in the order of an index) go through the map.
    if (bulk_n_ == 0 || (n > last && n - last <= 64))
      if (const uint8_t* r = fill_bulk(n)) return r;
  }
  uint64_t off = uint64_t(h_.header_len) + uint64_t(n - 1) * h_.record_len;
  if (off + h_.record_len > safe_len_ && !ensure_mapped(off + h_.record_len)) return nullptr;
  if (!in_memory_) release_behind(off);
  return map_ + off;
}

bool DbfFile::read_records(uint32_t first, uint32_t count, uint8_t* out, std::string& err) {
  if (!write_out(err)) return false;  // held records are read as written
  const uint64_t off = uint64_t(h_.header_len) + uint64_t(first - 1) * h_.record_len;
  const size_t n = size_t(count) * h_.record_len;
  if (in_memory_) {
    std::memcpy(out, map_ + off, n);
    return true;
  }
  if (pread_all(fd_, out, n, off)) return true;
  err = fail("cannot read records " + std::to_string(first) + " to " +
             std::to_string(first + count - 1));
  return false;
}

bool DbfFile::write_header_date(std::string& err) {
  int y, m, d;
  header_date(y, m, d);
  uint8_t b[3] = {uint8_t(y - 1900), uint8_t(m), uint8_t(d)};
  h_.year = b[0];
  h_.month = b[1];
  h_.day = b[2];
  date_written_ = true;
  if (in_memory_) return true;
  if (!put_at(b, 3, 1)) {
    err = fail(std::string("cannot write the header: ") + std::strerror(errno));
    return false;
  }
  return true;
}

bool DbfFile::write_record(uint32_t n, const uint8_t* rec, std::string& err, bool behind) {
  uint64_t off = uint64_t(h_.header_len) + uint64_t(n - 1) * h_.record_len;
  if (in_memory_) {
    std::memcpy(mem_.data() + off, rec, h_.record_len);
    return true;
  }
  if (read_only_) {
    err = fail("opened read-only");
    return false;
  }
  if (tail_first_ && n >= tail_first_) {
    std::memcpy(tail_.data() + size_t(n - tail_first_) * h_.record_len, rec, h_.record_len);
    return true;
  }
  if (behind && !shared_ && !holding_) return keep_behind(n, rec, err);
  // An image kept back of this record is older than rec: it must never be written after it.
  behind_at_.erase(n);
  if (n >= bulk_first_ && n - bulk_first_ < bulk_n_)
    std::memcpy(bulk_.data() + size_t(n - bulk_first_) * h_.record_len, rec, h_.record_len);
  if (holding_) return hold(n, rec, err);
  if (!put_at(rec, h_.record_len, off, fresh_from_ && n >= fresh_from_)) {
    err = fail(std::string("cannot write record ") + std::to_string(n) + ": " + std::strerror(errno));
    return false;
  }
  if (!date_written_) return write_header_date(err);
  return true;
}

DbfFile::Begin DbfFile::begin_append(uint32_t& recno, std::string& err) {
  if (read_only_) {
    err = fail("opened read-only");
    return Begin::Error;
  }
  if (shared_ && !in_memory_ && !file_locked_) {
    append_at_ = lock::append_offset(indexed());
    // Every open holds it only across one append, so a short wait sees it free: only a file lock
    // held elsewhere (whose range takes in this byte) keeps it longer.
    if (!lock::lock_with_patience(fd_, append_at_, 1, lock::Kind::Write, kAppendPatienceMs))
      return Begin::Refused;
    append_locked_ = true;
    refresh_count();
    recno = count_ + 1;
    if (recno > max_records()) {
      end_append();
      err = full_message();
      return Begin::Error;
    }
    if (!lock_record(recno)) {
      end_append();
      return Begin::Refused;
    }
    return Begin::Ok;
  }
  if (shared_) refresh_count();
  recno = count_ + 1;
  if (recno > max_records()) {
    err = full_message();
    return Begin::Error;
  }
  return Begin::Ok;
}

bool DbfFile::write_appended(uint32_t recno, const uint8_t* rec, std::string& err, bool later) {
  if (later && !shared_ && !in_memory_ && !read_only_ && !holding_ && recno == count_ + 1) {
    if (!tail_first_) tail_first_ = recno;
    tail_.insert(tail_.end(), rec, rec + h_.record_len);
    count_ = recno;
    h_.count = recno;
    return true;
  }
  if (!write_tail(err) || !write_run(err)) return false;
  uint64_t off = uint64_t(h_.header_len) + uint64_t(recno - 1) * h_.record_len;
  if (in_memory_) {
    mem_.resize(off + h_.record_len);
    std::memcpy(mem_.data() + off, rec, h_.record_len);
    map_ = mem_.data();
    safe_len_ = map_cap_ = mem_.size();
    count_ = recno;
    dbf::put_le32(mem_.data() + 4, recno);
    return true;
  }
  bulk_n_ = 0;
  std::vector<uint8_t>& buf = scratch_;
  buf.assign(rec, rec + h_.record_len);
  buf.push_back(dbf::kEndOfData);
  // The record first, then the count that takes it in: a kill between leaves the old count.
  fault_point("write");
  if (!pwrite_all(fd_, buf.data(), buf.size(), off)) {
    err = fail(std::string("cannot append: ") + std::strerror(errno));
    return false;
  }
  grew_to(off + buf.size());
  if (!fresh_from_ || recno < fresh_from_) fresh_from_ = recno;
  return write_count(recno, err);
}

bool DbfFile::write_count(uint32_t count, std::string& err) {
  int y, m, d;
  header_date(y, m, d);
  uint8_t hb[7] = {uint8_t(y - 1900), uint8_t(m), uint8_t(d)};
  dbf::put_le32(hb + 3, count);
  fault_point("write");
  if (!put_at(hb, sizeof hb, 1)) {
    err = fail(std::string("cannot write the header: ") + std::strerror(errno));
    return false;
  }
  date_written_ = true;
  count_ = count;
  h_.count = count;
  return true;
}

bool DbfFile::append_records(const uint8_t* recs, uint32_t n, std::string& err) {
  if (n == 0) return true;
  if (read_only_ || (shared_ && !file_locked_) || in_memory_) {
    err = fail("bulk appends need exclusive use or the file lock");
    return false;
  }
  if (uint64_t(count_) + n > max_records()) {
    err = full_message();
    return false;
  }
  if (!write_tail(err) || !write_run(err)) return false;
  const uint64_t off = uint64_t(h_.header_len) + uint64_t(count_) * h_.record_len;
  const size_t len = size_t(n) * h_.record_len;
  // The records first, then the count that takes them in.
  fault_point("write");
  const uint8_t eof = dbf::kEndOfData;
  if (!pwrite_all(fd_, recs, len, off) || !pwrite_all(fd_, &eof, 1, off + len)) {
    err = fail(std::string("cannot append: ") + std::strerror(errno));
    return false;
  }
  grew_to(off + len + 1);
  return write_count(count_ + n, err);
}

void DbfFile::end_append() {
  if (append_locked_) {
    lock::unlock(fd_, append_at_, 1);
    append_locked_ = false;
  }
}

bool DbfFile::record_locked(uint32_t n) const {
  return std::find(locked_.begin(), locked_.end(), n) != locked_.end();
}

bool DbfFile::lock_record(uint32_t n) {
  if (in_memory_ || file_locked_ || record_locked(n)) return true;
  uint64_t at = lock::record_offset(indexed(), n, h_.header_len, h_.record_len);
  if (!lock::try_lock(fd_, at, 1, lock::Kind::Write)) return false;
  locked_.push_back(n);
  locked_at_.push_back(at);
  return true;
}

void DbfFile::unlock_record(uint32_t n) {
  auto it = std::find(locked_.begin(), locked_.end(), n);
  if (it == locked_.end()) return;
  size_t i = size_t(it - locked_.begin());
  // Inside a held file lock the record's byte must stay locked.
  if (!file_locked_) lock::unlock(fd_, locked_at_[i], 1);
  locked_.erase(it);
  locked_at_.erase(locked_at_.begin() + long(i));
}

void DbfFile::unlock_records(const std::vector<uint32_t>& ns) {
  std::vector<size_t> at;  // places in locked_ of the records to release
  for (size_t i = 0; i < locked_.size(); ++i)
    if (std::find(ns.begin(), ns.end(), locked_[i]) != ns.end()) at.push_back(i);
  if (at.empty()) return;
  uint64_t lo = UINT64_MAX, hi = 0;
  for (size_t i : at) {
    lo = std::min(lo, locked_at_[i]);
    hi = std::max(hi, locked_at_[i]);
  }
  // The bytes between them may belong to other programs' locks (not released by ours) but must
  // hold none of this open's other locks: its other records, its append lock or its use lock.
  bool alone = !file_locked_ && at.size() > 1 && !(lo <= lock::kUseByte && lock::kUseByte <= hi) &&
               !(append_locked_ && lo <= append_at_ && append_at_ <= hi);
  for (size_t j = 0; j < locked_.size() && alone; ++j)
    alone = std::find(at.begin(), at.end(), j) != at.end() || locked_at_[j] < lo || locked_at_[j] > hi;
  if (alone) {
    lock::unlock(fd_, lo, hi - lo + 1);
  } else if (!file_locked_) {  // inside a held file lock the records' bytes must stay locked
    for (size_t i : at) lock::unlock(fd_, locked_at_[i], 1);
  }
  for (size_t k = at.size(); k-- > 0;) {
    locked_.erase(locked_.begin() + long(at[k]));
    locked_at_.erase(locked_at_.begin() + long(at[k]));
  }
}

bool DbfFile::lock_file() {
  if (in_memory_ || file_locked_) return true;
  if (!lock::try_lock_file(fd_, locked_at_)) return false;
  file_locked_ = true;
  return true;
}

void DbfFile::unlock_all() {
  if (in_memory_) return;
  if (holding_ && shared_) {
    std::string err;
    write_held(err);  // held only under the file lock: written before it goes
  }
  for (size_t i = 0; i < locked_.size(); ++i) lock::unlock(fd_, locked_at_[i], 1);
  locked_.clear();
  locked_at_.clear();
  if (file_locked_) {
    lock::unlock_file(fd_);
    file_locked_ = false;
  }
}

bool DbfFile::set_flags(uint8_t flags, std::string& err) {
  h_.flags = flags;
  if (in_memory_) return true;
  if (!pwrite_all(fd_, &flags, 1, 28)) {
    err = fail(std::string("cannot write the header: ") + std::strerror(errno));
    return false;
  }
  return true;
}

bool DbfFile::sync(std::string& err) {
  if (in_memory_ || read_only_) return true;
  if (!write_behind(err)) return false;
  fault_point("sync");
  if (!write_run(err) || !write_tail(err)) return false;
  fresh_from_ = 0;  // the pages synced are clean again
  guard_.sync();
  if (!sync_data(fd_) || (memo_ && !sync_data(memo_->fd()))) {
    err = fail(std::string("cannot sync: ") + std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace dv
