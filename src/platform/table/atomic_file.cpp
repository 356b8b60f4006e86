// Files written beside their final name and renamed over it, alone or as a set, and the recovery
// of a set whose rewrite a crash interrupted.
#include "platform/table/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/files.h"
#include "platform/table.h"

namespace dv {

namespace {

std::atomic<FaultHook> g_fault{nullptr};

mode_t default_mode() {
  static const mode_t mask = [] {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return 0666 & ~mask;
}

std::string dir_of(const std::string& path) {
  NameParts p = split_name(path);
  return p.dir.empty() ? std::string("./") : p.dir;
}

std::string file_name_of(const std::string& path) {
  NameParts p = split_name(path);
  return p.base + p.ext;
}

constexpr const char* kTempMark = ".dvtmp";
constexpr const char* kIntentMark = ".dvintent";
constexpr const char* kIntentHead = "DEVUDE REWRITE 1";

bool process_runs(long pid) {
  if (pid <= 0) return false;
  if (pid == long(::getpid())) return true;
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool fsync_path(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The intent file of a table: ".<table file name>.dvintent" beside it.
std::string intent_path(const std::string& table) {
  return dir_of(table) + "." + file_name_of(table) + kIntentMark;
}

}  // namespace

void set_fault_hook(FaultHook hook) { g_fault.store(hook); }

void fault_point(const char* point) {
  if (FaultHook h = g_fault.load()) h(point);
}

void sync_directory_of(const std::string& path) {
  fault_point("sync directory");
  int d = ::open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
}

std::string temp_name_for(const std::string& target, const std::string& owner) {
  static std::mt19937_64 rng(std::random_device{}() ^ uint64_t(::getpid()));
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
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
    err = target + ": cannot create: " + std::strerror(e);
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
  // 1. Every new file on disk.
  for (const auto& [temp, target] : renames_) {
    fault_point("sync");
    if (!fsync_path(temp))
      return TableStatus::failure(target + ": cannot write: " + std::strerror(errno));
  }
  // 2. The intent file, written aside, synced and renamed into place: the commit point.
  const std::string intent = intent_path(table_);
  {
    std::ostringstream text;
    text << kIntentHead << "\n" << "pid " << ::getpid() << "\n";
    for (const auto& [temp, target] : renames_) text << "rename " << temp << "\t" << target << "\n";
    for (const auto& target : removals_) text << "remove " << target << "\n";
    text << "end\n";
    AtomicFile f;
    std::string err;
    if (!f.create(intent, err, table_) || !f.write(text.str()) || !f.finish(err))
      return TableStatus::failure(err.empty() ? f.error() : err);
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

TableStatus recover_rewrite(const std::string& table_path) {
  const std::string dir = dir_of(table_path);
  const std::string owner = file_name_of(table_path);
  const std::string intent = intent_path(table_path);
  TableStatus st;
  std::vector<std::string> keep;  // temporaries an intent file still needs
  if (std::ifstream in(intent); in) {
    std::string line;
    long pid = 0;
    bool head = std::getline(in, line) && line == kIntentHead;
    std::vector<std::pair<std::string, std::string>> renames;
    std::vector<std::string> removals;
    bool complete = false;
    while (head && std::getline(in, line)) {
      if (line.rfind("pid ", 0) == 0) {
        pid = std::strtol(line.c_str() + 4, nullptr, 10);
      } else if (line.rfind("rename ", 0) == 0) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos) break;
        renames.emplace_back(line.substr(7, tab - 7), line.substr(tab + 1));
      } else if (line.rfind("remove ", 0) == 0) {
        removals.push_back(line.substr(7));
      } else if (line == "end") {
        complete = true;
      }
    }
    in.close();
    if (process_runs(pid)) {
      // Its writer is still at work: leave everything of this table alone.
      return st;
    }
    if (complete) {
      // Carry the rewrite to its end: a temporary still there was not renamed yet.
      for (const auto& [temp, target] : renames) {
        if (!exists(temp)) continue;
        if (::rename(temp.c_str(), target.c_str()) != 0 && st)
          st = TableStatus::failure(target + ": cannot complete an interrupted rewrite: " +
                                    std::strerror(errno));
      }
      for (const auto& target : removals) ::unlink(target.c_str());
      for (const auto& [temp, target] : renames)
        if (dir_of(target) != dir) sync_directory_of(target);
      sync_directory_of(table_path);
    }
    if (st) ::unlink(intent.c_str());
    else
      for (const auto& r : renames) keep.push_back(r.first);
  }
  // Leftover temporaries of this table's naming whose process no longer runs.
  const std::string prefix = "." + owner + kTempMark;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name.size() <= prefix.size() || upper_text(name.substr(0, prefix.size())) != upper_text(prefix))
        continue;
      long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
      std::string path = dir + name;
      if (process_runs(pid) || std::find(keep.begin(), keep.end(), path) != keep.end()) continue;
      ::unlink(path.c_str());
    }
    ::closedir(d);
  }
  return st;
}

}  // namespace dv
