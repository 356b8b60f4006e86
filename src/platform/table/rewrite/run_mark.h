// Marks of bulk runs (RunMark) and what other opens learn of them (RunWatch). The runs are told in
// table.h (WorkArea::begin_bulk); a mark is an intent file of the table (intent.h).
#pragma once

#include <string>
#include <vector>

namespace dv {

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

}  // namespace dv
