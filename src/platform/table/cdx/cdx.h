// The compound index engine: reads and keeps CDX files (several ordered tags in one file) on key
// bytes and record numbers. It knows nothing of tables or expressions: the table layer evaluates
// the key and FOR texts per record and hands the engine the key bytes (see the key helpers
// below) and the record number.
//
// File layout (all of it is described in detail at the top of page.cpp and file.cpp):
//   offset 0      file header, 1024 bytes: root of the tag directory, free page list, change
//                 counter; the directory is a tree of 10-byte tag names whose "record number"
//                 is the offset of the tag's header
//   per tag       tag header, 1024 bytes: root page, key length, options, key and FOR texts
//   pages         512 bytes each: interior pages (full keys, record number, child offset) and
//                 compressed leaf pages (duplicate/trailing byte counts, packed key tails)
// Keys are stored ascending by (key bytes, record number); a descending tag is walked backwards.
//
// Errors are values: every call that can fail reports a Status or leaves a message in error().
// A damaged file never crashes or hangs the engine: every walk is bounded and every offset
// checked, and the message names the file.
//
// Shared use: an Index opened Shared takes the index-update lock (one byte at 0x7FFFFFFE of the
// .cdx, an open-file-description lock, never blocking) around each change, retrying by itself
// for up to lock_wait (default 5 s) and reporting Status::busy when it still cannot have it.
// Under the lock it re-reads the file header and drops everything it remembered when the change
// counter moved; it raises the counter before releasing. Readers take no lock: each read call
// compares the change counter (through the memory map, no system call) and starts over from the
// root when it moved; a read that finds a page inconsistent in a shared run is retried once under
// the lock.
//
// Use lock: every open Index holds a read lock on byte 0x7FFFFFFF of its file for as long as it
// is open, whatever its access. Replacing the file with a new one (IndexWriter over an existing
// name) is done under a write lock on that byte of the old file (ReplaceLock), which is refused
// while any other open of the file, in this process or another, holds its read lock; an open that
// meets the write lock of a replacement in progress fails.
//
// Bulk runs: a shared open that changes its table in bulk without keeping this file current
// record by record stamps the file before the run's first change (Index::begin_run) and takes the
// stamp away once it has made the file again. Every other open that finds the stamp asks its run
// check whether that run still runs; once it has stopped without making the file again, the file
// is out of date for that open, which then neither walks nor changes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dv::cdx {

inline constexpr int kPageSize = 512;
inline constexpr int kMaxKeyLen = 240;
inline constexpr int kMaxTagName = 10;

// What a tag's keys are made of. It decides the fill byte of trailing compression (blank for
// character keys, 0x00 for the others); files do not record it.
enum class KeyType : char { Character = 'C', Numeric = 'N', Date = 'D', Logical = 'L' };

enum class Access {
  ReadOnly,   // no changes; others may change the file (reads follow the change counter)
  Shared,     // changes under the index-update lock; others may change the file
  Exclusive,  // this process alone uses the file: no locks, nothing re-read
};

struct Status {
  bool ok = true;
  bool busy = false;  // the index-update lock could not be had within lock_wait
  std::string message;
  bool stale = false;  // the file is out of date (Index::out_of_date): nothing was changed
  explicit operator bool() const { return ok; }
  static Status failure(std::string m) { return Status{false, false, std::move(m)}; }
};

struct TagInfo {
  std::string name;      // upper case, without padding
  int key_len = 0;       // 1..240
  std::string key_expr;  // the key text as stored
  std::string for_expr;  // empty when the tag has no FOR condition
  bool unique = false;
  bool descending = false;
  // Guessed from the first and last leaf when the tag is first read (8-byte keys of which most
  // hold bytes outside printable text give Numeric, also for dates; 1-byte keys all T or F give
  // Logical; otherwise Character). The table layer, which knows the key expression's type, sets
  // it with Index::set_key_type before it relies on the keys.
  KeyType type = KeyType::Character;
};

// What a new tag is made of.
struct TagSpec {
  std::string name;      // 1..10 characters; stored upper case
  int key_len = 0;       // 1..240; longer keys are refused
  KeyType type = KeyType::Character;
  std::string key_expr;  // key text; with the FOR text at most 510 bytes together
  std::string for_expr;  // empty: no condition
  bool unique = false;
  bool descending = false;
};

// ---- key bytes ----------------------------------------------------------------------------

