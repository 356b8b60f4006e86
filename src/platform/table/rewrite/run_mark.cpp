// Marks of bulk runs and the watch other opens keep on them (see run_mark.h).
#include "platform/table/rewrite/run_mark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/files.h"
#include "platform/table/disk/locks.h"
#include "platform/table/rewrite/atomic_file.h"
#include "platform/table/rewrite/fault.h"
#include "platform/table/rewrite/intent.h"

namespace dv {

using namespace rewrite;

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
