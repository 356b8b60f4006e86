// The table's side of pack and zap (see dbf_file.h): the records kept, the new table written at its
// staged name, and this open switched over to it after the rewrite set's commit.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/table/disk/dbf_file.h"
#include "platform/table/disk/locks.h"
#include "platform/table/rewrite/atomic_file.h"

namespace dv {

bool DbfFile::switch_to(int new_fd, bool reopen_memo, std::string& err) {
  // Buffered writes, the guard, the mapping and the lock records all belong to the old descriptor.
  // They are dropped before that descriptor is closed and new_fd takes its place.
  bulk_n_ = 0;
  held_count_ = 0;  // written into the file being replaced already (write_rewrite)
  behind_at_.clear();
  behind_.clear();
  tail_first_ = 0;
  tail_.clear();
  holding_ = false;
  guard_.close();
  unmap();
  fresh_from_ = 0;
  ::close(fd_);
  fd_ = new_fd;
  locked_.clear();
  locked_at_.clear();
  file_locked_ = false;
  append_locked_ = false;
  if (!map_whole_file()) {
    err = fail(std::string("cannot map: ") + std::strerror(errno));
    return false;
  }
  // A file size of UINT64_MAX means the record-count check can never fail here. The bytes given
  // are limited to safe_len_.
  if (!dbf::parse_header({map_, size_t(safe_len_)}, UINT64_MAX, h_, err)) {
    err = fail(err);
    return false;
  }
  count_ = h_.count;
  date_written_ = true;
  // The memo file is opened again at the same path with the same kind. If the open fails, memo_ is
  // left empty and false is returned.
  if (reopen_memo && memo_) {
    std::string mpath = memo_->path();
    dbf::MemoKind kind = memo_->kind();
    memo_ = MemoFile::open(mpath, kind, false, err);
    if (!memo_) return false;
  }
  return true;
}

bool DbfFile::keep_for_pack(std::vector<uint32_t>& keep, std::string& err) {
  // An in-memory table, a read-only one and a shared one are all refused.
  if (shared_ || read_only_ || in_memory_) {
    err = fail("pack needs exclusive use");
    return false;
  }
  if (!write_out(err)) return false;
  const uint32_t n = count_;
  const uint32_t len = h_.record_len;
  // The mapping must reach the end of the last record before the flag bytes are read.
  if (!ensure_mapped(uint64_t(h_.header_len) + uint64_t(n) * len)) {
    err = fail("table shorter than its record count");
    return false;
  }
  const uint8_t* recs = map_ + h_.header_len;
  keep.clear();
  // keep gets the 1-based numbers of the records not flagged '*', in ascending order: flags ' ',
  // '*', ' ' give {1, 3}.
  for (uint32_t i = 0; i < n; ++i)
    if (recs[uint64_t(i) * len] != '*') keep.push_back(i + 1);
  return true;
}

bool DbfFile::write_rewrite(const std::string& temp, AtomicFile& out,
                            const std::vector<uint32_t>& keep, std::string& err) {
  if (shared_ || read_only_ || in_memory_) {
    err = fail("rewriting the table needs exclusive use");
    return false;
  }
  if (!write_out(err)) return false;
  const uint32_t len = h_.record_len;
  // keep is expected to be ascending, as keep_for_pack makes it, so back() is the farthest record.
  // An empty keep, as in zap, needs no records mapped.
  if (!keep.empty() && !ensure_mapped(uint64_t(h_.header_len) + uint64_t(keep.back()) * len)) {
    err = fail("table shorter than its record count");
    return false;
  }
  if (!out.create_at(temp, path_, err)) return false;
  // The new file's use byte is write-locked without waiting, and failure aborts the rewrite.
  if (!lock::try_lock(out.fd(), lock::kUseByte, 1, lock::Kind::Write)) {
    err = fail("cannot lock the new file");
    return false;
  }
  // The header is copied as it stands, so lengths and field descriptors carry over. Only the date
  // bytes and the record count change.
  std::vector<uint8_t> head(map_, map_ + h_.header_len);
  int y, m, d;
  header_date(y, m, d);
  head[1] = uint8_t(y - 1900);
  head[2] = uint8_t(m);
  head[3] = uint8_t(d);
  dbf::put_le32(&head[4], uint32_t(keep.size()));
  out.write(head.data(), head.size());
  // Runs of consecutive records go out in one piece each.
  const uint8_t* recs = map_ + h_.header_len;
  // Example: keep {1, 2, 3, 7} gives two writes, records 1-3 as 3 x len bytes and then record 7.
  for (size_t i = 0; i < keep.size();) {
    size_t j = i + 1;
    while (j < keep.size() && keep[j] == keep[j - 1] + 1) ++j;
    out.write(recs + uint64_t(keep[i] - 1) * len, size_t(j - i) * len);
    i = j;
  }
  out.put(dbf::kEndOfData);
  return out.finish(err);
}

bool DbfFile::write_empty_memo(const std::string& temp, AtomicFile& out, std::string& err) {
  // A table without a memo file needs no memo rewrite. Otherwise a new memo file gets only the
  // header for the same kind and block size.
  if (!memo_) return true;
  if (!out.create_at(temp, memo_->path(), err)) return false;
  auto mh = MemoFile::new_file_header(memo_->kind(), memo_->block_size());
  out.write(mh.data(), mh.size());
  return out.finish(err);
}

}  // namespace dv