// Character key: the text cut or blank-padded to key_len bytes.
std::string key_char(std::string_view text, int key_len);
// Numeric key: 8-byte big-endian IEEE double, sign bit flipped for values >= 0, all bits
// inverted for negative values; 0 and -0 both give 80 00 .. 00.
std::string key_number(double value);
// The same 8 bytes written at out.
void put_key_number(double value, uint8_t* out);
// Date key: the Julian day number as a numeric key; 0 (the empty date) gives 80 00 .. 00.
std::string key_date(int64_t julian_day);
// Logical key: one byte 'T' or 'F'.
std::string key_logical(bool value);
// Inverse of key_number/key_date. REQUIRES: key holds 8 bytes.
double key_to_number(std::string_view key);

// A new empty scratch file for the sorted runs of a KeySorter: its descriptor, the file's name
// already gone (nothing is left behind), or -1 when none can be made.
using ScratchFile = std::function<int()>;

// Collects (key, record number) pairs for a new tag in one compact array and sorts them there.
// Memory: (key_len + 4) bytes per key; arrays of 2 MB and more come straight from the kernel, in
// huge pages where it offers them (fewer page faults). Sorting takes nothing more, except for
// keys of 8 bytes or 1 added in record order: up to 48 MB of them are sorted through a second
// array of their size (faster), more where they lie.
//
// With a budget and a scratch file maker, the array never grows past the budget: when it is full
// its pairs are sorted and written to a scratch file as a run, and the array takes the next ones.
// The writers then merge the runs and the pairs still in the array, reading each run through a
// buffer of about a megabyte. When no scratch file can be made or written, the array grows on as
// it does without a budget.
class KeySorter {
 public:
  explicit KeySorter(int key_len, size_t budget = SIZE_MAX, ScratchFile scratch = {});
  KeySorter(const KeySorter&) = delete;
  KeySorter& operator=(const KeySorter&) = delete;
  ~KeySorter();

  int key_len() const { return key_len_; }
  size_t size() const { return count_ + in_runs_; }
  // Room for n pairs (at most the budget's).
  void reserve(size_t n);
  // REQUIRES: key holds at least key_len bytes (only key_len are used); recno >= 1.
  void add(const void* key, uint32_t recno);
  // Orders the pairs by (key bytes, record number). Called by the writers; calling it twice is
  // harmless.
  void sort();
  // Whether some pairs went to scratch files: only rewind() and next() reach them.
  bool spilled() const { return !runs_.empty(); }
  // After sort(), when not spilled(): the i-th key (key_len bytes) and its record number.
  const uint8_t* key(size_t i) const { return records_ + i * (size_t(key_len_) + 4); }
  uint32_t recno(size_t i) const;
  // After sort(): every pair in order, one per next() call after rewind(): key_len key bytes
  // followed by the record number big-endian, valid until the next call; nullptr after the last.
  // A run that cannot be read back ends the pairs early: unread() then tells.
  void rewind();
  const uint8_t* next();
  bool unread() const { return unread_; }

 private:
  struct Run;
  void grow(size_t pairs);
  void sort_here();
  bool spill();
  bool refill(Run& r);
  bool pair_less(int a, int b) const;
  int key_len_;
  size_t budget_pairs_ = SIZE_MAX;  // the most pairs the array may hold (with a scratch maker)
  ScratchFile scratch_;
  std::vector<Run> runs_;         // sorted runs in scratch files
  size_t in_runs_ = 0;            // pairs in them
  std::vector<int> heap_;         // the merge: sources with pairs left, smallest on top
  size_t at_ = 0;                 // the next pair of the array to give
  std::vector<uint8_t> out_;      // the pair next() gave last, when merging
  bool unread_ = false;           // a run could not be read back
  size_t count_ = 0;
  size_t room_ = 0;               // pairs the array has room for
  size_t bytes_ = 0;              // bytes held at records_
  uint8_t* records_ = nullptr;    // key bytes then record number big-endian, per pair
  bool mapped_ = false;           // records_ came from mmap, else from malloc
  bool sorted_ = false;
  bool in_order_ = true;          // the pairs came in record number order
  uint32_t last_recno_ = 0;
};

class Index;
class Cursor;

