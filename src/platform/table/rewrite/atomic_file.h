// New files written beside their final name and renamed over it once complete, alone (AtomicFile)
// or as a set that replaces a table's files together (RewriteSet, declared in table.h), so that a
// crash at any moment leaves either the old files or the new ones whole, never a mixture.
//
// Temporary files are named ".<owner>.dvtmp<pid>-" + six random characters, in the directory of
// the file they replace, where owner is the file name of the table they belong to (of the target
// itself for a file written alone) and pid the writing process. A process that names a temporary
// in a directory holds, for as long as it runs, a read lock on the byte of that directory whose
// offset is its pid (an open-file-description lock, which dies with the process): a temporary
// whose pid's byte nobody holds is a leftover of a killed writer, which the next open of any
// table in the directory removes (recover_rewrite in table.h). A process that merely has the
// same pid holds no such lock.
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
  ~AtomicFile();  // removes the temporary file unless it was renamed

  // Creates an empty temporary file in the directory of target, named after owner (the target's
  // own file name when empty) and held by this process. The file gets the mode of an existing
  // target, else the mode a new file would get.
  bool create(const std::string& target, std::string& err, const std::string& owner = {});
  // Creates the file at exactly temp_path (which must not exist), to take target's place later.
  bool create_at(const std::string& temp_path, const std::string& target, std::string& err);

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

  // Flushes and syncs the data to disk; the file keeps its temporary name.
  bool finish(std::string& err);
  // finish(), then renames the file over the target and syncs the directory. On success the
  // descriptor stays open (fd()) on the file now named target; the caller may keep it
  // (release_fd) or let the destructor close it.
  bool commit(std::string& err);
  int release_fd();
  // The file was renamed by someone else (a RewriteSet): the destructor leaves its name alone.
  void disown() { committed_ = true; }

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

// A new temporary name for a file replacing target, owned by the table file owner (see above);
// no file has it yet.
std::string temp_name_for(const std::string& target, const std::string& owner);

}  // namespace dv
