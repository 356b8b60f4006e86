// Intent files and writers' directory locks (see intent.h).
#include "platform/table/rewrite/intent.h"

#include <mutex>
#include <sstream>

namespace dv::rewrite {

// Only the fstat runs after a successful fsync, and st is filled only then.
bool fsync_path(const std::string& path, struct stat* st) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0 && (!st || ::fstat(fd, st) == 0);
  ::close(fd);
  return ok;
}

// lstat, so a dangling symlink still counts as a taken name.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string intent_path(const std::string& table) {
  return dir_of(table) + "." + file_name_of(table) + kIntentMark;
}

namespace {

// dev and ino identify the directory, so one reached by different path strings is locked once.
struct DirLock {
  dev_t dev;
  ino_t ino;
  // A child after fork does not match its parent's entries, so it takes a lock at the byte of its
  // own pid.
  pid_t pid;  // the process that took it (a forked child takes its own)
  int fd;
};
std::mutex g_dir_locks_mu;
std::vector<DirLock> g_dir_locks;

}  // namespace

// Any failure (stat, open, lock) is silent and records nothing, so a later call tries again. The
// descriptor is never closed, which keeps the one-byte read lock at offset pid until the process
// ends.
void hold_writer_lock(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return;
  const pid_t me = ::getpid();
  std::lock_guard<std::mutex> guard(g_dir_locks_mu);
  for (const DirLock& l : g_dir_locks)
    if (l.dev == st.st_dev && l.ino == st.st_ino && l.pid == me) return;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (!lock::try_lock(fd, uint64_t(me), 1, lock::Kind::Read)) {
    ::close(fd);
    return;
  }
  g_dir_locks.push_back({st.st_dev, st.st_ino, me, fd});
}

bool writer_runs(int dir_fd, long pid) {
  // Pids outside 1..0x7FFFFFFF are taken as not running.
  if (pid <= 0 || pid > 0x7FFFFFFFL) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(pid);
  fl.l_len = 1;
  fl.l_pid = 0;
  // F_OFD_GETLK asks whether a write lock on byte pid would conflict, and any read lock there
  // makes it conflict. If fcntl fails, the writer is taken to run, so nothing is removed.
  if (::fcntl(dir_fd, F_OFD_GETLK, &fl) != 0) return true;
  return fl.l_type != F_UNLCK;
}

// The fields are device, inode, size and mtime seconds.nanoseconds, e.g. "8 12 4096 5.7"; these
// strings are compared only as text.
std::string identity(const struct stat& st) {
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
         std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

std::string identity_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? identity(st) : std::string("-");
}

bool read_intent(int fd, Intent& out) {
  std::string text;
  char buf[4096];
  // pread from offset 0 reads the whole file whatever the descriptor's position.
  for (off_t at = 0;;) {
    ssize_t r = ::pread(fd, buf, sizeof buf, at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    text.append(buf, size_t(r));
    at += r;
  }
  std::istringstream in(text);
  std::string line;
  // Only a wrong first line fails. Unknown lines are skipped, and a file cut short returns true
  // with complete still false; entries are appended to out.
  if (!std::getline(in, line) || line != kIntentHead) return false;
  while (std::getline(in, line)) {
    if (line.rfind("rename ", 0) == 0) {
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) return false;
      const size_t tab2 = line.find('\t', tab + 1);
      // 7 is the length of "rename ". "rename a\tb" gives temp a and target b, with made and was
      // left "".
      IntentRename r{line.substr(7, tab - 7), line.substr(tab + 1, tab2 - tab - 1), {}, {}};
      if (tab2 != std::string::npos) {
        const size_t tab3 = line.find('\t', tab2 + 1);
        r.made = line.substr(tab2 + 1, tab3 - tab2 - 1);
        if (tab3 != std::string::npos) r.was = line.substr(tab3 + 1);
      }
      out.renames.push_back(std::move(r));
    } else if (line.rfind("remove ", 0) == 0) {
      out.removals.push_back(line.substr(7));
    } else if (line.rfind("rebuild ", 0) == 0) {
      out.rebuilds.push_back(line.substr(8));
    } else if (line == "end") {
      out.complete = true;
    }
  }
  return true;
}

std::string intent_name(const std::string& path, const std::string& dir) {
  const std::string d = dir_of(path);
  // A file in dir, compared by string or by same_file, is named by its bare file name. A relative
  // path elsewhere is made absolute from the current directory: with cwd /w, "sub/x" becomes
  // "/w/sub/x". If getcwd fails, the path is returned unchanged.
  if (d == dir || same_file(d, dir)) return file_name_of(path);
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

}  // namespace dv::rewrite
