// A disk that is full for one write: while one lives, the first write the table layer makes fails
// ("File too large", the file size limit being 0 for it) and every later write goes through.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <string_view>

#include "platform/table/rewrite/fault.h"

namespace dv::test {

class FirstWriteFails {
 public:
  FirstWriteFails() {
    ::getrlimit(RLIMIT_FSIZE, &limit());
    writes() = 0;
    old_xfsz_ = ::signal(SIGXFSZ, SIG_IGN);
    set_fault_hook(hook);
  }
  ~FirstWriteFails() {
    set_fault_hook(nullptr);
    ::setrlimit(RLIMIT_FSIZE, &limit());
    ::signal(SIGXFSZ, old_xfsz_);
  }
  FirstWriteFails(const FirstWriteFails&) = delete;
  FirstWriteFails& operator=(const FirstWriteFails&) = delete;

 private:
  static rlimit& limit() {
    static rlimit l{};
    return l;
  }
  static int& writes() {
    static int n = 0;
    return n;
  }
  static void hook(const char* point) {
    if (std::string_view(point) != "write") return;
    rlimit now = limit();
    if (++writes() == 1) now.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &now);
  }
  void (*old_xfsz_)(int) = nullptr;
};

}  // namespace dv::test
