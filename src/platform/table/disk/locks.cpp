// OFD byte-range locks (places in locks.h).
#include "platform/table/disk/locks.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace dv::lock {

namespace {

int setlk(int fd, short type, uint64_t start, uint64_t len) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(start);
  fl.l_len = off_t(len);
  fl.l_pid = 0;  // required for OFD locks
  int r;
  do {
    r = ::fcntl(fd, F_OFD_SETLK, &fl);
  } while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

bool try_lock(int fd, uint64_t start, uint64_t len, Kind kind) {
  if (fd < 0) return true;
  return setlk(fd, kind == Kind::Read ? F_RDLCK : F_WRLCK, start, len) == 0;
}

void unlock(int fd, uint64_t start, uint64_t len) {
  if (fd < 0) return;
  setlk(fd, F_UNLCK, start, len);
}

bool lock_with_patience(int fd, uint64_t start, uint64_t len, Kind kind, int max_ms) {
  for (int waited = 0;; ++waited) {
    if (try_lock(fd, start, len, kind)) return true;
    if (waited >= max_ms) return false;
    struct timespec ts{0, 1000000};
    ::nanosleep(&ts, nullptr);
  }
}

bool try_lock_file(int fd, const std::vector<uint64_t>& held) {
  if (fd < 0) return true;
  if (!try_lock(fd, kFarBase, 0, Kind::Write)) return false;
  if (try_lock(fd, kBase, kFileLen, Kind::Write)) return true;
  // Refused: the far piece goes again, and with it this description's own record bytes there,
  // which nobody else could take while it was held.
  unlock(fd, kFarBase, 0);
  for (uint64_t at : held)
    if (at >= kFarBase) try_lock(fd, at, 1, Kind::Write);
  return false;
}

void unlock_file(int fd) {
  unlock(fd, kBase, kFileLen);
  unlock(fd, kFarBase, 0);
}

uint64_t record_offset(bool indexed, uint32_t recno, uint32_t header_len, uint32_t record_len) {
  if (indexed) return kIndexedTop - recno;
  const uint64_t at = kBase + header_len + uint64_t(recno - 1) * record_len;
  return at == kUseByte ? kFarBase : at;
}

}  // namespace dv::lock
