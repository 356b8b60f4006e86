// Kill tests: an operation run in a child process that dies at the k-th write, sync, rename or
// removal the table layer reaches (its fault points), or in the middle of its k-th large write.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "platform/table/rewrite/fault.h"

namespace dv::test {

inline int g_kill_at = 0;
inline int g_reached = 0;

inline void kill_here(const char*) {
  if (++g_reached == g_kill_at) ::_exit(77);
}

// Runs op in a child process after arm set it up to die somewhere (exit status 77). True when
// the child died there, false when the operation ran to its end.
inline bool run_armed(const std::function<void()>& arm, const std::function<void()>& op) {
  pid_t pid = ::fork();
  if (pid == 0) {
    arm();
    op();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "child crashed";
  return WIFEXITED(status) && WEXITSTATUS(status) == 77;
}

// Runs op in a child process that dies at its k-th fault point (never when k is 0).
inline bool run_killed(int k, const std::function<void()>& op) {
  return run_armed([k] {
    g_kill_at = k;
    g_reached = 0;
    set_fault_hook(kill_here);
  }, op);
}

inline int g_cut_at = 0;
inline int g_writes = 0;

// At the k-th large write: writes its bytes up to the page boundary nearest its middle (none when
// it crosses no boundary) and dies there, as a process killed in the middle of the write.
inline void cut_here(int fd, const iovec* iov, int n, uint64_t off) {
  if (++g_writes != g_cut_at) return;
  size_t total = 0;
  for (int i = 0; i < n; ++i) total += iov[i].iov_len;
  const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
  const uint64_t cut = std::max<uint64_t>(off, (off + total / 2) / page * page);
  uint64_t at = off;
  for (int i = 0; i < n && at < cut; ++i) {
    const size_t part = size_t(std::min<uint64_t>(iov[i].iov_len, cut - at));
    if (::pwrite(fd, iov[i].iov_base, part, off_t(at)) != ssize_t(part)) ::_exit(1);
    at += part;
  }
  ::_exit(77);
}

// Runs op in a child process that dies in the middle of its k-th large write (cut_here).
inline bool run_cut(int k, const std::function<void()>& op) {
  return run_armed([k] {
    g_cut_at = k;
    g_writes = 0;
    set_write_hook(cut_here);
  }, op);
}

}  // namespace dv::test