// Writes a new index file: each added tag is built bottom-up from its sorted keys (leaves packed
// full), then commit() puts the tag directory and the file header in place and renames the
// temporary file (beside `path`) over `path`, replacing a file of that name. Nothing at `path`
// changes before commit(); a writer destroyed without commit() removes its temporary file. An
// Index open on the replaced file goes on reading the old one: close it before, open anew after.
class IndexWriter {
 public:
  explicit IndexWriter(std::string path);
  IndexWriter(const IndexWriter&) = delete;
  IndexWriter& operator=(const IndexWriter&) = delete;
  ~IndexWriter();

  // REQUIRES: keys.key_len() == spec.key_len. Refuses a bad spec (key longer than 240 bytes,
  // empty or long name, a name already added, texts too long) and write errors.
  Status add_tag(const TagSpec& spec, KeySorter& keys);
  Status commit();
  const std::string& path() const;  // the file it replaces

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The write lock on the use byte of an existing index file, held for the life of the object: while
// it is held no other open of the file exists and none can begin, so the file may be replaced
// (the new file renamed over it) without pulling it from under a reader.
class ReplaceLock {
 public:
  // Tries once to take the lock on the file at path. A path that names no file is granted at
  // once (there is nothing to replace). Refused: held() is false and error() names the file.
  explicit ReplaceLock(const std::string& path);
  ~ReplaceLock();
  ReplaceLock(const ReplaceLock&) = delete;
  ReplaceLock& operator=(const ReplaceLock&) = delete;

  bool held() const { return held_; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  bool held_ = false;
  std::string error_;
};

// What the run check of an open (Index::set_run_check) tells of the bulk run that stamped the file.
enum class RunState {
  None,     // no run of the file's table keeps it: the stamp means nothing
  Running,  // the run is at work; the file holds the keys of before until it ends
  Stopped,  // the run stopped before making the file again: the file is out of date
};

// Checks a spec before keys are collected for it (same rules as IndexWriter::add_tag).
Status check_spec(const TagSpec& spec);

// An open index file.
class Index {
 public:
  // Opens and checks the file header, the tag directory and every tag header. On failure
  // returns null and puts a message naming the file into *error; *damaged (when given) tells
  // whether the file's own bytes are at fault (too short, a header, the tag directory or a tag
  // header that cannot be right), as opposed to a file that cannot be opened, locked or mapped.
  static std::unique_ptr<Index> open(const std::string& path, Access access, std::string* error,
                                     bool* damaged = nullptr);
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;
  ~Index();

  const std::string& path() const;
  Access access() const;
  // Whether path names the file this index has open (same device and inode).
  bool is_file(const std::string& path) const;
  void set_lock_wait(std::chrono::milliseconds wait);

  // Tags in the order they were created (the order of their headers in the file). In a shared
  // run a tag added by another process shows up here at the next call that follows the change
  // counter; tag numbers never change while the file is open.
  int tag_count() const;
  TagInfo tag(int i) const;                   // REQUIRES: 0 <= i < tag_count()
  int find_tag(std::string_view name) const;  // -1 when there is none (case not significant)
  // Sets the type of a tag's keys (see TagInfo::type); call it before relying on the keys of a
  // tag that is empty or whose guess may be wrong. REQUIRES: 0 <= tag < tag_count().
  void set_key_type(int tag, KeyType type);

  // Changes. Each call alone is one update (lock, change, counter, unlock); begin_update() and
  // end_update() bracket several changes into one update (they nest; REQUIRES: balanced, and
  // end_update() only after a begin_update() that succeeded). In a shared run begin_update()
  // waits up to lock_wait for the lock and else returns busy. A file opened ReadOnly refuses
  // every change. key holds the tag's key_len bytes.
  // insert(): equal keys are kept in ascending record number; inserting a pair that is there
  // already changes nothing. In a unique tag only the lowest record number of a key is kept:
  // inserting a key that is there with a higher record number replaces that entry, with a
  // lower one changes nothing. Removing the entry of a unique key does not bring in another
  // record with that key: the caller, who has the records, inserts the next one if it wants it.
  Status insert(int tag, std::string_view key, uint32_t recno);
  // Removes the pair; *found (when given) tells whether it was there.
  Status remove(int tag, std::string_view key, uint32_t recno, bool* found = nullptr);
  Status begin_update();
  Status end_update();
  // Writes the file's changes through to disk (changes are made through the memory map; a kill
  // does not lose them, a crash of the system may). Nothing to do for a file opened ReadOnly.
  Status sync();

