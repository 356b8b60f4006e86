/*
 * Starts lock_probe.py as a child process, with its standard input and output tied to two pipes.
 * Each request is one text line naming the verb, path, start, length and r or w, and the reply
 * line decides the result. If python3, a pipe or the fork cannot be had, pid_ stays negative and
 * available() reports false.
 */
#include "lock_probe.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace dv::test {

LockProbe::LockProbe() {
  if (::access("/usr/bin/python3", X_OK) != 0) return;
  int in[2], out[2];
  if (::pipe(in) != 0) return;
  if (::pipe(out) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    // The child drops all four original pipe ends once they are copied to 0 and 1, and exits with
    // 127 if exec fails.
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    const char* script = DEVUDE_SOURCE_DIR "/tests/support/lock_probe.py";
    ::execl("/usr/bin/python3", "python3", script, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  to_ = in[1];
  from_ = out[0];
}

LockProbe::~LockProbe() {
  if (to_ >= 0) ::close(to_);
  if (from_ >= 0) ::close(from_);
  // The parent's pipe ends are closed first; SIGTERM then ends the child, and waitpid reaps it.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string LockProbe::ask(const std::string& line) {
  std::string text = line + "\n";
  if (::write(to_, text.data(), text.size()) != ssize_t(text.size()))
    throw std::runtime_error("lock probe: cannot write to it");
  std::string answer;
  char c;
  while (::read(from_, &c, 1) == 1 && c != '\n') answer += c;
  if (answer.empty()) throw std::runtime_error("lock probe: no answer (did it start?)");
  return answer;
}

bool LockProbe::locked(const std::string& path, uint64_t start, uint64_t len, bool read) {
  return ask("test " + path + " " + std::to_string(start) + " " + std::to_string(len) +
             (read ? " r" : " w")) == "locked";
}

bool LockProbe::hold(const std::string& path, uint64_t start, uint64_t len, bool read) {
  return ask("hold " + path + " " + std::to_string(start) + " " + std::to_string(len) +
             (read ? " r" : " w")) == "held";
}

void LockProbe::release(const std::string& path, uint64_t start, uint64_t len) {
  ask("release " + path + " " + std::to_string(start) + " " + std::to_string(len));
}

}  // namespace dv::test
