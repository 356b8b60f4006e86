// Child processes of the sharing tests: a function run in a forked process, and its exit code;
// whether a byte range is locked by another open.
#pragma once

#include <fcntl.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace dv::test {

// A child process running fn; its exit code is fn's result.
inline pid_t spawn(const std::function<int()>& fn) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = fn();
    } catch (...) {
    }
    ::_exit(code);
  }
  return pid;
}

// Waits (at most a minute) for the child and returns its exit code, -1 on a timeout or signal.
inline int join(pid_t pid) {
  for (int i = 0; i < 60000; ++i) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

// Whether another open file description would be refused a write (or, with read, a read) lock on
// [start, start + len).
inline bool held_elsewhere(const std::string& path, off_t start, off_t len, bool read = false) {
  int fd = ::open(path.c_str(), O_RDWR);
  struct flock fl {};
  fl.l_type = read ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  ::fcntl(fd, F_OFD_GETLK, &fl);
  ::close(fd);
  return fl.l_type != F_UNLCK;
}

}  // namespace dv::test
