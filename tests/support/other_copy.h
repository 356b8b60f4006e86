// Another process of a test standing for another copy of the program: it opens what set_up opens
// in a workspace of its own and holds it until the object goes.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/table.h"
#include "support/signal.h"

namespace dv::test {

class OtherCopy {
 public:
  explicit OtherCopy(const std::function<bool(Workspace&)>& set_up) {
    pid_ = ::fork();
    EXPECT_GE(pid_, 0);
    if (pid_ == 0) {
      Workspace ws;
      if (!set_up(ws)) ::_exit(2);
      opened_.raise();
      done_.wait();
      ::_exit(0);
    }
    started_ = opened_.wait();
  }
  // Tells the process to end and waits for it.
  ~OtherCopy() {
    done_.raise();
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  OtherCopy(const OtherCopy&) = delete;
  OtherCopy& operator=(const OtherCopy&) = delete;

  // Whether set_up succeeded and the process holds what it opened.
  bool started() const { return started_; }

 private:
  Signal opened_, done_;
  pid_t pid_ = -1;
  bool started_ = false;
};

}  // namespace dv::test
