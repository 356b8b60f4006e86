// Files written beside their final name and renamed over it, alone (AtomicFile) or as a set
// (RewriteSet); the recovery of a set a crash interrupted is in recovery.cpp.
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
#include "platform/table/rewrite/fault.h"
#include "platform/table/rewrite/intent.h"

namespace dv {

using namespace rewrite;

namespace {

// The umask can only be read by setting it, so it is set to 0 and put straight back, once per
// process through the static; with a umask of 022 the result is 0666 & ~022 = 0644.
mode_t default_mode() {
  static const mode_t mask = [] {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return 0666 & ~mask;
}

}  // namespace

void sync_directory_of(const std::string& path) {
  fault_point("sync directory");
  sync_directory_of_file(path);
}

// Each call first takes this process's writer lock on the target's directory, so the pid written
// into the name is backed by a held lock. The name is the directory, a dot, the owner's file name
// (the target's when owner is empty), kTempMark, the pid, a dash, then six random characters.
std::string temp_name_for(const std::string& target, const std::string& owner) {
  static std::mt19937_64 rng(std::random_device{}() ^ uint64_t(::getpid()));
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  hold_writer_lock(dir_of(target));
  std::string name = dir_of(target) + "." + (owner.empty() ? file_name_of(target) : file_name_of(owner)) +
                     kTempMark + std::to_string(::getpid()) + "-";
  // sizeof kChars - 1 leaves out the terminating NUL, so each character is drawn from the 62
  // letters and digits.
  for (int i = 0; i < 6; ++i) name += kChars[rng() % (sizeof kChars - 1)];
  return name;
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  // Only an uncommitted temporary is unlinked; after commit or disown its name no longer belongs
  // to this object.
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

bool AtomicFile::create(const std::string& target, std::string& err, const std::string& owner) {
  // A fresh random name is tried only while O_EXCL reports the name taken (EEXIST); any other
  // error, or 100 collisions, returns false with err from the last try.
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
  // The target's permission bits (07777 keeps setuid, setgid and sticky) are read before the
  // temporary exists. The file is opened as 0600 and then fchmod'ed, because fchmod is not cut by
  // the umask and so sets this exact mode.
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : default_mode();
  fd_ = ::open(temp_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    int e = errno;
    // The file that could not be made is named: here the work file beside the target (the target
    // itself may well be writable, its directory not).
    err = temp_path + ": cannot create: " + std::strerror(e);
    // errno is restored so that create's EEXIST test sees the open's error, not whatever building
    // the message left.
    errno = e;
    return false;
  }
  temp_ = temp_path;
  ::fchmod(fd_, mode);
  buf_.reserve(kBuffer);
  return true;
}

// Loops over short writes and retries EINTR. A zero or failed write sets err_, after which write,
// write_at and finish all fail. written_ grows only once the whole buffer is out.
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
  // The buffer is flushed first when the new bytes would not fit. A chunk of kBuffer (1 MiB) or
  // more then goes out in one flush: 0.5 MiB buffered plus a 3 MiB write flushes the 0.5 MiB, then
  // the 3 MiB.
  if (buf_.size() + n > kBuffer && !flush()) return false;
  if (n >= kBuffer) {
    buf_.assign(p, p + n);
    return flush();
  }
  buf_.insert(buf_.end(), p, p + n);
  return true;
}

bool AtomicFile::write_at(uint64_t offset, const void* data, size_t n) {
  // The flush comes first so that buffered bytes reach the file before the patch; a later flush
  // could otherwise land over it. pwrite leaves the file offset alone, so appending resumes after
  // what was already written. A short pwrite counts as a failure.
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
    // An earlier failure is handed back through the caller's err.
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
  // The rename happens only after the fsync, so the target name never points at unsynced data.
  // Syncing the directory afterwards makes the rename itself durable.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    err = target_ + ": cannot replace: " + std::strerror(errno);
    return false;
  }
  committed_ = true;
  sync_directory_of(target_);
  return true;
}

int AtomicFile::release_fd() {
  // The caller takes over the descriptor; the destructor will no longer close it.
  int fd = fd_;
  fd_ = -1;
  return fd;
}

// ---------------------------------------------------------------------------------------------
// Rewrite sets

RewriteSet::RewriteSet(std::string table_path) : table_(std::move(table_path)) {}

RewriteSet::~RewriteSet() {
  if (committed_) return;
  // Temporaries are removed only before commit puts the intent in place; after that, finishing the
  // renames falls to commit or to the next open.
  for (const auto& [temp, target] : renames_) ::unlink(temp.c_str());
}

std::string RewriteSet::stage(const std::string& target) {
  std::string t;
  // Names are drawn until lstat finds no entry of that name. The caller then creates the file at
  // the returned path.
  do t = temp_name_for(target, table_);
  while (exists(t));
  renames_.emplace_back(t, target);
  return t;
}

void RewriteSet::unstage(const std::string& temp) {
  // Removes the first pair with this temporary and its file; an unknown name is ignored.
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
  // Each temporary is synced before the intent exists, and its identity is recorded in made, which
  // lines up index by index with renames_. A failure here returns with committed_ still false, so
  // the destructor removes the temporaries.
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
    // Each rename line gives temp, target, the new file's identity and the target's current
    // identity ("-" when absent), with paths as intent_name writes them relative to the intent's
    // directory.
    for (size_t i = 0; i < renames_.size(); ++i)
      text << "rename " << intent_name(renames_[i].first, dir) << "\t"
           << intent_name(renames_[i].second, dir) << "\t" << made[i] << "\t"
           << identity_of(renames_[i].second) << "\n";
    for (const auto& target : removals_) text << "remove " << intent_name(target, dir) << "\n";
    text << "end\n";
    std::string err;
    // A small write only buffers; finish is where a flush error shows, and the f.error() fallback
    // covers an err left empty.
    if (!f.create(intent, err, table_) || !f.write(text.str()) || !f.finish(err))
      return TableStatus::failure(err.empty() ? f.error() : err);
    // The whole-file lock is taken on the temporary before its rename, so the intent is never
    // visible unlocked. f lives until commit returns, so the lock lasts past the intent's unlink.
    lock::try_lock(f.fd(), 0, 0, lock::Kind::Write);
    fault_point("rename");
    if (::rename(f.temp_path().c_str(), intent.c_str()) != 0)
      return TableStatus::failure(table_ + ": cannot replace: " + std::strerror(errno));
    // The temporary's name is now the intent's, so f must not unlink it.
    f.disown();
    sync_directory_of(intent);
  }
  // From here the destructor keeps the temporaries, because recovery may need them to complete the
  // set.
  committed_ = true;
  // 3. The renames; from here on a crash is completed by the next open.
  std::string failed;
  for (const auto& [temp, target] : renames_) {
    fault_point("rename");
    // Every rename is attempted even after one fails; only the first error is reported.
    if (::rename(temp.c_str(), target.c_str()) != 0 && failed.empty())
      failed = target + ": cannot replace: " + std::strerror(errno);
  }
  for (const auto& target : removals_) {
    fault_point("remove");
    ::unlink(target.c_str());
  }
  // A directory other than the table's is synced once per rename into it; the table's directory is
  // synced once for all.
  for (const auto& [temp, target] : renames_)
    if (dir_of(target) != dir_of(table_)) sync_directory_of(target);
  sync_directory_of(table_);
  // 4. Done: the intent file goes.
  fault_point("remove");
  ::unlink(intent.c_str());
  if (!failed.empty()) return TableStatus::failure(failed);
  return {};
}

}  // namespace dv
