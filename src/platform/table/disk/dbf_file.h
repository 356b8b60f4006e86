// An open DBF table on disk (layout in dbf_format.h): its header, its records read through a
// memory map of the file, record writes, the append protocol, the locks of this open, its memo
// file, and pack and zap. Work areas sit on top of it; it knows nothing of navigation.
//
// Reading goes through a shared map of the whole file, so records written by other programs are
// seen without asking the kernel per record. Records are written through the descriptor; the map
// shows them at once (one page cache). Two kinds of small write are copied into the map instead
// (a writable map when the open is): the header's count and date, written with every append, and
// a record that this open appended since its last sync, whose page was just written. The page
// cache is the one every other open of the file reads, a kill leaves it as written, and commit's
// sync takes it to disk. Other records do not go that way because the first write to a clean page
// of a map costs far more than a write call, and changed records are spread over many pages.
//
// Write-behind: an exclusive open may keep changed records back (write_record with behind):
// their images wait in a buffer of a few MB, and every read of this open (record, read_records,
// pack and the other rewrites) sees them. They go to the file together, in file order, in a few
// large writes instead of one per record: when the buffer is full, at write_behind, sync
// (commit) and close, and before anything reads the file other than through record(). A kill
// loses the changes held back; each such record is then as it was before them, which is why a
// record whose index entries change is never held back (its new entries may only follow its
// bytes into the file).
//
// Large writes of many records (the write-behind buffer, held runs) keep the records they would
// split at a page boundary in the table's guard file first (record_guard.h), so that a kill in the
// middle of one leaves every record old or new; the next open that can write the table puts the
// split ones back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/table/disk/dbf_format.h"
#include "platform/table/disk/memo_file.h"
#include "platform/table/disk/record_guard.h"

namespace dv {

class AtomicFile;

class DbfFile {
 public:
  struct Opened {
    std::unique_ptr<DbfFile> file;
    std::string error;     // names the file; empty on success
    bool sharing = false;  // refused because another open holds the file (shared/exclusive use)
  };

  DbfFile(const DbfFile&) = delete;
  DbfFile& operator=(const DbfFile&) = delete;
  ~DbfFile();  // closes the file; every lock of this open goes with it

  // Opens path (an existing file) read-write, or read-only, and takes the use lock: a read lock on
  // byte 0x7FFFFFFF when shared, a write lock when exclusive. Opens the memo file the header
  // names when the table has memo fields.
  static Opened open(const std::string& path, bool shared, bool read_only);

  // A table kept in memory only (no file, no locks, no memo file), with the given header and no
  // records. Used for a record that was not read from a table (a line of a text file).
  static std::unique_ptr<DbfFile> in_memory(const dbf::Header& header);

  const std::string& path() const { return path_; }
  const dbf::Header& header() const { return h_; }
  bool shared() const { return shared_; }
  bool read_only() const { return read_only_; }
  // Record and append locks use the places of a table with a structural index.
  bool indexed() const { return (h_.flags & dbf::kFlagStructuralIndex) != 0; }
  MemoFile* memo() const { return memo_.get(); }

  // Record count as last read.
  uint32_t count() const { return count_; }
  // The most records the table may hold (dbf::max_records), and what an append past them says.
  uint32_t max_records() const { return dbf::max_records(h_); }
  std::string full_message() const { return fail(dbf::kFullText); }
  // Re-reads the record count from the header on disk (in a shared open; an exclusive open keeps
  // its own count) and returns it, never more than the records the file holds.
  uint32_t refresh_count();

  // The bytes of record n. REQUIRES: 1 <= n <= count(). Valid until the next call on this object.
  // nullptr when the file does not hold record n.
  const uint8_t* record(uint32_t n);

  // Reads count records from record first on into out (count x record_len bytes) through the
  // descriptor, not the map (a long read keeps none of it resident). false (err set) on a short
  // read. REQUIRES: first >= 1, first + count - 1 <= count().
  bool read_records(uint32_t first, uint32_t count, uint8_t* out, std::string& err);

