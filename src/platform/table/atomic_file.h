// A new file written beside its final name and renamed over it once complete, so that a crash at
// any moment leaves either the old file or the new one whole, never a mixture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dv {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();  // removes the temporary file unless commit() succeeded

  // Creates an empty temporary file in the directory of target. The file gets the mode of an
  // existing target, else the mode a new file would get.
  bool create(const std::string& target, std::string& err);

  // Appends bytes (buffered). false after a failed write (then err() tells why).
  bool write(const void* data, size_t n);
  bool write(std::string_view s) { return write(s.data(), s.size()); }
  bool put(uint8_t byte) {
    if (buf_.size() < kBuffer) {
      buf_.push_back(byte);
      return true;
    }
    return write(&byte, 1);
  }
  // Writes bytes at a position already written (flushes the buffer first).
  bool write_at(uint64_t offset, const void* data, size_t n);
  uint64_t size() const { return written_ + buf_.size(); }

  int fd() const { return fd_; }
  const std::string& temp_path() const { return temp_; }
  const std::string& target() const { return target_; }
  const std::string& error() const { return err_; }

  // Flushes, syncs the data to disk and renames the file over the target, then syncs the
  // directory. On success the descriptor stays open (fd()) on the file now named target; the
  // caller may keep it (release_fd) or let the destructor close it.
  bool commit(std::string& err);
  int release_fd();

 private:
  static constexpr size_t kBuffer = 1 << 20;
  bool flush();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
  uint64_t written_ = 0;
  std::vector<uint8_t> buf_;
  std::string err_;
};

// Syncs the directory holding path (after a rename into it).
void sync_directory_of(const std::string& path);

}  // namespace dv