  // Bulk runs (see the top of this file). The stamp is bytes 16-19 of the file header, which
  // other programs leave zero. begin_run stamps the file, one update (a file out of date already
  // is refused: Status::stale). end_run ends this open's run: made, the file was made again and
  // the stamp goes (one update); else the stamp stays for the other opens to find the run stopped.
  Status begin_run();
  Status end_run(bool made);
  // The check asked, while the stamp of another open's run is on the file, whether that run still
  // runs. An open without one (and every Exclusive open) takes no notice of stamps.
  using RunCheck = std::function<RunState()>;
  void set_run_check(RunCheck check);
  bool has_run_check() const;
  // Whether the file is out of date for this open (the check found the run Stopped; it stays so
  // for as long as the file is open). Then every walk fails (its error says why) and every change
  // is refused with Status::stale. Costs one read of the map while no stamp is there (and, while
  // another open's run is at work, one fcntl of the check).
  bool out_of_date();

  // Builds a new tag from sorted keys at the end of the file and enters it in the directory,
  // replacing a tag of the same name (whose pages go onto the free list).
  Status add_tag(const TagSpec& spec, KeySorter& keys);

  // Walks the whole file: every tag's tree (page kinds, key order, interior keys equal to their
  // child's last key, sibling links, leaf masks and free byte counts, no leaf entry taking bytes
  // the previous key does not store) and the free list, and
  // that every page of the file is in exactly one of them. With exact, every leaf must also be
  // packed as this engine packs (tightest duplicate counts, smallest fields): true of files only
  // this engine wrote. Empty when the file is sound, else what is wrong.
  std::string check(bool exact = false);

  // The change counter as the file holds it now (read through the map, no system call): it moves
  // with every change of the file, by this open or another.
  uint32_t change_counter() const;

  // The last error met while following other processes' changes (tag_count, find_tag), naming
  // the file; cursors report their own errors.
  const std::string& error() const;

  struct Impl;

 private:
  explicit Index(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend class Cursor;
};

// A position in one tag, in walk order (reversed for descending tags). The Index must outlive
// its cursors. A cursor stays usable across changes to the file (its own process's or, in a
// shared run, others'): it then finds its entry again by key and record number, or the entry
// that now stands in its place.
class Cursor {
 public:
  Cursor(Index& index, int tag);

  // Each returns true when the cursor stands on an entry afterwards. False with an empty
  // error() means the walk left the tag (beginning or end); with an error it names the fault.
  // A cursor that stands on no entry stays so on next() and prev(); first() and last() start
  // it again.
  bool first();
  bool last();
  bool next();
  bool prev();

  struct Seek {
    bool found = false;       // an entry's key begins with the value (character keys) / equals it
    bool positioned = false;  // the cursor stands on an entry (false: past the end)
  };
  // Finds the first entry in walk order whose key begins with `value` (a leading part of a
  // character key, or the whole key). When there is none the cursor stands where such a key
  // would be (the soft-seek position: the next entry in walk order), or past the end.
  Seek seek(std::string_view value);
  // Stands on the entry (key, recno); false when it is not there.
  bool find(std::string_view key, uint32_t recno);

  bool positioned() const { return on_entry_; }
  std::string_view key() const;  // key_len bytes; REQUIRES: positioned()
  uint32_t recno() const { return recno_; }
  const std::string& error() const;

 private:
  template <typename Op>
  bool guarded(Op op);
  bool start();
  bool fail(const std::string& why);
  bool desc() const;
  bool locate(std::string_view value, uint32_t recno, int mode, bool with_recno);
  bool edge(bool left);
  bool step(bool forward);
  bool hop(bool forward);
  bool revalidate(bool* exact);
  bool decode_leaf();
  void stand(size_t i);

  Index::Impl* ix_;
  int tag_;
  bool on_entry_ = false;
  uint32_t leaf_ = 0;      // offset of the leaf the cursor stands in
  size_t idx_ = 0;         // entry number within that leaf (stored order)
  std::string key_;        // the entry's key
  std::string saved_key_;  // key_ before a move that may be retried under the lock
  uint32_t recno_ = 0;
  uint64_t seen_gen_ = 0;  // engine generation the position belongs to
  bool decoded_ = false;   // keys_/recs_ hold the leaf
  std::vector<uint8_t> keys_;
  std::vector<uint32_t> recs_;
  uint32_t left_ = 0, right_ = 0;
  std::string err_;
};

}  // namespace dv::cdx