  // A long forward read (an index build) can have record() serve records from a buffer filled by
  // plain reads of the file, a few hundred KB at a time, instead of through the map: mapping the
  // pages of a large table costs more than copying them, and leaves nothing resident. Between
  // begin_bulk_read and end_bulk_read, record(n) returns bytes from the buffer, refilled from
  // record n on while the reads go forward a few records at a time (else n is read through the
  // map); this open's own record writes go into it too, appends and rewrites empty it. What other
  // programs write meanwhile is seen at the next refill.
  void begin_bulk_read();
  void end_bulk_read();

  // Writes record n. REQUIRES: 1 <= n <= count(), rec holds record_len bytes.
  // behind: an exclusive open may keep the image back (see above); ignored in a shared or
  // read-only open.
  bool write_record(uint32_t n, const uint8_t* rec, std::string& err, bool behind = false);
  // Writes out the records kept back; false (err set, the images still kept) on a fault.
  bool write_behind(std::string& err);
  size_t behind() const { return behind_at_.size(); }

  // The append protocol in three steps. begin_append: in a shared open takes the append lock,
  // re-reads the record count and locks the new record (Refused when either lock is held
  // elsewhere, then nothing is held); recno receives the new record's number. Error (err set to
  // full_message()) when the table holds max_records() already. write_appended:
  // writes the record and 0x1A after it, then header bytes 1-7 (date, count). end_append releases
  // the append lock; the new record stays locked.
  enum class Begin : uint8_t { Ok, Refused, Error };
  Begin begin_append(uint32_t& recno, std::string& err);
  // later: an exclusive open may keep the appended record back (see below).
  bool write_appended(uint32_t recno, const uint8_t* rec, std::string& err, bool later = false);
  void end_append();

  // Appends kept back: an exclusive open appending record by record may keep the new records
  // (with later) in a buffer of about a megabyte: count() takes them in, record() and
  // write_record() serve them from there, and they go to the file in one write followed by the
  // header count (write_tail) when the buffer is full (tail_full, asked by the caller), and
  // before anything else writes the file or reads it other than through record(): bulk appends,
  // sync, rewrites, close. A kill loses them whole (count and records), never more or less.
  bool write_tail(std::string& err);
  uint32_t tail_first() const { return tail_first_; }  // the first record kept back; 0: none
  bool tail_full() const;

  // Bulk appends of an exclusive open, or of a shared one that holds the file lock (so that no
  // other open appends meanwhile; the count is re-read when the lock is taken): n records (n * record_len bytes) written after the last
  // one in one piece, with 0x1A after them, then header bytes 1-7 (date, count). A kill between
  // leaves the records beyond the old count, never a count that takes in a record not written.
  // Records past max_records() are refused (err set to full_message()), none written.
  bool append_records(const uint8_t* recs, uint32_t n, std::string& err);

  // Held writes of an exclusive open, or of a shared one while it holds the file lock (other
  // opens read the records of a run once it is written): between hold_writes and write_held, write_record gathers
  // runs of consecutive records and writes each run in one piece (about a megabyte at most);
  // record() shows a held record as written. write_held writes what is still held and ends it.
  void hold_writes();
  bool write_held(std::string& err);
  bool holding() const { return holding_; }

  // Locks of this open, never waiting. A lock already held is granted again. Record locks are
  // granted at once while the file lock is held.
  bool lock_record(uint32_t n);
  void unlock_record(uint32_t n);
  // Releases the locks of the records ns (those not held are passed over), with one call where
  // their bytes span no other lock of this open.
  void unlock_records(const std::vector<uint32_t>& ns);
  bool lock_file();
  void unlock_all();
  bool record_locked(uint32_t n) const;
  bool file_locked() const { return file_locked_; }
  const std::vector<uint32_t>& locked_records() const { return locked_; }

  // Writes the header's table flags (byte 28).
  bool set_flags(uint8_t flags, std::string& err);
  // Writes the date of today into header bytes 1-3 (once per open is enough; later calls after a
  // write do it again).
  bool write_header_date(std::string& err);

