// Short internal locks kept a moment (files.h).
//
// The kept locks live in one list under a mutex. An entry is made when a lock is first kept, with
// the time it is due to go; take and keep only mark it in use or not, so that a run of updates
// costs no system call for the lock. The releasing thread sleeps until the earliest due time (or
// until an entry is made) and releases what is due and not in use; a lock that falls due while in
// use goes when its holder is next done with it. A forked child starts with an empty list of its
// own: the descriptions it shares with its parent, and their locks, stay the parent's to release.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace dv::kept_lock {

namespace {

using Clock = std::chrono::steady_clock;

struct Entry {
  int fd;
  uint64_t at;
  Clock::time_point due;
  bool in_use;
};

struct Pause {
  int fd;
  uint64_t at;
  Clock::time_point until;
};

struct State {
  std::mutex m;
  std::condition_variable cv;
  std::vector<Entry> kept;
  std::vector<Pause> paused;
  bool thread_started = false;
};

State* g_state = nullptr;

void unlock_byte(int fd, uint64_t at) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(at);
  fl.l_len = 1;
  while (::fcntl(fd, F_OFD_SETLK, &fl) < 0 && errno == EINTR) {
  }
}

void pause_after_release(State& s, int fd, uint64_t at, Clock::time_point now) {
  std::erase_if(s.paused, [&](const Pause& p) { return p.until <= now || (p.fd == fd && p.at == at); });
  s.paused.push_back({fd, at, now + std::chrono::milliseconds(kKeptPauseMs)});
}

void releaser(State* s) {
  std::unique_lock<std::mutex> lk(s->m);
  for (;;) {
    // Woken by the earliest due time still to come; a lock in use past its due time is its
    // holder's to release (keep).
    auto now = Clock::now();
    auto next = Clock::time_point::max();
    for (const Entry& e : s->kept)
      if (!e.in_use || e.due > now) next = std::min(next, e.due);
    if (next == Clock::time_point::max())
      s->cv.wait(lk);
    else
      s->cv.wait_until(lk, next);
    now = Clock::now();
    for (size_t i = 0; i < s->kept.size();) {
      Entry& e = s->kept[i];
      if (e.due <= now && !e.in_use) {
        unlock_byte(e.fd, e.at);
        pause_after_release(*s, e.fd, e.at, now);
        s->kept.erase(s->kept.begin() + long(i));
      } else {
        ++i;
      }
    }
  }
}

void after_fork_in_child() {
  // The parent's mutex may be held by its releasing thread, which the child does not have: the
  // child starts afresh (the old state is left as it is).
  g_state = new State;
}

State& state() {
  static const bool made = [] {
    g_state = new State;
    return ::pthread_atfork(nullptr, nullptr, after_fork_in_child) == 0;
  }();
  (void)made;
  return *g_state;
}

Entry* find(State& s, int fd, uint64_t at) {
  for (Entry& e : s.kept)
    if (e.fd == fd && e.at == at) return &e;
  return nullptr;
}

}  // namespace

bool take(int fd, uint64_t at) {
  State& s = state();
  std::lock_guard<std::mutex> lk(s.m);
  Entry* e = find(s, fd, at);
  if (!e || e->in_use) return false;
  e->in_use = true;
  return true;
}

bool keep(int fd, uint64_t at) {
  State& s = state();
  std::lock_guard<std::mutex> lk(s.m);
  const auto now = Clock::now();
  if (Entry* e = find(s, fd, at)) {
    if (e->due <= now) {
      // Fell due while in use: it goes now, and the pause begins.
      s.kept.erase(s.kept.begin() + (e - s.kept.data()));
      pause_after_release(s, fd, at, now);
      return false;
    }
    e->in_use = false;
    return true;
  }
  for (const Pause& p : s.paused)
    if (p.fd == fd && p.at == at && now < p.until) return false;
  if (!s.thread_started) {
    try {
      std::thread(releaser, &s).detach();
    } catch (const std::system_error&) {
      return false;  // no thread, nothing kept
    }
    s.thread_started = true;
  }
  s.kept.push_back({fd, at, now + std::chrono::milliseconds(kKeptForMs), false});
  s.cv.notify_one();
  return true;
}

void release(int fd) {
  State& s = state();
  std::lock_guard<std::mutex> lk(s.m);
  for (size_t i = 0; i < s.kept.size();) {
    if (s.kept[i].fd == fd) {
      if (!s.kept[i].in_use) unlock_byte(fd, s.kept[i].at);
      s.kept.erase(s.kept.begin() + long(i));
    } else {
      ++i;
    }
  }
  std::erase_if(s.paused, [&](const Pause& p) { return p.fd == fd; });
}

}  // namespace dv::kept_lock
