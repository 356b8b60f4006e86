// Erasing a file, syncing a directory's entries, and locking a directory.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files.h"

namespace dv {

namespace {

void set(std::string* err, std::string text) {
  if (err) *err = std::move(text);
}

}  // namespace

void sync_directory_of_file(std::string_view name) {
  int d = ::open(dir_of(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
}

bool erase_file(std::string_view name, std::string* err) {
  const std::string a = native_path(name);
  if (::unlink(a.c_str()) != 0 && errno != ENOENT) {
    set(err, a + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

DirectoryLock::DirectoryLock(std::string_view dir) {
  const std::string d = dir.empty() ? std::string(".") : std::string(dir);
  fd_ = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace dv
