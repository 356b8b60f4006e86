// The buffers of an open DBF table (see dbf_file.h): bulk reads, appends kept back, held runs of
// writes and write-behind, and the large writes that take them to the file under the guard.
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/table/disk/dbf_file.h"
#include "platform/table/disk/fd_io.h"
#include "platform/table/rewrite/fault.h"

namespace dv {

void DbfFile::begin_bulk_read() { bulk_on_ = !in_memory_; }

void DbfFile::end_bulk_read() {
  bulk_on_ = false;
  bulk_n_ = 0;
  std::vector<uint8_t>().swap(bulk_);
}

// Reads records n, n + 1, .. (as many as the buffer holds and the table counts) into the buffer;
// nullptr when they cannot be read so.
const uint8_t* DbfFile::fill_bulk(uint32_t n) {
  constexpr size_t kBulkBytes = size_t(256) << 10;
  const size_t len = h_.record_len;
  bulk_n_ = 0;
  if (len == 0 || n < 1 || n > count_) return nullptr;
  const size_t room = std::max<size_t>(1, kBulkBytes / len);
  const uint32_t want = uint32_t(std::min<size_t>(room, size_t(count_ - n) + 1));
  bulk_.resize(room * len);
  std::string err;
  if (!read_records(n, want, bulk_.data(), err)) return nullptr;
  bulk_first_ = n;
  bulk_n_ = want;
  return bulk_.data();
}

bool DbfFile::tail_full() const { return tail_.size() >= (size_t(1) << 20); }

bool DbfFile::write_tail(std::string& err) {
  if (!tail_first_) return true;
  const uint64_t off = uint64_t(h_.header_len) + uint64_t(tail_first_ - 1) * h_.record_len;
  tail_.push_back(dbf::kEndOfData);
  // The records first, then the count that takes them in.
  fault_point("write");
  const bool ok = pwrite_all(fd_, tail_.data(), tail_.size(), off);
  tail_.pop_back();
  if (!ok) {
    err = fail(std::string("cannot append: ") + std::strerror(errno));
    return false;
  }
  grew_to(off + tail_.size() + 1);
  tail_first_ = 0;
  tail_.clear();
  bulk_n_ = 0;
  return write_count(count_, err);
}

void DbfFile::hold_writes() {
  if ((!shared_ || file_locked_) && !in_memory_ && !read_only_) holding_ = true;
}

bool DbfFile::hold(uint32_t n, const uint8_t* rec, std::string& err) {
  const size_t len = h_.record_len;
  if (held_count_ && n >= held_first_ && n - held_first_ < held_count_) {
    std::memcpy(held_.data() + size_t(n - held_first_) * len, rec, len);
    return true;
  }
  const size_t room = std::max<size_t>(1, (size_t(1) << 20) / len);
  if (held_count_ && (n != held_first_ + held_count_ || held_count_ >= room) && !write_run(err))
    return false;
  if (held_count_ == 0) {
    held_first_ = n;
    held_.resize(room * len);
  }
  std::memcpy(held_.data() + size_t(held_count_) * len, rec, len);
  ++held_count_;
  if (!date_written_) return write_header_date(err);
  return true;
}

bool DbfFile::write_run(std::string& err) {
  if (held_count_ == 0) return true;
  const uint64_t off = uint64_t(h_.header_len) + uint64_t(held_first_ - 1) * h_.record_len;
  const uint32_t first = held_first_, count = held_count_;
  held_count_ = 0;
  held_first_ = 0;
  const uint64_t end = off + uint64_t(count) * h_.record_len;
  if (!ensure_mapped(end)) {
    err = fail("cannot write records: table shorter than its record count");
    return false;
  }
  if (!guard_.keep(path_, fd_, h_.header_len, h_.record_len, {{off, end}}, map_, err)) return false;
  fault_point("write");
  const iovec whole{held_.data(), size_t(count) * h_.record_len};
  write_point(fd_, &whole, 1, off);
  if (!pwrite_all(fd_, held_.data(), size_t(count) * h_.record_len, off)) {
    err = fail("cannot write records " + std::to_string(first) + "-" +
               std::to_string(first + count - 1) + ": " + std::strerror(errno));
    return false;
  }
  written_whole();
  return true;
}

bool DbfFile::keep_behind(uint32_t n, const uint8_t* rec, std::string& err) {
  constexpr size_t kBehindBytes = size_t(4) << 20;
  const size_t len = h_.record_len;
  if (behind_.capacity() == 0) {
    behind_.reserve(kBehindBytes + len);
    behind_at_.reserve(kBehindBytes / std::max<size_t>(len, 1) + 1);
  }
  auto it = behind_at_.find(n);
  if (it == behind_at_.end()) {
    const size_t slots = behind_.size() / std::max<size_t>(len, 1);
    if ((slots + 1) * len > kBehindBytes && slots > 0 && !write_behind(err)) return false;
    const uint32_t slot = uint32_t(behind_.size() / std::max<size_t>(len, 1));
    it = behind_at_.emplace(n, slot).first;
    behind_.resize(behind_.size() + len);
  }
  std::memcpy(behind_.data() + size_t(it->second) * len, rec, len);
  if (!date_written_) return write_header_date(err);
  return true;
}

// The records kept back go out in file order. Records a little apart go out in one write with the
// bytes between them taken from the map (the same bytes again), so that a buffer of records
// spread over the table costs a few hundred writes, not one per record.
bool DbfFile::write_out(std::string& err) { return write_run(err) && write_behind(err) && write_tail(err); }

bool DbfFile::write_behind(std::string& err) {
  if (behind_at_.empty()) return true;
  constexpr uint64_t kGap = 4096;
  constexpr int kPieces = 1024;  // at most IOV_MAX
  const uint64_t len = h_.record_len;
  const uint64_t base = h_.header_len;
  std::vector<std::pair<uint32_t, uint32_t>> order(behind_at_.begin(), behind_at_.end());
  std::sort(order.begin(), order.end());
  if (!ensure_mapped(base + uint64_t(order.back().first) * len)) {
    err = fail("cannot write the changed records: table shorter than its record count");
    return false;
  }
  // The pieces: records a little apart go together, at most kPieces parts to a write. The records
  // the pieces would split at a page boundary are kept whole first.
  std::vector<size_t> cuts;  // the first record of each piece, then order.size()
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  for (size_t i = 0; i < order.size();) {
    const uint64_t start = base + uint64_t(order[i].first - 1) * len;
    uint64_t end = start + len;
    size_t j = i + 1, parts = 1;
    for (; j < order.size(); ++j) {
      const uint64_t off = base + uint64_t(order[j].first - 1) * len;
      parts += off > end ? 2 : 1;
      if (off - end > kGap || int(parts) > kPieces) break;
      end = off + len;
    }
    cuts.push_back(i);
    ranges.emplace_back(start, end);
    i = j;
  }
  cuts.push_back(order.size());
  if (!guard_.keep(path_, fd_, h_.header_len, h_.record_len, ranges, map_, err)) return false;
  std::vector<iovec> iov;
  iov.reserve(kPieces);
  for (size_t c = 0; c + 1 < cuts.size(); ++c) {
    const size_t i = cuts[c];
    const uint64_t start = ranges[c].first;
    uint64_t end = start;
    iov.clear();
    for (size_t j = i; j < cuts[c + 1]; ++j) {
      const uint64_t off = base + uint64_t(order[j].first - 1) * len;
      if (off > end) iov.push_back({map_ + end, size_t(off - end)});
      iov.push_back({behind_.data() + uint64_t(order[j].second) * len, size_t(len)});
      end = off + len;
    }
    fault_point("write");
    write_point(fd_, iov.data(), int(iov.size()), start);
    if (!pwritev_all(fd_, iov.data(), int(iov.size()), start)) {
      err = fail(std::string("cannot write record ") + std::to_string(order[i].first) + ": " +
                 std::strerror(errno));
      // What went out stays in the buffer too: written again later, it does no harm.
      return false;
    }
  }
  written_whole();
  behind_at_.clear();
  behind_.clear();
  bulk_n_ = 0;
  return true;
}

void DbfFile::written_whole() {
  guard_.done();
  // Another copy may run the next large write: a shared open lets its guard go.
  if (shared_) guard_.close();
}

bool DbfFile::write_held(std::string& err) {
  const bool ok = write_run(err);
  holding_ = false;
  held_.clear();
  held_.shrink_to_fit();
  return ok;
}

}  // namespace dv
