// Shared pieces of the shell utility tests: the program state made fresh in a scenario, a key
// source for tests that need to act between two key reads, and a second process.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "support/scenario.h"
#include "support/signal.h"
#include "shell/kytnet.h"
#include "shell/kytutil.h"
#include "shell/state.h"

namespace dv::test {

// The program state as start-up leaves it, on the set-up screen (cur_func 0), with the
// routines registered and the shared mode on. Call inside a Scenario (it lists the current
// directory).
inline void fresh_state(bool colour = true) {
  tables().close_all();
  tables().select(1);
  tables().set_net_error(false);
  create_program_state(colour);
  register_util_routines();
  pv().cur_func.set(0);
  NETMODE(true);
  term().set_color(color(1));
}

// A key source that answers each read with the next step: a key, or a function that may act
// (tell another process something) before it answers. Timed reads that get 0 move the virtual
// clock by their wait. Out of steps: EndOfInput.
class StepSource : public KeySource {
 public:
  using Step = std::function<int(double seconds)>;
  explicit StepSource(VirtualClock& clock) : clock_(clock) {}
  StepSource& key(int k) {
    steps_.push_back([k](double) { return k; });
    return *this;
  }
  // A timed read that gets nothing (its wait passes).
  StepSource& nothing() {
    steps_.push_back([](double) { return 0; });
    return *this;
  }
  StepSource& step(Step s) {
    steps_.push_back(std::move(s));
    return *this;
  }
  int next(double seconds) override {
    if (steps_.empty()) throw EndOfInput{};
    Step s = std::move(steps_.front());
    steps_.pop_front();
    ++reads_;
    if (seconds < 0) ++unlimited_;
    int k = s(seconds);
    if (k == 0 && seconds > 0) clock_.advance(seconds);
    if (k == 0 && seconds < 0) ADD_FAILURE() << "a wait without limit got no key";
    return k;
  }
  int reads() const { return reads_; }
  int unlimited_reads() const { return unlimited_; }
  size_t left() const { return steps_.size(); }

 private:
  VirtualClock& clock_;
  std::deque<Step> steps_;
  int reads_ = 0, unlimited_ = 0;
};

// Installs a key source for its lifetime.
class UseSource {
 public:
  explicit UseSource(KeySource& s) : prev_(set_key_source(&s)) {}
  ~UseSource() { set_key_source(prev_); }

 private:
  KeySource* prev_;
};

// Another program working on the same files: a child process that runs `hold` (it takes a lock or
// opens a table), says so, waits until it is told to let go, runs `release` and says so again.
class OtherProgram {
 public:
  OtherProgram(std::function<bool()> hold, std::function<void()> release = {}) {
    pid_ = ::fork();
    if (pid_ == 0) {
      int code = 1;
      try {
        if (hold()) {
          held_.raise();
          go_.wait();
          if (release) release();
          code = 0;
          released_.raise();
        }
      } catch (...) {
      }
      ::_exit(code);
    }
    ok_ = held_.wait();
  }
  ~OtherProgram() {
    if (!done_) let_go();
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  bool holding() const { return ok_; }
  // Tells the child to let go and waits until it has; true when it did. The child then ends.
  bool let_go() {
    if (done_) return true;
    done_ = true;
    go_.raise();
    bool ok = released_.wait();
    int status = 0;
    for (int i = 0; i < 60000; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    return false;
  }

 private:
  pid_t pid_ = -1;
  bool ok_ = false, done_ = false;
  Signal held_, go_, released_;
};

}  // namespace dv::test
