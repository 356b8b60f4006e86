// Whole-buffer positioned reads and writes on a file descriptor, retried on EINTR and short counts,
// and data syncs.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <sys/uio.h>
#include <unistd.h>

namespace dv {

// Reads exactly n bytes at off; false on an error or end of file before n bytes.
inline bool pread_all(int fd, void* buf, size_t n, uint64_t off) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, off_t(off));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
    off += uint64_t(r);
  }
  return true;
}

// Writes exactly n bytes at off; false on an error.
inline bool pwrite_all(int fd, const void* buf, size_t n, uint64_t off) {
  auto* p = static_cast<const uint8_t*>(buf);
  while (n > 0) {
    ssize_t r = ::pwrite(fd, p, n, off_t(off));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
    off += uint64_t(r);
  }
  return true;
}

// Writes the pieces iov[0..n) one after another from off on; false on an error. iov is used up.
inline bool pwritev_all(int fd, iovec* iov, int n, uint64_t off) {
  while (n > 0) {
    ssize_t r = ::pwritev(fd, iov, n, off_t(off));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    off += uint64_t(r);
    while (n > 0 && size_t(r) >= iov->iov_len) {
      r -= ssize_t(iov->iov_len);
      ++iov;
      --n;
    }
    if (n > 0) {
      iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + r;
      iov->iov_len -= size_t(r);
    }
  }
  return true;
}

// Syncs of a table's, memo file's or index file's data go through sync_data, which shows the
// descriptor to a hook first (a test counts the syncs of each file); nullptr: none.
using SyncHook = void (*)(int fd);
inline std::atomic<SyncHook> g_sync_hook{nullptr};

inline bool sync_data(int fd) {
  if (SyncHook h = g_sync_hook.load()) h(fd);
  return ::fdatasync(fd) == 0;
}

}  // namespace dv