  // Pack and zap go through a RewriteSet (table.h), with the index files. REQUIRES: an exclusive
  // open. keep_for_pack: the numbers of the records that are not deleted (ascending), or false.
  bool keep_for_pack(std::vector<uint32_t>& keep, std::string& err);
  // Writes the new table at temp (a staged name): this table's header with today's date and the
  // records keep, renumbered from 1; out keeps the file open.
  bool write_rewrite(const std::string& temp, AtomicFile& out, const std::vector<uint32_t>& keep,
                     std::string& err);
  // Writes an empty memo file of this table's memo kind and block size at temp.
  bool write_empty_memo(const std::string& temp, AtomicFile& out, std::string& err);
  // After the commit: this open goes on with the new table file (open on new_fd), and with the
  // memo file now under its name when reopen_memo.
  bool switch_to(int new_fd, bool reopen_memo, std::string& err);

  // Hands every mapped page of the table back to the page cache (a later read maps it again), when
  // a pass over the records is over and much memory is wanted next.
  void release_pages();

  // Writes out every record held or kept back, then syncs table and memo file to disk.
  bool sync(std::string& err);

 private:
  DbfFile() = default;
  bool ensure_mapped(uint64_t bytes);
  void grew_to(uint64_t bytes);
  void release_behind(uint64_t off);
  const uint8_t* fill_bulk(uint32_t n);
  bool map_whole_file();
  void unmap();
  // Writes n bytes at off: into the map when they lie in the header or, with fresh, in a record
  // this open appended since its last sync (its page was just written), else through the
  // descriptor.
  bool put_at(const void* p, size_t n, uint64_t off, bool fresh = false);
  bool hold(uint32_t n, const uint8_t* rec, std::string& err);
  bool write_run(std::string& err);  // writes the held run (nothing held: true)
  bool keep_behind(uint32_t n, const uint8_t* rec, std::string& err);
  bool write_out(std::string& err);  // write_run, then write_behind
  void written_whole();  // a large write is over: its guard is no longer needed
  // Header bytes 1-7: today's date and the record count, which this open then holds.
  bool write_count(uint32_t count, std::string& err);
  std::string fail(const std::string& what) const { return path_ + ": " + what; }

  std::string path_;
  dbf::Header h_;
  int fd_ = -1;
  bool shared_ = false;
  bool read_only_ = false;
  bool date_written_ = false;
  uint32_t count_ = 0;
  uint8_t* map_ = nullptr;
  uint64_t map_cap_ = 0;   // bytes mapped (may run past the end of the file)
  uint64_t safe_len_ = 0;  // bytes known to exist in the file: only these are read
  uint64_t run_from_ = 0;   // where the current run of forward reads began (see release_behind)
  uint64_t last_read_ = 0;  // offset of the last record read
  std::vector<uint8_t> mem_;  // in-memory tables: header and records
  bool in_memory_ = false;
  std::unique_ptr<MemoFile> memo_;
  std::vector<uint32_t> locked_;         // record numbers locked by this open
  std::vector<uint64_t> locked_at_;      // where each was locked
  bool file_locked_ = false;
  bool append_locked_ = false;
  uint32_t fresh_from_ = 0;  // first record this open appended one by one since its last sync
  uint64_t append_at_ = 0;
  std::vector<uint8_t> scratch_;
  bool bulk_on_ = false;
  std::vector<uint8_t> bulk_;  // records bulk_first_ .. bulk_first_ + bulk_n_ - 1 (bulk reads)
  uint32_t bulk_first_ = 0, bulk_n_ = 0;
  uint32_t bulk_last_ = 0;     // the record read last while bulk reads are on
  bool holding_ = false;
  uint32_t held_first_ = 0;    // the first record held (0: none)
  uint32_t held_count_ = 0;
  std::vector<uint8_t> held_;  // the held records' bytes
  uint32_t tail_first_ = 0;    // appends kept back: records tail_first_ .. count_
  std::vector<uint8_t> tail_;  // their bytes
  std::unordered_map<uint32_t, uint32_t> behind_at_;  // record kept back -> its slot in behind_
  std::vector<uint8_t> behind_;                       // their images, record_len bytes a slot
  RecordGuard guard_;  // keeps the records that large writes split whole across a kill
};

// The date written into table headers: today, unless fixed by set_update_date (table.h).
void header_date(int& year, int& month, int& day);

}  // namespace dv
