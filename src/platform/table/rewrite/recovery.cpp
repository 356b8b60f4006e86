// Recovery: what a killed writer left in a directory is completed or dropped at the next open of a
// table there (3. in table.h, RewriteSet): intent files carried out, leftover temporaries and idle
// work files removed.
#include <dirent.h>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/files.h"
#include "platform/table.h"
#include "platform/table/rewrite/atomic_file.h"
#include "platform/table/rewrite/fault.h"
#include "platform/table/rewrite/intent.h"

namespace dv {

using namespace rewrite;

namespace {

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

}  // namespace dv
