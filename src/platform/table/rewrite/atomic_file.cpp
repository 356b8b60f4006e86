// Files written beside their final name and renamed over it, alone or as a set, and the recovery
// of a set whose rewrite a crash interrupted.
#include "platform/table/rewrite/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>

#include "platform/files.h"
#include "platform/table.h"
#include "platform/table/disk/locks.h"

namespace dv {

namespace {

std::atomic<FaultHook> g_fault{nullptr};
std::atomic<WriteHook> g_write{nullptr};

mode_t default_mode() {
  static const mode_t mask = [] {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return 0666 & ~mask;
}

constexpr const char* kTempMark = ".dvtmp";
constexpr const char* kIntentMark = ".dvintent";
constexpr const char* kIntentHead = "DEVUDE REWRITE 1";

// Syncs the file at path; st (when given) gets what it then is.
bool fsync_path(const std::string& path, struct stat* st = nullptr) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0 && (!st || ::fstat(fd, st) == 0);
  ::close(fd);
  return ok;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The intent file of a table: ".<table file name>.dvintent" beside it.
std::string intent_path(const std::string& table) {
  return dir_of(table) + "." + file_name_of(table) + kIntentMark;
}

// ---- Writers' locks on their directories (see atomic_file.h).

struct DirLock {
  dev_t dev;
  ino_t ino;
  pid_t pid;  // the process that took it (a forked child takes its own)
  int fd;
};
std::mutex g_dir_locks_mu;
std::vector<DirLock> g_dir_locks;

// Takes this process's lock on dir, once per directory.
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

// Whether the process pid holds its writer's lock on the directory open as dir_fd. When that
// cannot be told, it is taken to hold it (nothing of it is removed).
bool writer_runs(int dir_fd, long pid) {
  if (pid <= 0 || pid > 0x7FFFFFFFL) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(pid);
  fl.l_len = 1;
  fl.l_pid = 0;
  if (::fcntl(dir_fd, F_OFD_GETLK, &fl) != 0) return true;
  return fl.l_type != F_UNLCK;
}

// ---- Intent files.

// What a new file was when its rewrite set put its intent in place: device, inode, size and
// time of last change, as text. A target that no longer is that file was replaced or changed by
// someone else after the kill.
std::string identity(const struct stat& st) {
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
         std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

// The identity of the file at path now; "-" when there is none.
std::string identity_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? identity(st) : std::string("-");
}

struct IntentRename {
  std::string temp, target;
  // Identities of the new file and of the target it replaces ("-": none) when the intent was put
  // in place; "" in intents that do not keep them.
  std::string made, was;
};

struct Intent {
  std::vector<IntentRename> renames;
  std::vector<std::string> removals;
  std::vector<std::string> rebuilds;  // index files a bulk run was keeping (RunMark)
  bool complete = false;              // its "end" line was read
};

bool read_intent(int fd, Intent& out) {
  std::string text;
  char buf[4096];
  for (off_t at = 0;;) {
    ssize_t r = ::pread(fd, buf, sizeof buf, at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    text.append(buf, size_t(r));
    at += r;
  }
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kIntentHead) return false;
  while (std::getline(in, line)) {
    if (line.rfind("rename ", 0) == 0) {
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) return false;
      const size_t tab2 = line.find('\t', tab + 1);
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

// A path as an intent file in dir names it: the file name when the file is in dir, else its
// absolute path.
std::string intent_name(const std::string& path, const std::string& dir) {
  const std::string d = dir_of(path);
  if (d == dir || same_file(d, dir)) return file_name_of(path);
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

// An intent file open and locked for recovery (nullptr-like when its writer holds it, when it
// is gone, or when another file took its name meanwhile).
class HeldIntent {
 public:
  explicit HeldIntent(const std::string& path) {
    lock::Kind kind = lock::Kind::Write;
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0 && (errno == EACCES || errno == EROFS)) {
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      kind = lock::Kind::Read;
    }
    if (fd_ < 0) return;
    struct stat a, b;
    if (!lock::try_lock(fd_, 0, 0, kind) || ::fstat(fd_, &a) != 0 || ::stat(path.c_str(), &b) != 0 ||
        a.st_dev != b.st_dev || a.st_ino != b.st_ino) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    made_ = a.st_ctim;
  }
  ~HeldIntent() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldIntent(const HeldIntent&) = delete;
  HeldIntent& operator=(const HeldIntent&) = delete;
  bool held() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Whether the file at path was made or changed after the intent file was put in place.
  bool newer(const std::string& path) const {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    return st.st_ctim.tv_sec > made_.tv_sec ||
           (st.st_ctim.tv_sec == made_.tv_sec && st.st_ctim.tv_nsec > made_.tv_nsec);
  }

 private:
  int fd_ = -1;
  struct timespec made_ {};
};

// Where the paths of an intent file in dir are. A file name is in dir and an absolute path is
// itself. A relative path with a directory part was written by an earlier version relative to
// its writer's current directory: its file is looked for under dir + that part and in dir
// itself (temporaries have names of their own and sit beside their targets); a directory part
// found to stand for dir (a temporary of it is there, it leads to the table's own file, or it
// names dir from the current directory) stands for dir for every path. A temporary not found whose directory part cannot be placed is
// not taken as renamed (Unknown): the intent file is then left as it is.
class IntentPaths {
 public:
  enum class Temp { Present, Gone, Unknown };
  struct Rename {
    std::string temp, target;
    Temp state;
    std::string made = {}, was = {};  // as in IntentRename
  };

  IntentPaths(std::string dir, const Intent& in, const std::string& owner) : dir_(std::move(dir)) {
    struct stat self;
    const bool known = ::stat(dir_.c_str(), &self) == 0;
    for (const IntentRename& r : in.renames) {
      const std::string& t = r.temp;
      const std::string& g = r.target;
      if (!old_style(t)) continue;
      const auto [d, name] = split(t);
      struct stat st;
      // A temporary of it here, the table's own file (beside which the intent file is), or
      // (from the writer's current directory) the part names dir.
      if ((!exists(dir_ + d + name) && exists(dir_ + name)) ||
          upper_text(split(g).second) == upper_text(owner) ||
          (known && ::stat(d.c_str(), &st) == 0 && st.st_dev == self.st_dev && st.st_ino == self.st_ino))
        here_.push_back(d);
    }
    for (const IntentRename& r : in.renames) {
      renames.push_back(resolve_rename(r.temp, r.target));
      renames.back().made = r.made;
      renames.back().was = r.was;
    }
    for (const std::string& r : in.removals)
      if (std::optional<std::string> p = resolve(r)) removals.push_back(*p);
    for (const std::string& r : in.rebuilds)
      if (std::optional<std::string> p = resolve(r)) rebuilds.push_back(*p);
  }

  std::vector<Rename> renames;
  std::vector<std::string> removals, rebuilds;

 private:
  static bool old_style(const std::string& p) {
    return !p.empty() && p[0] != '/' && p.find('/') != std::string::npos;
  }
  static std::pair<std::string, std::string> split(const std::string& p) {
    const size_t cut = p.rfind('/');
    return {p.substr(0, cut + 1), p.substr(cut + 1)};
  }
  bool stands_for_dir(const std::string& d) const {
    return std::find(here_.begin(), here_.end(), d) != here_.end();
  }
  // The place of a path; none when an old-style directory part cannot be placed.
  std::optional<std::string> resolve(const std::string& p) const {
    if (p.empty()) return std::nullopt;
    if (p[0] == '/') return p;
    if (!old_style(p)) return dir_ + p;
    const auto [d, name] = split(p);
    if (stands_for_dir(d)) return dir_ + name;
    if (is_directory(dir_ + d)) return dir_ + d + name;
    return std::nullopt;
  }
  Rename resolve_rename(const std::string& t, const std::string& g) const {
    if (!old_style(t)) {
      const std::string temp = t[0] == '/' ? t : dir_ + t;
      const std::string target = g.empty() || g[0] == '/' ? g : dir_ + g;
      return {temp, target, exists(temp) ? Temp::Present : Temp::Gone};
    }
    const auto [d, name] = split(t);
    const std::string target_name = split(g).second;
    for (const std::string& in : {dir_ + d, dir_})
      if (exists(in + name)) return {in + name, in + target_name, Temp::Present};
    // Not there: renamed, when its directory is known.
    if (stands_for_dir(d)) return {dir_ + name, dir_ + target_name, Temp::Gone};
    if (is_directory(dir_ + d)) return {dir_ + d + name, dir_ + d + target_name, Temp::Gone};
    return {t, g, Temp::Unknown};
  }

  std::string dir_;
  std::vector<std::string> here_;  // old-style directory parts that stand for dir
};

std::vector<std::string> g_work_files;
std::mutex g_work_files_mu;

// Removes the work files of dir that no open holds (register_work_file).
void remove_idle_work_files(const std::string& dir) {
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> guard(g_work_files_mu);
    names = g_work_files;
  }
  if (names.empty()) return;
  // The directory lock that every copy takes before it touches a work file (DirectoryLock in
  // files.h), tried once: while it is taken (by another copy, or by this one around this open)
  // a later open removes them.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  if (::flock(dfd, LOCK_EX | LOCK_NB) != 0) {
    ::close(dfd);
    return;
  }
  for (const std::string& n : names) {
    std::optional<std::string> found = find_existing(dir + n);
    if (!found) continue;
    int fd = ::open(found->c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    if (lock::try_lock(fd, lock::kUseByte, 1, lock::Kind::Write)) ::unlink(found->c_str());
    ::close(fd);
  }
  ::close(dfd);
}

// Carries out (or drops) the intent file at dir + name. own: it is the intent of the table being
// opened, whose failure is told; stale: where a bulk run's mark gives its index files.
TableStatus recover_intent(const std::string& dir, const std::string& name, bool own,
                           std::vector<std::string>* stale, std::vector<std::string>& keep) {
  const std::string path = dir + name;
  const std::string owner = name.substr(1, name.size() - 1 - std::strlen(kIntentMark));
  HeldIntent held(path);
  if (!held.held()) {
    if (exists(path)) {
      // Its writer is at work (or it was replaced a moment ago): its temporaries stay.
      Intent in;
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        if (read_intent(fd, in))
          for (const auto& r : IntentPaths(dir, in, owner).renames) keep.push_back(r.temp);
        ::close(fd);
      }
    }
    return {};
  }
  Intent in;
  if (!read_intent(held.fd(), in) || !in.complete) {
    // Not a whole intent of ours: nothing to carry out (its temporaries go as leftovers).
    ::unlink(path.c_str());
    return {};
  }
  IntentPaths paths(dir, in, owner);
  if (!in.rebuilds.empty()) {
    if (own && stale) *stale = paths.rebuilds;
    return {};
  }
  const std::string table = dir + owner;
  for (const auto& r : paths.renames) {
    if (r.state != IntentPaths::Temp::Unknown) continue;
    for (const auto& x : paths.renames) keep.push_back(x.temp);
    if (!own) return {};
    return TableStatus::failure(table + ": cannot complete an interrupted rewrite: " + r.temp +
                                " cannot be found from " + dir);
  }
  // A rewrite overtaken by later work: a target not yet replaced that is no longer the file it
  // was (made, replaced or changed since; newer than the intent where that was not kept), or one
  // already replaced that is no longer the file put there (removed, replaced or changed since).
  // The intent is dropped whole, with its temporaries: it never applies to newer files.
  bool overtaken = false;
  for (const auto& r : paths.renames) {
    if (r.state == IntentPaths::Temp::Present)
      overtaken |= r.was.empty() ? held.newer(r.target) : identity_of(r.target) != r.was;
    else if (r.state == IntentPaths::Temp::Gone && !r.made.empty())
      overtaken |= identity_of(r.target) != r.made;
  }
  if (overtaken) {
    for (const auto& r : paths.renames)
      if (r.state == IntentPaths::Temp::Present) ::unlink(r.temp.c_str());
    ::unlink(path.c_str());
    return {};
  }
  TableStatus st;
  for (const auto& r : paths.renames) {
    if (r.state != IntentPaths::Temp::Present) continue;
    if (::rename(r.temp.c_str(), r.target.c_str()) != 0 && st)
      st = TableStatus::failure(r.target + ": cannot complete an interrupted rewrite: " +
                                std::strerror(errno));
  }
  for (const auto& target : paths.removals)
    if (!held.newer(target)) ::unlink(target.c_str());
  for (const auto& r : paths.renames)
    if (dir_of(r.target) != dir) sync_directory_of(r.target);
  sync_directory_of(path);
  if (st) {
    ::unlink(path.c_str());
  } else {
    for (const auto& r : paths.renames) keep.push_back(r.temp);
    if (!own) return {};
  }
  return st;
}

// Recovery in dir (with its "/"): every intent file, then the leftovers. own: the intent file
// name of the table being opened ("" none).
TableStatus recover_in(const std::string& dir, const std::string& own,
                       std::vector<std::string>* stale) {
  std::vector<std::string> intents, temps;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name.size() < 2 || name[0] != '.') continue;
      if (name.size() > std::strlen(kIntentMark) &&
          name.compare(name.size() - std::strlen(kIntentMark), std::string::npos, kIntentMark) == 0)
        intents.push_back(name);
      else if (name.rfind(kTempMark) != std::string::npos)
        temps.push_back(name);
    }
    ::closedir(d);
  } else {
    return {};
  }
  TableStatus st;
  std::vector<std::string> keep;  // temporaries an intent file still needs
  for (const std::string& name : intents) {
    const bool mine = !own.empty() && upper_text(name) == upper_text(own);
    TableStatus r = recover_intent(dir, name, mine, stale, keep);
    if (!r && st) st = r;
  }
  // Leftover temporaries: those whose writer no longer holds its lock on the directory.
  if (!temps.empty()) {
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      for (const std::string& name : temps) {
        const std::string path = dir + name;
        const long pid = std::strtol(name.c_str() + name.rfind(kTempMark) + std::strlen(kTempMark), nullptr, 10);
        if (writer_runs(dfd, pid) || std::find(keep.begin(), keep.end(), path) != keep.end()) continue;
        ::unlink(path.c_str());
      }
      ::close(dfd);
    }
  }
  remove_idle_work_files(dir);
  return st;
}

}  // namespace

