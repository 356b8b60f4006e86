// Records kept whole across a kill in the middle of a write of many of them.
//
// The kernel may stop a write of many pages (a killed process) between any two pages: the pages
// before hold the new bytes, those after the old. A record that lies within one page is then
// old or new; a record that crosses a page boundary may be half of each. Before a table writes
// many records in one call, it keeps the old bytes of each record of that write that crosses a
// page boundary (about one per page written) in its guard file, ".<table file name>.dvkeep"
// beside the table, and marks the file "in flight"; once the write is over the mark goes. The
// writer holds a write lock on the whole guard file for as long as it has it open. A guard file
// in flight whose lock nobody holds is the trace of a killed write: the next open of the table
// that can write it puts those records back as they were (each whole, old), then removes it.
//
// Guard file layout (little-endian): "DVKEEP01", u32 state (1 in flight, 0 not), u32 entries,
// u32 record length, u32 header length, u64 device and u64 inode of the table file; then per
// entry a u32 record number and the record's old bytes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dv {

class RecordGuard {
 public:
  RecordGuard() = default;
  RecordGuard(const RecordGuard&) = delete;
  RecordGuard& operator=(const RecordGuard&) = delete;
  ~RecordGuard() { close(); }

  // Before the table (open as table_fd at table_path, records of record_len bytes from
  // header_len on, the file's current bytes readable at bytes) writes the byte ranges
  // [from, to), each beginning and ending at a record boundary, in a few large writes: keeps the
  // old bytes of their records that cross a page boundary and marks the guard in flight. False
  // (err set) when the guard could not be written; the write must then not be made.
  bool keep(const std::string& table_path, int table_fd, uint32_t header_len, uint32_t record_len,
            const std::vector<std::pair<uint64_t, uint64_t>>& ranges, const uint8_t* bytes,
            std::string& err);
  // The write is over: the guard is no longer in flight.
  void done();
  // Before the table is synced: empties the guard file on disk when it was used since (so that no
  // guard in flight found after a crash is older than the records the table then holds).
  void sync();
  // Closes the guard file and removes it.
  void close();

  // What a killed writer left for the table open as table_fd at table_path: the records of a
  // guard in flight that no writer holds are written back into the table, then the guard file
  // goes. Nothing is done while its writer holds it. The caller may write the table.
  static void restore(const std::string& table_path, int table_fd, uint32_t header_len,
                      uint32_t record_len);

 private:
  bool open(const std::string& table_path, int table_fd, uint32_t header_len, uint32_t record_len,
            std::string& err);

  std::string path_;
  int fd_ = -1;
  bool in_flight_ = false;
  bool unsynced_ = false;
  std::vector<uint8_t> buf_;
};

}  // namespace dv
