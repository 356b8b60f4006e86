// Intent files and writers' directory locks: what rewrite sets (atomic_file.cpp), their recovery
// (recovery.cpp) and the marks of bulk runs (run_mark.cpp) share. The format and the protocol are
// told in table.h (RewriteSet) and atomic_file.h; an intent file is the text
//   DEVUDE REWRITE 1
//   rename <temporary>\t<target>\t<identity of the new file>\t<identity of the target>
//   remove <target>
//   rebuild <index file>
//   end
// with one line per file, paths as intent_name writes them.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/expr.h"
#include "platform/files.h"
#include "platform/table/disk/locks.h"

namespace dv::rewrite {

constexpr const char* kTempMark = ".dvtmp";
constexpr const char* kIntentMark = ".dvintent";
constexpr const char* kIntentHead = "DEVUDE REWRITE 1";

// Syncs the file at path; st (when given) gets what it then is.
bool fsync_path(const std::string& path, struct stat* st = nullptr);

bool exists(const std::string& path);

bool is_directory(const std::string& path);

// The intent file of a table: ".<table file name>.dvintent" beside it.
std::string intent_path(const std::string& table);

// ---- Writers' locks on their directories (see atomic_file.h).

// Takes this process's lock on dir, once per directory.
void hold_writer_lock(const std::string& dir);
// Whether the process pid holds its writer's lock on the directory open as dir_fd. When that
// cannot be told, it is taken to hold it (nothing of it is removed).
bool writer_runs(int dir_fd, long pid);

// ---- Intent files.

// What a new file was when its rewrite set put its intent in place: device, inode, size and
// time of last change, as text. A target that no longer is that file was replaced or changed by
// someone else after the kill.
std::string identity(const struct stat& st);
// The identity of the file at path now; "-" when there is none.
std::string identity_of(const std::string& path);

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

bool read_intent(int fd, Intent& out);

// A path as an intent file in dir names it: the file name when the file is in dir, else its
// absolute path.
std::string intent_name(const std::string& path, const std::string& dir);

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

}  // namespace dv::rewrite