void set_fault_hook(FaultHook hook) { g_fault.store(hook); }

void fault_point(const char* point) {
  if (FaultHook h = g_fault.load()) h(point);
}

void set_write_hook(WriteHook hook) { g_write.store(hook); }

void write_point(int fd, const struct iovec* iov, int n, uint64_t off) {
  if (WriteHook h = g_write.load()) h(fd, iov, n, off);
}

void sync_directory_of(const std::string& path) {
  fault_point("sync directory");
  sync_directory_of_file(path);
}

std::string temp_name_for(const std::string& target, const std::string& owner) {
  static std::mt19937_64 rng(std::random_device{}() ^ uint64_t(::getpid()));
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  hold_writer_lock(dir_of(target));
  std::string name = dir_of(target) + "." + (owner.empty() ? file_name_of(target) : file_name_of(owner)) +
                     kTempMark + std::to_string(::getpid()) + "-";
  for (int i = 0; i < 6; ++i) name += kChars[rng() % (sizeof kChars - 1)];
  return name;
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

bool AtomicFile::create(const std::string& target, std::string& err, const std::string& owner) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string t = temp_name_for(target, owner);
    if (create_at(t, target, err)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

bool AtomicFile::create_at(const std::string& temp_path, const std::string& target,
                           std::string& err) {
  target_ = target;
  struct stat st;
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : default_mode();
  fd_ = ::open(temp_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    int e = errno;
    // The file that could not be made is named: here the work file beside the target (the target
    // itself may well be writable, its directory not).
    err = temp_path + ": cannot create: " + std::strerror(e);
    errno = e;
    return false;
  }
  temp_ = temp_path;
  ::fchmod(fd_, mode);
  buf_.reserve(kBuffer);
  return true;
}

bool AtomicFile::flush() {
  size_t off = 0;
  if (!buf_.empty()) fault_point("write");
  while (off < buf_.size()) {
    ssize_t r = ::write(fd_, buf_.data() + off, buf_.size() - off);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      err_ = target_ + ": cannot write: " + std::strerror(errno);
      return false;
    }
    off += size_t(r);
  }
  written_ += buf_.size();
  buf_.clear();
  return true;
}

bool AtomicFile::write(const void* data, size_t n) {
  if (!err_.empty()) return false;
  auto* p = static_cast<const uint8_t*>(data);
  if (buf_.size() + n > kBuffer && !flush()) return false;
  if (n >= kBuffer) {
    buf_.assign(p, p + n);
    return flush();
  }
  buf_.insert(buf_.end(), p, p + n);
  return true;
}

bool AtomicFile::write_at(uint64_t offset, const void* data, size_t n) {
  if (!err_.empty() || !flush()) return false;
  fault_point("write");
  if (::pwrite(fd_, data, n, off_t(offset)) != ssize_t(n)) {
    err_ = target_ + ": cannot write: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool AtomicFile::finish(std::string& err) {
  if (!err_.empty() || !flush()) {
    err = err_;
    return false;
  }
  fault_point("sync");
  if (::fsync(fd_) != 0) {
    err = target_ + ": cannot write: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool AtomicFile::commit(std::string& err) {
  if (!finish(err)) return false;
  fault_point("rename");
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    err = target_ + ": cannot replace: " + std::strerror(errno);
    return false;
  }
  committed_ = true;
  sync_directory_of(target_);
  return true;
}

int AtomicFile::release_fd() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

// ---------------------------------------------------------------------------------------------
// Rewrite sets

RewriteSet::RewriteSet(std::string table_path) : table_(std::move(table_path)) {}

RewriteSet::~RewriteSet() {
  if (committed_) return;
  for (const auto& [temp, target] : renames_) ::unlink(temp.c_str());
}

std::string RewriteSet::stage(const std::string& target) {
  std::string t;
  do t = temp_name_for(target, table_);
  while (exists(t));
  renames_.emplace_back(t, target);
  return t;
}

void RewriteSet::unstage(const std::string& temp) {
  for (auto it = renames_.begin(); it != renames_.end(); ++it)
    if (it->first == temp) {
      ::unlink(temp.c_str());
      renames_.erase(it);
      return;
    }
}

void RewriteSet::remove_at_commit(const std::string& target) { removals_.push_back(target); }

TableStatus RewriteSet::commit() {
  // 1. Every new file on disk, and what it is, for recovery to know it.
  std::vector<std::string> made;
  for (const auto& [temp, target] : renames_) {
    fault_point("sync");
    struct stat st;
    if (!fsync_path(temp, &st))
      return TableStatus::failure(target + ": cannot write: " + std::strerror(errno));
    made.push_back(identity(st));
  }
  // 2. The intent file, written aside, synced, locked and renamed into place: the commit point.
  // Its lock, held until it is removed, tells recovery that its writer is at work.
  const std::string intent = intent_path(table_);
  const std::string dir = dir_of(intent);
  AtomicFile f;
  {
    std::ostringstream text;
    text << kIntentHead << "\n" << "pid " << ::getpid() << "\n";
    for (size_t i = 0; i < renames_.size(); ++i)
      text << "rename " << intent_name(renames_[i].first, dir) << "\t"
           << intent_name(renames_[i].second, dir) << "\t" << made[i] << "\t"
           << identity_of(renames_[i].second) << "\n";
    for (const auto& target : removals_) text << "remove " << intent_name(target, dir) << "\n";
    text << "end\n";
    std::string err;
    if (!f.create(intent, err, table_) || !f.write(text.str()) || !f.finish(err))
      return TableStatus::failure(err.empty() ? f.error() : err);
    lock::try_lock(f.fd(), 0, 0, lock::Kind::Write);
    fault_point("rename");
    if (::rename(f.temp_path().c_str(), intent.c_str()) != 0)
      return TableStatus::failure(table_ + ": cannot replace: " + std::strerror(errno));
    f.disown();
    sync_directory_of(intent);
  }
  committed_ = true;
  // 3. The renames; from here on a crash is completed by the next open.
  std::string failed;
  for (const auto& [temp, target] : renames_) {
    fault_point("rename");
    if (::rename(temp.c_str(), target.c_str()) != 0 && failed.empty())
      failed = target + ": cannot replace: " + std::strerror(errno);
  }
  for (const auto& target : removals_) {
    fault_point("remove");
    ::unlink(target.c_str());
  }
  for (const auto& [temp, target] : renames_)
    if (dir_of(target) != dir_of(table_)) sync_directory_of(target);
  sync_directory_of(table_);
  // 4. Done: the intent file goes.
  fault_point("remove");
  ::unlink(intent.c_str());
  if (!failed.empty()) return TableStatus::failure(failed);
  return {};
}

TableStatus recover_rewrite(const std::string& table_path, std::vector<std::string>* stale_indexes) {
  if (stale_indexes) stale_indexes->clear();
  return recover_in(dir_of(table_path), "." + file_name_of(table_path) + kIntentMark, stale_indexes);
}

void recover_directory(const std::string& dir) {
  std::string d = dir.empty() ? std::string("./") : dir;
  if (d.back() != '/') d += '/';
  recover_in(d, {}, nullptr);
}

void register_work_file(const std::string& name) {
  std::lock_guard<std::mutex> guard(g_work_files_mu);
  if (std::find(g_work_files.begin(), g_work_files.end(), name) == g_work_files.end())
    g_work_files.push_back(name);
}

// ---------------------------------------------------------------------------------------------
// Marks of bulk runs

RunMark::~RunMark() {
  if (fd_ >= 0) ::close(fd_);
}

bool RunMark::set(const std::string& table, const std::vector<std::string>& index_files,
                  std::string& err) {
  intent_ = intent_path(table);
  const std::string dir = dir_of(intent_);
  std::vector<std::string> files = index_files;
  carried_ = false;
  for (const std::string& f : left_files(table)) {
    if (std::any_of(files.begin(), files.end(), [&](const std::string& x) { return same_file(x, f); }))
      continue;
    files.push_back(f);
    carried_ = true;
  }
  std::ostringstream text;
  text << kIntentHead << "\n" << "pid " << ::getpid() << "\n";
  for (const auto& f : files) text << "rebuild " << intent_name(f, dir) << "\n";
  text << "end\n";
  AtomicFile f;
  if (!f.create(intent_, err, table) || !f.write(text.str()) || !f.finish(err)) {
    if (err.empty()) err = f.error();
    return false;
  }
  lock::try_lock(f.fd(), 0, 0, lock::Kind::Write);
  fault_point("rename");
  if (::rename(f.temp_path().c_str(), intent_.c_str()) != 0) {
    err = table + ": cannot replace: " + std::strerror(errno);
    return false;
  }
  f.disown();
  sync_directory_of(intent_);
  fd_ = f.release_fd();
  return true;
}

void RunMark::clear_left(const std::string& table) {
  const std::string path = intent_path(table);
  HeldIntent held(path);
  Intent in;
  if (held.held() && read_intent(held.fd(), in) && in.renames.empty() && !in.rebuilds.empty())
    ::unlink(path.c_str());
}

std::vector<std::string> RunMark::left_files(const std::string& table) {
  const std::string path = intent_path(table);
  HeldIntent held(path);
  Intent in;
  if (!held.held() || !read_intent(held.fd(), in) || !in.complete || !in.renames.empty()) return {};
  const std::string name = file_name_of(table);
  return IntentPaths(dir_of(path), in, name).rebuilds;
}

void RunMark::clear() {
  if (fd_ < 0) return;
  // The mark is removed unless it carries a stopped run's index files or a rewrite set's intent
  // file took its name meanwhile (that one's set removes it).
  struct stat a, b;
  if (!carried_ && ::fstat(fd_, &a) == 0 && ::stat(intent_.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino) {
    fault_point("remove");
    ::unlink(intent_.c_str());
  }
  ::close(fd_);
  fd_ = -1;
}

// ---------------------------------------------------------------------------------------------
// Watching other opens' runs

RunWatch::RunWatch(std::string table, std::string index_file)
    : table_(std::move(table)), index_(std::move(index_file)), intent_(intent_path(table_)) {}

RunWatch::~RunWatch() {
  if (fd_ >= 0) ::close(fd_);
}

RunWatch::State RunWatch::state() {
  // Twice at most: the mark kept open may have given way to another under its name.
  for (int tries = 0; tries < 2; ++tries) {
    if (fd_ < 0) {
      fd_ = ::open(intent_.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ < 0) return State::None;
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    // A lock on it (its run's, or an open's recovery looking at it for a moment), or no answer:
    // the run is taken to be at work.
    if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK) return State::Running;
    struct stat a, b;
    if (::fstat(fd_, &a) == 0 && ::stat(intent_.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino) {
      Intent in;
      if (!read_intent(fd_, in) || !in.complete || !in.renames.empty()) return State::None;
      for (const std::string& f : IntentPaths(dir_of(intent_), in, file_name_of(table_)).rebuilds)
        if (same_file(f, index_)) return State::Stopped;
      return State::None;
    }
    ::close(fd_);
    fd_ = -1;
  }
  return State::None;
}

}  // namespace dv
