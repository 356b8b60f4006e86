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

#include <sys/uio.h>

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

// The mark of a run that changes a table's records without keeping its index files current as it
// goes (a bulk run): the table's intent file holding a "rebuild <index file>" line per index file
// the run keeps, written (synced) before the run changes its first record and held locked for as
// long as the run lasts. clear() removes it once the run has left those index files exact; a
// mark left by a run that did not get there (its process died, or the indexes could not be made)
// is found by the next open of the table, which makes those index files again.
class RunMark {
 public:
  RunMark() = default;
  RunMark(const RunMark&) = delete;
  RunMark& operator=(const RunMark&) = delete;
  ~RunMark();  // lets the lock go and leaves the mark in place

  // A mark that a stopped run left in place is taken into the new one: its index files are
  // listed too, and when some of them are not among index_files (files this run does not make
  // again) the mark carries them and clear() leaves it for the next exclusive open.
  bool set(const std::string& table, const std::vector<std::string>& index_files, std::string& err);
  void clear();
  // Removes the mark that a run of table which no longer runs left, once its index files were
  // made again (by the open that found it, holding the table exclusive).
  static void clear_left(const std::string& table);
  // The index files of the mark that a run of table which no longer runs left ("" none): out of
  // date until they are made again.
  static std::vector<std::string> left_files(const std::string& table);

 private:
  std::string intent_;
  int fd_ = -1;
  bool carried_ = false;  // it lists index files of a stopped run that this run does not make
};

// What an open of a table learns of the bulk run whose stamp it found on one of its index files:
// whether the run's mark is held (the run is at work), left by a run that stopped and naming that
// file (the file is out of date until it is made again), or neither. The mark is kept open between
// asks, so that asking again while the run lasts costs one fcntl.
class RunWatch {
 public:
  enum class State { None, Running, Stopped };
  RunWatch(std::string table, std::string index_file);
  RunWatch(const RunWatch&) = delete;
  RunWatch& operator=(const RunWatch&) = delete;
  ~RunWatch();
  State state();

 private:
  std::string table_, index_, intent_;
  int fd_ = -1;
};

// The points where a rewrite writes, syncs or renames. A test may set a hook that is called with
// the name of each point as it is reached (to kill the process there); nullptr: none.
using FaultHook = void (*)(const char* point);
void set_fault_hook(FaultHook hook);
void fault_point(const char* point);
// A table's large writes of many records are also shown to a hook just before they are made (the
// pieces iov[0..n) from offset off of the file open as fd), so that a test can have one stop at a
// page boundary, as the write of a killed process may; nullptr: none.
using WriteHook = void (*)(int fd, const struct iovec* iov, int n, uint64_t off);
void set_write_hook(WriteHook hook);
void write_point(int fd, const struct iovec* iov, int n, uint64_t off);

}  // namespace dv
