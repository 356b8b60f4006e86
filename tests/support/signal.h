// A one-way signal between two processes of a test (a pipe made before the fork): raise() in one,
// wait() in the other.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace dv::test {

class Signal {
 public:
  Signal() { EXPECT_EQ(::pipe(fd_), 0); }
  ~Signal() {
    ::close(fd_[0]);
    ::close(fd_[1]);
  }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  void raise() const { EXPECT_EQ(::write(fd_[1], "x", 1), 1); }
  // Waits up to a minute; false when nothing came.
  bool wait() const {
    pollfd p{fd_[0], POLLIN, 0};
    if (::poll(&p, 1, 60000) != 1) return false;
    char c;
    return ::read(fd_[0], &c, 1) == 1;
  }

 private:
  int fd_[2] = {-1, -1};
};

}  // namespace dv::test
