// Kill tests: an operation run in a child process that dies at the k-th write, sync, rename or
// removal the table layer reaches (its fault points).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/table/atomic_file.h"

namespace dv::test {

inline int g_kill_at = 0;
inline int g_reached = 0;

inline void kill_here(const char*) {
  if (++g_reached == g_kill_at) ::_exit(77);
}

// Runs op in a child process that dies at its k-th fault point (never when k is 0). True when
// the child died there, false when the operation ran to its end.
inline bool run_killed(int k, const std::function<void()>& op) {
  pid_t pid = ::fork();
  if (pid == 0) {
    g_kill_at = k;
    g_reached = 0;
    set_fault_hook(kill_here);
    op();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "child crashed";
  return WIFEXITED(status) && WEXITSTATUS(status) == 77;
}

}  // namespace dv::test
