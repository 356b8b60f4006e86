// An independent second process for lock tests (tests/support/lock_probe.py, run by
// /usr/bin/python3): it asks the kernel whether a byte range of a file is locked, and takes
// ranges itself so that the program must wait. The offsets come from the test, never from the
// program's constants, so a lock that moved is seen.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace dv::test {

class LockProbe {
 public:
  // Starts the probe; available() is false when /usr/bin/python3 is missing.
  LockProbe();
  ~LockProbe();
  LockProbe(const LockProbe&) = delete;
  LockProbe& operator=(const LockProbe&) = delete;

  bool available() const { return pid_ > 0; }
  // Whether a write (or, with read, a read) lock on [start, start + len) would be refused to the
  // probe, i.e. another process holds a conflicting lock there.
  bool locked(const std::string& path, uint64_t start, uint64_t len = 1, bool read = false);
  // Takes a write (or read) lock on the range and keeps it until release(); false when refused.
  bool hold(const std::string& path, uint64_t start, uint64_t len = 1, bool read = false);
  void release(const std::string& path, uint64_t start, uint64_t len = 1);

 private:
  std::string ask(const std::string& line);
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

}  // namespace dv::test
