// The guard file of a table's large record writes (see record_guard.h).
#include "platform/table/disk/record_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/table/rewrite/fault.h"
#include "platform/table/disk/dbf_format.h"
#include "platform/table/disk/fd_io.h"
#include "platform/table/disk/locks.h"

namespace dv {

namespace {

constexpr char kMagic[8] = {'D', 'V', 'K', 'E', 'E', 'P', '0', '1'};
constexpr size_t kHead = 40;

std::string guard_path(const std::string& table) {
  const NameParts p = split_name(table);
  return p.dir + "." + p.base + p.ext + ".dvkeep";
}

void put_le64(uint8_t* p, uint64_t v) {
  dbf::put_le32(p, uint32_t(v));
  dbf::put_le32(p + 4, uint32_t(v >> 32));
}

uint64_t get_le64(const uint8_t* p) { return dbf::get_le32(p) | uint64_t(dbf::get_le32(p + 4)) << 32; }

}  // namespace

bool RecordGuard::open(const std::string& table_path, int table_fd, uint32_t header_len,
                       uint32_t record_len, std::string& err) {
  if (fd_ >= 0) return true;
  path_ = guard_path(table_path);
  // A guard left by a killed writer that the table's open could not carry out (another copy
  // held the file lock then) is carried out first; one whose writer still runs refuses.
  restore(table_path, table_fd, header_len, record_len);
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0 || !lock::try_lock(fd_, 0, 0, lock::Kind::Write) || ::ftruncate(fd_, 0) != 0) {
    err = table_path + ": cannot write " + path_ + ": " + std::strerror(errno);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

bool RecordGuard::keep(const std::string& table_path, int table_fd, uint32_t header_len,
                       uint32_t record_len, const std::vector<std::pair<uint64_t, uint64_t>>& ranges,
                       const uint8_t* bytes, std::string& err) {
  static const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
  if (record_len == 0) return true;
  buf_.clear();
  uint32_t entries = 0;
  for (const auto& [from, to] : ranges) {
    // The records that cross a page boundary within [from, to): the one that holds each boundary.
    for (uint64_t b = (from / page + 1) * page; b < to; b += page) {
      if (b <= header_len) continue;
      const uint64_t n = (b - header_len) / record_len;  // 0-based: the record holding byte b
      const uint64_t at = header_len + n * record_len;
      if (at == b || at < from || at + record_len > to) continue;  // begins there: not crossing
      const size_t was = buf_.size();
      buf_.resize(was + 4 + record_len);
      dbf::put_le32(&buf_[was], uint32_t(n + 1));
      std::memcpy(&buf_[was + 4], bytes + at, record_len);
      ++entries;
    }
  }
  if (entries == 0) return true;
  if (!open(table_path, table_fd, header_len, record_len, err)) return false;
  struct stat st {};
  ::fstat(table_fd, &st);
  uint8_t head[kHead] = {};
  std::memcpy(head, kMagic, sizeof kMagic);
  dbf::put_le32(head + 8, 1);
  dbf::put_le32(head + 12, entries);
  dbf::put_le32(head + 16, record_len);
  dbf::put_le32(head + 20, header_len);
  put_le64(head + 24, uint64_t(st.st_dev));
  put_le64(head + 32, uint64_t(st.st_ino));
  // The entries first, then the head that counts them in (it lies within one page).
  fault_point("write");
  if (!pwrite_all(fd_, buf_.data(), buf_.size(), kHead) || !pwrite_all(fd_, head, kHead, 0)) {
    err = table_path + ": cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  in_flight_ = unsynced_ = true;
  return true;
}

void RecordGuard::done() {
  if (!in_flight_) return;
  const uint8_t zero[4] = {};
  fault_point("write");
  pwrite_all(fd_, zero, sizeof zero, 8);
  in_flight_ = false;
}

void RecordGuard::sync() {
  if (fd_ < 0 || !unsynced_ || in_flight_) return;
  // Emptied rather than written out: what it held is of no use once the table is synced.
  if (::ftruncate(fd_, 0) == 0 && ::fdatasync(fd_) == 0) unsynced_ = false;
}

void RecordGuard::close() {
  if (fd_ < 0) return;
  // Removed while still held, so that no other open takes a guard of a later writer for it.
  if (!in_flight_) ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

void RecordGuard::restore(const std::string& table_path, int table_fd, uint32_t header_len,
                          uint32_t record_len) {
  const std::string path = guard_path(table_path);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  struct stat held, now, table;
  if (!lock::try_lock(fd, 0, 0, lock::Kind::Write) || ::fstat(fd, &held) != 0 ||
      ::stat(path.c_str(), &now) != 0 || held.st_dev != now.st_dev || held.st_ino != now.st_ino ||
      ::fstat(table_fd, &table) != 0) {
    ::close(fd);  // its writer is at work, or it went meanwhile
    return;
  }
  uint8_t head[kHead];
  if (pread_all(fd, head, kHead, 0) && std::memcmp(head, kMagic, sizeof kMagic) == 0 &&
      dbf::get_le32(head + 8) == 1 && record_len > 0 && dbf::get_le32(head + 16) == record_len &&
      dbf::get_le32(head + 20) == header_len && get_le64(head + 24) == uint64_t(table.st_dev) &&
      get_le64(head + 32) == uint64_t(table.st_ino)) {
    const uint32_t entries = dbf::get_le32(head + 12);
    const uint64_t count =
        uint64_t(table.st_size) > header_len ? (uint64_t(table.st_size) - header_len) / record_len : 0;
    std::vector<uint8_t> entry(4 + size_t(record_len));
    for (uint32_t i = 0; i < entries; ++i) {
      if (!pread_all(fd, entry.data(), entry.size(), kHead + uint64_t(i) * entry.size())) break;
      const uint32_t n = dbf::get_le32(entry.data());
      if (n == 0 || n > count) continue;
      // A kill here leaves the guard in place: the next open writes the records again.
      if (!pwrite_all(table_fd, entry.data() + 4, record_len,
                      header_len + uint64_t(n - 1) * record_len)) {
        ::close(fd);
        return;
      }
    }
    ::fdatasync(table_fd);
  }
  ::unlink(path.c_str());
  ::close(fd);
}

}  // namespace dv
