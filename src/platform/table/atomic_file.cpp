// Files written beside their final name and renamed over it.
#include "platform/table/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace dv {

namespace {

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

}  // namespace

void sync_directory_of(const std::string& path) {
  int d = ::open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

bool AtomicFile::create(const std::string& target, std::string& err) {
  target_ = target;
  std::string tmpl = dir_of(target) + ".dvtmpXXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    err = target + ": cannot create: " + std::strerror(errno);
    return false;
  }
  temp_ = name.data();
  struct stat st;
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : default_mode();
  ::fchmod(fd_, mode);
  buf_.reserve(kBuffer);
  return true;
}

bool AtomicFile::flush() {
  size_t off = 0;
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
  if (::pwrite(fd_, data, n, off_t(offset)) != ssize_t(n)) {
    err_ = target_ + ": cannot write: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool AtomicFile::commit(std::string& err) {
  if (!err_.empty() || !flush() || ::fsync(fd_) != 0) {
    err = err_.empty() ? target_ + ": cannot write: " + std::strerror(errno) : err_;
    return false;
  }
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

}  // namespace dv
