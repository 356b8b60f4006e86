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

// Runs a positioned read or write call (fn(p, n, off) -> bytes done) until all n bytes are done;
// false on an error, or when a call does nothing (a read at the end of the file).
template <typename Byte, typename Fn>
bool positioned_all(Byte* p, size_t n, uint64_t off, Fn fn) {
  while (n > 0) {
    ssize_t r = fn(p, n, off_t(off));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
    off += uint64_t(r);
  }
  return true;
}

// Reads exactly n bytes at off; false on an error or end of file before n bytes.
inline bool pread_all(int fd, void* buf, size_t n, uint64_t off) {
  return positioned_all(static_cast<uint8_t*>(buf), n, off,
                        [fd](uint8_t* p, size_t k, off_t at) { return ::pread(fd, p, k, at); });
}

// Writes exactly n bytes at off; false on an error.
inline bool pwrite_all(int fd, const void* buf, size_t n, uint64_t off) {
  return positioned_all(static_cast<const uint8_t*>(buf), n, off,
                        [fd](const uint8_t* p, size_t k, off_t at) { return ::pwrite(fd, p, k, at); });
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
