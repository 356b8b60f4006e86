// The table layer: work areas over DBF tables with FPT (or DBT) memo files; shared and exclusive
// use with the byte-range lock scheme of other programs; navigation in the controlling order under
// a filter; records, memos, locks, pack and zap; relations; scope walks with copy to and append
// from tables, SDF and delimited text files; structure tables.
//
// Work areas are numbered 1 to 250 (10 is the program's scratch area by convention). One of them
// is selected: unqualified field names of the expression evaluator reach its fields. A Workspace
// holds the areas; the program works in the one returned by tables().
//
// Errors are values: calls that can fail return a TableStatus whose message names the file.
// Conditions, keys and actions are evaluated per record; an error while evaluating one (an
// EvalError) passes out of the call that evaluated it, with every file left consistent.
//
// Shared runs: nothing read from disk is trusted across a lock. The record count is re-read from
// the table's header when it is asked for, before moving to the end and under the append lock;
// records are read through a memory map and so show other programs' writes as soon as they are
// made. The current record is read whole, in one copy, when the area comes to it (a move, also to
// the record it stands on, or a lock taken), and its fields are decoded from that copy: another
// program's write shows at the next of these, and a record is never seen half written.
// A record or file lock is never waited for: a refused lock is a false result, and the program
// retries. The record and file locks the program asks for are taken and released when it says.
// The layer's own short locks, the append lock, the memo file's allocation lock and an index
// file's update lock, are held by every open only across the one append, memo allocation or index
// update they serve, a fraction of a millisecond, and let go at its end: another copy waits for
// them only while one of these runs, and tries again within a millisecond, so it gets its turn
// between the updates of a copy that works without pause (its wait is a few milliseconds at the
// most). It waits up to about 50 ms for the append lock, up to 5 s for the other two; the append
// lock is refused only while another copy holds it longer, which only its file lock (whose range
// takes in the append lock's byte) does.
//
// Writes: field values go into the current record's buffer; the record is written when the area
// leaves it, commits or unlocks (any move writes it first), and its index entries follow it then
// (the entries whose key or FOR result changed leave, the record is written, the new entries go
// in). An append writes the blank record, then the header count; the record's entries go in once,
// with their final keys, after its first write (or when it is left unchanged; in a shared run a
// program's appends made back to back, up to 16 of them, go in together: see append_blank). So a kill at any
// moment leaves at worst a record its index does not list yet (the walk copes), never an entry
// under a key its record does not hold, never a header count below the records that hold data.
//
// Syncs, the same in both modes: commit syncs the table, its memo file and its open index files;
// nothing else syncs them (no sync per record write or per append). The program commits at the
// end of each user action. The promise: a kill of the program at any moment loses nothing that
// was written to the files (the kernel keeps it) and leaves them as the paragraph above says (an
// exclusive open may hold changed records and appends back in buffers until commit, close or a
// full buffer: a kill loses those, each record whole); a crash of the system or a power loss
// keeps at least everything up to the last commit.
// Whole-table rewrites sync their new files before they count as done.
//
// Notices: some faults do not fail the call that meets them (an index that no longer matches its
// table still walks to its end by its own entries). The layer then posts a notice to the
// workspace, once per fault and file; the program takes pending notices where it reads keys and
// shows them on the message line.
//
// Ordered walks always end: next and previous follow the index's own entries, each strictly after
// (before) the last, whatever the index holds (stale keys, missing or extra entries, record
// numbers beyond the table, damaged or looping pages). Entries beyond the table are passed over;
// a record whose key differs from its entry is reported ("<file>: index does not match the
// table; rebuild it") and the walk goes on from the entry, never back to where the record's key
// would sort.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/expr.h"
#include "platform/value.h"

namespace dv {

class AreaOrders;
class BulkAppend;
class DbfFile;
class Order;
class IndexDriver;
class RunKeys;
class RunMark;
class Workspace;

// The result of a call that can fail: ok, or a message for the user naming the file concerned.
struct TableStatus {
  bool ok = true;
  std::string message;
  bool stopped = false;  // a long run stopped on request (see stop_requested); message says so
  static TableStatus success() { return {}; }
  static TableStatus failure(std::string m) { return {false, std::move(m)}; }
  static TableStatus stop(std::string m) { return {false, std::move(m), true}; }
  explicit operator bool() const { return ok; }
};

enum class Share : uint8_t { Exclusive, Shared };

// A field of a table: name (at most 10 characters, upper case), type letter, width and decimals.
// Types C N D L M are the program's; any other type read from a table is carried untouched.
// Widths of new fields: C 1-1024, N 1-19 (decimals 0 for widths 1 and 2, at most width - 2 up to
// 17, at most 15 for 18 and 19), D 8, L 1, M 10.
struct FieldSpec {
  std::string name;
  char type = 'C';
  int width = 0;
  int decimals = 0;
  bool operator==(const FieldSpec&) const = default;
};

// The most decimals a numeric field of that width may have.
int max_decimals(int width);

// Something evaluated per record: a filter, a FOR or WHILE condition, a relation key, an action.
// Built from a compiled expression, or from a callable for code that computes it in C++. The
// layer evaluates it with the area it concerns selected. Cheap to copy.
class RecordExpr {
 public:
  RecordExpr() = default;
  RecordExpr(const Expr& e) : expr_(e), text_(e.text()) {}  // NOLINT: the usual form
  RecordExpr(std::function<void(Value&)> fn, std::string text)
      : fn_(std::move(fn)), text_(std::move(text)) {}
  // A condition computed in C++.
  static RecordExpr condition(std::function<bool()> test, std::string text) {
    return RecordExpr([t = std::move(test)](Value& out) { out = Value::logic(t()); }, std::move(text));
  }

  bool empty() const { return !fn_ && !expr_.valid(); }
  const std::string& text() const { return text_; }
  // REQUIRES: !empty(). Throws EvalError when the expression fails.
  void eval(Value& out) const {
    if (expr_.valid())
      expr_.eval(out);
    else
      fn_(out);
  }
  // The value as a condition. Throws EvalError when it is not logical.
  bool test() const;

 private:
  Expr expr_;
  std::function<void(Value&)> fn_;
  std::string text_;
};

// The records a walk covers. The walk starts at the current record, except that with no WHILE
// condition, no count and not rest it first goes to the top (the whole table). Per record: at the
// end of file it stops; when WHILE is false it stops (the record is not processed); when FOR is
// true (or empty) the record is processed; with a count, every record walked is counted and the
// walk stops on the n-th; then it skips to the next record. Deleted records are walked like all
// others.
struct Scope {
  RecordExpr for_cond;    // empty: every record
  RecordExpr while_cond;  // empty: no end but the end of file
  uint32_t next = 0;      // 0: no limit; n: at most n records
  bool rest = false;      // start at the current record as a WHILE does, with no condition
};

// A tag of an index file as written in it.
struct IndexTag {
  std::string name;      // upper case
  std::string key;       // key text
  std::string for_text;  // FOR text, "" when none
  bool unique = false;
  bool descending = false;
};

// A table written anew with other fields (WorkArea::restructure).
struct RestructurePlan {
  // Where a new field's value comes from: the old field from (-1: none, the field stays blank);
  // bytes: its stored bytes cut or blank-padded to the new width, else the text convert gives.
  struct Source {
    int from = -1;
    bool bytes = false;
  };
  std::vector<FieldSpec> fields;  // the new fields
  std::vector<Source> sources;    // one per new field
  // The text new field i takes (stored as put_text stores it; for a memo field the memo's text;
  // "" leaves it blank) from the old field's stored bytes (a memo field: the memo's text).
  std::function<std::string(int i, std::string_view old)> convert;
  // Index files made again for the new fields, each with its tags (see index_file_tags).
  std::vector<std::pair<std::string, std::vector<IndexTag>>> indexes;
};

// Transfer formats of copy and append: a table (with its memo file), SDF (fixed-width lines) or
// delimited text (fields separated by ",", texts in double quotes).
enum class Transfer : uint8_t { Table, Sdf, Delimited };

class WorkArea {
 public:
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;
  ~WorkArea();

  int number() const { return number_; }
  Workspace& workspace() const { return *ws_; }
  bool used() const { return file_ != nullptr; }
  const std::string& alias() const { return alias_; }
  const std::string& path() const;      // the table file as opened ("" when unused)
  bool shared() const;
  bool read_only() const;

  // ---- Structure. REQUIRES: used() for all but field_count (0 when unused).
  int field_count() const { return int(fields_.size()); }
  const FieldSpec& field(int i) const { return fields_[size_t(i)]; }  // 0-based
  const std::vector<FieldSpec>& fields() const { return fields_; }
  int field_index(std::string_view name) const;  // not case-sensitive; -1 when absent
  uint8_t version() const;                       // header byte 0

  // ---- Navigation, in the controlling order under the filter. End of file stands on the phantom
  // record count + 1, whose fields read blank. REQUIRES: used().
  void go_top();
  void go_bottom();
  // Goes to record n, also one the filter hides; a number outside 1..count gives end of file.
  void go_to(int64_t n);
  // n > 0 forward, n < 0 back, 0 re-reads the current record. Forward past the last visible record
  // gives end of file; back past the first sets the beginning flag on the first visible record.
  void skip(int64_t n = 1);
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  bool found() const { return found_; }
  uint32_t recno() const { return recno_; }
  // Records in the table (shared: re-read from the header).
  uint32_t record_count();

  // ---- Filter: records for which the condition is false are passed over by top, bottom, skip
  // and walks (not by go_to).
  void set_filter(RecordExpr cond);
  void clear_filter();
  bool has_filter() const { return !filter_.empty(); }
  const std::string& filter_text() const { return filter_.text(); }

  // Goes to the first record of the scope for which cond holds; found() tells whether there was
  // one (else end of file).
  bool locate(const RecordExpr& cond, const Scope& scope = {});

  // ---- Relations into later areas: after every move of this area the target is positioned on
  // the key's value (by record number when the target has no controlling order, else by seek).
  TableStatus set_relation(int target, RecordExpr key);
  void clear_relations();
  struct Relation {
    int target;
    RecordExpr key;
  };
  const std::vector<Relation>& relations() const { return relations_; }

  // ---- Fields of the current record. Reads at end of file give blank values. Character fields
  // read with their trailing blanks, numbers with the field's width and decimals, empty dates as
  // day 0, memos as their text (type M). Other field types read as their stored text.
  TableStatus get(int i, Value& out);
  Value get(int i);  // throws EvalError on a failed memo read
  // The stored bytes of a field of the current record (a memo field: its block number).
  std::string_view raw(int i);
  // Writes a value into the record buffer (written to disk, with the record's index entries, when
  // the record is left, committed or unlocked). C takes texts (cut or blank-padded), N numbers (refused when they do not fit), D
  // dates, L logicals, M texts (stored in the memo file at once, in new blocks that the record
  // points at once it is written). REQUIRES: not at end of file; in
  // a shared open the record or the file locked by this area.
  TableStatus put(int i, const Value& v);
  // Whether put would take the value (its type, a number its width), nothing written; numbuf
  // (32 bytes, may be null) gets a number's stored text.
  TableStatus value_fits(int i, const Value& v, char* numbuf = nullptr) const;
  // Stores a field from its text form as SDF and delimited files hold it: C as is, N as a number
  // text (blank stays empty), D as YYYYMMDD (anything else: empty), L as T/t/Y/y (true), blank
  // (empty) or anything else (false), M as the memo's text; other types' stored bytes.
  TableStatus put_text(int i, std::string_view text);
  bool deleted();
  TableStatus set_deleted(bool on);  // same requirements as put

  // ---- Records and locks.
  // Appends a blank record and goes to it. Shared: takes the append lock (refused: the workspace's
  // network-error flag is raised and nothing is appended), re-reads the count, locks the new record
  // (the area's other record locks are released) and leaves it locked. A record left by the next
  // append_blank within a moment (appends made back to back by a program, not by a user's hand)
  // stays locked, and out of the orders, with at most 15 others such, until the area is next
  // called for anything other than such an append: then their entries go in together, in one
  // update of each index file, and their locks go.
  TableStatus append_blank();
  // Writes a changed record buffer to disk and syncs the table, its memo file and its open index
  // files: the one call that syncs them (see the top of this file).
  TableStatus commit();
  // Locks record n (0: the current record) without waiting; the area's other record locks are
  // released first. A lock already held is granted again; true at once while the file is locked.
  bool lock_record(uint32_t n = 0);
  bool lock_file();
  // Writes a changed record, then releases every lock of this area.
  void unlock();
  bool record_locked(uint32_t n) const;
  bool file_locked() const;

  // ---- Memos of the current record (the same as get/put on a memo field). A memo field that
  // holds no block number is a failure quoting what it holds.
  TableStatus read_memo(int i, std::string& out);
  TableStatus write_memo(int i, std::string_view text);

  // ---- Pack removes the deleted records, zap all records. REQUIRES: exclusive use. The new table
  // is written beside the old one and renamed over it; the area stays on the top record.
  TableStatus pack();
  TableStatus zap();

  // ---- Restructure. REQUIRES: exclusive use. Writes the table anew with the plan's fields and
  // every record carried over as the plan says, deleted marks too; a memo file when the new fields
  // have memo fields (the old memo file goes otherwise); the plan's index files made again with
  // each tag whose key and FOR texts still fit the new fields (the others named in dropped; a file
  // with no tag left is removed). All of them replace the old files as one rewrite set, so that a
  // crash leaves the old files or the new ones. The area is closed afterwards, done or not.
  TableStatus restructure(const RestructurePlan& plan, std::vector<std::string>& dropped);

  // ---- Orders (index tags). 0 is record order; orders are numbered from 1 as opened.
  int order() const { return order_; }
  int order_count() const { return int(orders_.size()); }
  Order* order_at(int n) const;  // 1-based; nullptr when absent
  // Of order n (1-based): tag name (upper case), key text, FOR text ("" when none) and the path
  // of the index file holding it; each "" when there is no such order. order_structural: whether
  // it is a tag of the structural index (false when there is no such order).
  std::string order_name(int n) const;
  std::string order_key(int n) const;
  std::string order_for(int n) const;
  std::string order_file(int n) const;
  bool order_structural(int n) const;
  // Selects the controlling order; a number that does not exist selects record order.
  void set_order(int n);
  // Seeks a key value in the controlling order: found() and the record found, else end of file.
  bool seek(const Value& key);
  // Through the workspace's index driver (see table/index/order.h).
  TableStatus open_index(std::string_view path);
  TableStatus create_index(std::string_view path, std::string_view key_text);
  // The key texts of the tags of an index file, in tag order, read without adding its orders to
  // this area; empty when the file cannot be read or holds no tag. REQUIRES: a table in use.
  std::vector<std::string> index_file_keys(std::string_view path);
  // The tags written in an index file, read without adding its orders to this area.
  TableStatus index_file_tags(std::string_view path, std::vector<IndexTag>& out);
  // Makes an index file anew (replacing one of that name) with these tags built from this
  // table's records, without adding its orders; a tag whose key or FOR text does not compile on
  // this table's fields, or gives no usable key, is left out and its name put into dropped. The
  // table's own base name makes it the structural index (header byte 28 bit 0 set). With no tag
  // left no file is made and an existing one stays as it was.
  TableStatus create_index_tags(std::string_view path, std::span<const IndexTag> tags,
                                std::vector<std::string>& dropped);
  void close_indexes();  // drops every order but the structural ones
  // Adds orders an index driver opened: structural ones after the structural orders already open,
  // others after all orders (the controlling order stays the same order).
  void add_orders(std::vector<std::unique_ptr<Order>> orders);
  // Header byte 28 (bit 0: a structural index exists); written at once.
  TableStatus set_table_flags(uint8_t flags);
  uint8_t table_flags() const;

  // ---- Scope walks.
  // Evaluates action for every processed record, with that record current and this area selected.
  // A walk stopped on request says "Stopped after N records", followed by done_word when given
  // ("replaced": what each processed record had done to it).
  TableStatus walk(const Scope& scope, const RecordExpr& action, std::string_view done_word = {});
  // Goes to each of records in turn, with this area selected, and runs action with its place in
  // the list; stops at a record boundary when asked, as walk does ("Stopped after N records" and
  // done_word, N the records whose action ran).
  TableStatus visit(const std::vector<uint32_t>& records, const std::function<void(size_t)>& action,
                    std::string_view done_word = {});
  // Writes the processed records to a new file (an existing one of that name is replaced): a
  // table with this structure, memos and deleted marks; or SDF / delimited text. The new file is
  // written beside its name and renamed over it when complete (a failure leaves no trace of it).
  // A table replaced loses its structural index with it (in the same rewrite set): that index
  // lists records that are gone. An existing file that another open holds (a table in use here or in another program) is not
  // replaced: failure naming it. No file that an area of this workspace has open (a table, memo
  // or index file, by device and inode) is replaced: failure naming it. A target named as its
  // own memo file would be (ORDERS.FPT for a table with memo fields) would make both one file:
  // refused, nothing written (repeated_file).
  TableStatus copy_to(std::string_view path, Transfer format, const Scope& scope);
  // The files a copy to path in that format writes: the target and, for a table with memo fields,
  // its memo file (the names they are made under). REQUIRES: used().
  std::vector<std::string> copy_files(std::string_view path, Transfer format) const;
  // Appends to this table the records of a table (opened shared and read-only in a free area,
  // walked from its first record, fields matched by name, deleted marks carried), or the lines of
  // an SDF or delimited file read with this table's fields. Conditions are evaluated on the source.
  // The area ends on the last record appended; this area is selected afterwards.
  // In an exclusive open, and in a shared one that can have the file lock (taken for the call and
  // released after it, the last record staying locked), the records are written in large pieces,
  // the header count after each piece, and the orders take the new records at the end (one by one
  // when they are few, else every index file is made again: as one rewrite set in an exclusive
  // open, in place under its update lock in a shared one): a kill leaves at worst records that the
  // index does not list yet. Other programs go on reading meanwhile. A shared open that cannot
  // have the file lock appends record by record under the append lock. Every record appended is
  // written, with its index entries, when the call returns. A bulk append is marked as a bulk
  // run is (see begin_bulk): after a kill the next open makes the index files again.
  TableStatus append_from(std::string_view path, Transfer format, const Scope& scope);

  // ---- Bulk changes. In an exclusive open, or a shared one holding the file lock (lock_file),
  // begin_bulk starts a run of many changes: changed records are written in pieces of many records
  // (reads see them at once; other programs once a piece is written) and the orders are no longer
  // kept current record by record. end_bulk writes what is pending and makes every index file of
  // the area again from the records: as one rewrite set in an exclusive open, in place under the
  // file's update lock in a shared one (other programs keep the file open and follow the change
  // counter, raised once per file); the area stays where it is. Releasing the file lock writes
  // what the run holds.
  // While a run lasts only moves by record number and in record order are sound (an order still
  // holds the keys of before). Before it changes a record the run marks the index files it keeps
  // (RunMark in run_mark.h); a kill inside the run leaves the mark, and the next open makes
  // those index files again from the records and posts a notice that the table was being changed
  // when its writer stopped. An open that cannot do so because other opens hold the table leaves
  // those index files unused (the structural index is not opened, open_index refuses the others)
  // and tells the user, until an open that has the table exclusive makes them. A run of a shared
  // open also stamps those index files before its first change, so that opens that had them open
  // already learn of it at their next use of them (a walk, a seek, a key update): while the run
  // lasts they go on as before; once it has stopped without making the files again, their orders
  // of those files answer no record and take no key updates (moves in record order and record
  // writes go on), and their user is told once, as by a new open. begin_bulk is false, and
  // nothing changes, in a read-only open, in a shared one without the file lock, or when the mark
  // cannot be written.
  bool begin_bulk();
  TableStatus end_bulk();

  // ---- Structure tables: one record per field, FIELD_NAME C10, FIELD_TYPE C1, FIELD_LEN N3,
  // FIELD_DEC N3; a character width above 255 as FIELD_LEN = width % 256, FIELD_DEC = width / 256.
  TableStatus write_structure(std::string_view path);
  // The fields this table describes when it is a structure table (as Workspace::read_structure).
  TableStatus read_structure(std::vector<FieldSpec>& out);

 private:
  friend class Workspace;
  friend class AreaOrders;  // the index drivers' side (table/index/order.h)
  friend class RecordPeek;
  WorkArea(Workspace* ws, int number);
  void reset();
  bool visible();                 // filter passes on the current record
  void place(uint32_t n);         // current record := n (no filter test); relations follow
  void place_eof();
  void sync_relations();
  // Writes the changed record and brings its index entries after it (the write path: see
  // record.cpp). False on a fault, told in *st or else kept for commit.
  bool flush(TableStatus* st = nullptr);
  TableStatus sync_files();       // table, memo and the open index files to disk
  // Writes the appends kept back and gives their records to the orders. REQUIRES: not dirty_.
  TableStatus list_waiting();
  const uint8_t* current();       // bytes of the current record (buffer, map or blank)
  uint8_t* writable(TableStatus& st);
  uint32_t next_in_order(uint32_t from);
  uint32_t prev_in_order(uint32_t from);
  // Stands on the first visible record walking from the top (or the bottom); end of file when none.
  void settle_from_end(bool from_top);
  uint32_t first_in_order();
  uint32_t last_in_order();
  bool seek_order(Order* o, const Value& key);
  TableStatus copy_to_table(const std::string& path, const Scope& scope);
  TableStatus copy_to_text(const std::string& path, Transfer format, const Scope& scope);
  TableStatus append_from_table(const std::string& path, const Scope& scope);
  TableStatus append_from_text(const std::string& path, Transfer format, const Scope& scope);
  // The scope walk; action returns false to stop it.
  void walk_records(const Scope& scope, const std::function<bool()>& action);
  // The end of walk and visit after `done` records: a write error, a stop, or success.
  TableStatus walk_end(uint32_t done, std::string_view done_word);
  TableStatus append_record_from(WorkArea& src, const std::vector<int>& map);
  TableStatus append_patiently();
  TableStatus end_bulk_append(BulkAppend& out, uint32_t first, TableStatus st);
  TableStatus appended_or_stopped(TableStatus st, uint32_t first);
  // A bulk run marks the index files of the area before it changes a record (RunMark), and
  // ends the mark once they are exact again (exact false: left for the next open to finish).
  bool mark_run(std::string& err);
  void end_mark(bool exact);
  // Tells the user, once for as long as the area has the table open, that a stopped bulk run left
  // index files of its orders out of date (an order finds it at its next use of the file).
  void tell_unfinished_run();
  // Pack and zap: the table with the records keep (and an empty memo file when new_memo) and its
  // open index files replaced as one rewrite set; the area ends on the top record.
  TableStatus rewrite(const std::vector<uint32_t>& keep, bool new_memo);
  // After a rewrite set with the driver's staged index files was committed: the staged orders
  // open the new files, the orders of other drivers are built again.
  TableStatus reopen_orders(IndexDriver* d, const std::vector<Order*>& staged);
  // Every index file of the area made again from the records as one rewrite set; the area stays
  // on its record. run: the keys a bulk run took as it wrote (the driver decides whether they do).
  TableStatus rebuild_indexes(RunKeys* run = nullptr);
  // Records first..count were appended without the orders: they take them.
  TableStatus index_appended(uint32_t first);
  // Fills rec (this table's layout, blank) from the current record of src: fields by the map
  // (map[i]: src's field for field i, -1 none), memos written into this table's memo file, the
  // deleted mark carried.
  TableStatus fill_from(WorkArea& src, const std::vector<int>& map, uint8_t* rec);
  void attach(std::unique_ptr<DbfFile> file, std::string alias);

  Workspace* ws_;
  int number_;
  std::string alias_;
  std::unique_ptr<DbfFile> file_;
  std::vector<FieldSpec> fields_;
  std::vector<uint32_t> offsets_;  // offset of each field in the record
  std::vector<uint8_t> buf_;     // the current record once it has been changed
  std::vector<uint8_t> blank_;   // the phantom record
  // A shared open's current record as read when the area came to it: its fields decode from this
  // one copy, never from the live file, which another copy may be writing meanwhile.
  std::vector<uint8_t> seen_;
  uint32_t seen_at_ = 0;  // the record seen_ holds; 0: none
  bool dirty_ = false;           // buf_ holds the current record, not yet written
  uint32_t unlisted_ = 0;        // the record just appended, not yet in the orders (0: none)
  // Appended records whose entries go into the orders later: in an exclusive open, those kept
  // back with the table's appends (DbfFile::write_tail), listed once they are written, before the
  // orders are read, at commit and close; in a shared one, those of a run of appends made back to
  // back (append_blank), still locked, listed together at the next call that is not such an append.
  std::vector<uint32_t> waiting_;
  bool batch_next_ = false;  // append_blank's flush: a shared append's record joins waiting_
  std::chrono::steady_clock::time_point appended_at_{};  // when the last append_blank was made
  bool bulk_ = false;            // a run of bulk changes: the orders are not kept
  bool run_told_ = false;        // tell_unfinished_run told the user
  std::unique_ptr<RunKeys> run_keys_;  // the keys the run takes as it writes (see order.h)
  std::unique_ptr<RunMark> mark_;      // a bulk run's mark of the index files it is to make exact
  uint32_t recno_ = 0;
  bool eof_ = true, bof_ = false, found_ = false;
  uint32_t skipped_off_ = 0;  // at the end of file: the record a forward skip left (0: none)
  RecordExpr filter_;
  std::vector<Relation> relations_;
  std::vector<std::unique_ptr<Order>> orders_;
  int order_ = 0;
  std::string write_error_;      // a record write that failed while moving, told by commit
};

class Workspace : public FieldHost {
 public:
  static constexpr int kAreas = 250;

  Workspace();
  ~Workspace() override;  // closes every area
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // ---- Areas.
  int selected() const { return selected_; }
  WorkArea& current() { return area(selected_); }
  WorkArea& area(int n);            // REQUIRES: 1 <= n <= kAreas
  bool select(int n);               // false (nothing changes) outside 1..kAreas
  int find_alias(std::string_view alias) const;  // area number, 0 when no area has it
  int free_area() const;            // the highest unused area, 0 when all are used

  // ---- Opening and closing, in the selected area. The open first closes the area's table. A
  // failed open leaves the area empty; when another open holds the file (shared against exclusive
  // use) the network-error flag is raised. The alias defaults to the file name without directory
  // and extension; it must begin with a letter or "_", hold only letters, digits and "_", and not
  // be another area's. A name without extension gets ".DBF"; a name not found with its exact
  // letter case is looked up without regard to case.
  TableStatus open(std::string_view path, Share share = Share::Exclusive,
                   std::string_view alias = {}, bool read_only = false);
  // Closing drops the area's orders, filter and relations and every relation leading into it.
  void close();
  void close(int area);
  void close_all();
  TableStatus commit_all();
  // The file of a used area other than `except` (its table, memo file or an open index file) that
  // is the same file as path by device and inode, named as the area opened it; "" when none.
  std::string open_file_like(std::string_view path, int except = 0);

  // The network-error flag: raised by an open refused because of another open, and by an append
  // whose lock was refused; lowered by the next open or append.
  bool net_error() const { return net_error_; }
  void set_net_error(bool on) { net_error_ = on; }

  // ---- Creating tables (not opened). An existing file of that name is replaced. The memo file
  // (FPT, 64-byte blocks) is created with the table when it has memo fields.
  static TableStatus create_table(std::string_view path, std::span<const FieldSpec> fields);
  // A table from a structure table file (records in order; deleted ones too).
  static TableStatus create_from_structure(std::string_view path, std::string_view structure_path);
  // The fields a structure table file describes.
  static TableStatus read_structure(std::string_view structure_path, std::vector<FieldSpec>& out);
  // An empty structure table.
  static TableStatus create_structure_table(std::string_view path);
  // Whether a field list may make a table; the message names the first bad field.
  static TableStatus check_fields(std::span<const FieldSpec> fields);
  static bool valid_alias(std::string_view alias);
  static std::string alias_from_path(std::string_view path);

  // ---- Notices (see the top of this file). post_notice keeps a text until it is taken; a text
  // equal to one still pending is not kept twice. take_notice gives the oldest pending text and
  // forgets it ("" when none is pending).
  void post_notice(std::string text);
  bool has_notice() const { return !notices_.empty(); }
  std::string take_notice();

  // ---- Index driver. A workspace starts with the compound index (CDX) driver of its own; another
  // may be set in its place (not owned); nullptr: index files cannot be opened.
  void set_index_driver(IndexDriver* d) { index_driver_ = d; }
  IndexDriver* index_driver() const { return index_driver_; }

  // ---- The evaluator's view of the tables.
  int selected_area() const override { return selected_; }
  uint64_t layout_generation() const override { return generation_; }
  std::optional<FieldRef> find_field(std::string_view alias, std::string_view name) override;
  void get_field(FieldRef f, Value& out) override;
  void put_field(FieldRef f, const Value& v) override;
  Value table_function(std::string_view name, std::span<const Value> args) override;
  // Makes this workspace the evaluator's field host (set_field_host(this)); a workspace that is
  // the field host when it is destroyed leaves none.
  void install();

  // Selects an area for the life of the object (an evaluation in it), then the one selected
  // before. REQUIRES: 1 <= n <= kAreas.
  class Selected {
   public:
    Selected(Workspace& ws, int n) : ws_(ws), old_(ws.selected_) { ws.selected_ = n; }
    ~Selected() { ws_.selected_ = old_; }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

   private:
    Workspace& ws_;
    int old_;
  };

 private:
  friend class WorkArea;
  void bump() { ++generation_; }
  int area_arg(std::span<const Value> args, size_t i) const;
  // The index files a bulk run of table left unfinished, made again from the records in a
  // workspace of their own (when the table can be had exclusive; else left for a later open).
  // False when it could not be done now (another open holds the table).
  bool finish_bulk_run(const std::string& table, const std::vector<std::string>& files);
  // What the user is told of a table whose index files a stopped bulk run left out of date.
  static std::string unfinished_run_notice(const std::string& table);

  std::vector<std::unique_ptr<WorkArea>> areas_;
  int selected_ = 1;
  bool net_error_ = false;
  bool finishing_run_ = false;  // this workspace finishes a bulk run: its opens leave marks alone
  uint64_t generation_ = 1;
  std::vector<std::string> notices_;
  std::unique_ptr<IndexDriver> cdx_driver_;
  IndexDriver* index_driver_ = nullptr;
};

// ---- Whole-table rewrites. A RewriteSet replaces files that belong to one table (the table, its
// memo file, its index files) so that after a kill or a crash at any moment they are all old or all
// new. Pack, zap, copy onto an existing table, creating a table or an index go through one; so
// must any other code that replaces a table's files:
//  1. stage(target) names a temporary beside target (".<table file>.dvtmp<pid>-XXXXXX"); the
//     caller writes the new file there, by any means, and closes it or keeps it open.
//  2. commit() syncs every staged file, writes the intent file ".<table file>.dvintent" (the
//     renames and removals, written aside, synced and renamed into place: the moment the rewrite
//     counts as done), renames every staged file over its target, removes the files to go,
//     syncs the directories and removes the intent file. The writer holds a lock on the intent
//     file from before it is in place until it is removed. Files open under the old names go on
//     reading the old files: close them before and open them anew after.
//  3. Recovery runs at every open of a table, for the whole directory of the table
//     (Workspace::open), and at start-up for the current directory (recover_directory): an
//     intent file that no writer holds locked is carried out (a temporary already gone was
//     renamed) and removed, unless later work overtook it: a target not yet replaced that is no
//     longer the file it was when the intent was put in place, or one already replaced that is
//     no longer the new file put there (the intent keeps what each was). It is then dropped with
//     its temporaries: it never applies to newer files. Then temporaries
//     whose writer no longer runs (see atomic_file.h) and work files that no open holds are
//     removed. Paths in an intent file are file names in its own directory (absolute paths for
//     files elsewhere), so it is carried out the same from any current directory.
// A set destroyed without a successful commit removes its staged files and changes nothing else.
class RewriteSet {
 public:
  explicit RewriteSet(std::string table_path);
  ~RewriteSet();
  RewriteSet(const RewriteSet&) = delete;
  RewriteSet& operator=(const RewriteSet&) = delete;

  // The path at which to write the new file that is to take target's name (no file has it yet).
  std::string stage(const std::string& target);
  // A staged name that is not to be used after all: forgotten, and its file removed when any.
  void unstage(const std::string& temp);
  // target is removed by the commit (a file the new set no longer has).
  void remove_at_commit(const std::string& target);
  // Failure before the intent file is in place changes nothing; after it, the next open of the
  // table completes what is left.
  TableStatus commit();
  bool committed() const { return committed_; }

 private:
  std::string table_;
  std::vector<std::pair<std::string, std::string>> renames_;  // temporary, target
  std::vector<std::string> removals_;
  bool committed_ = false;
};

// Completes what a killed writer left in the directory of table_path (3. above). Failure when the
// table's own intent file cannot be carried out. An intent file that marks a bulk run of the
// table (RunMark) stays; its index files go into stale_indexes for the caller to make again.
TableStatus recover_rewrite(const std::string& table_path,
                            std::vector<std::string>* stale_indexes = nullptr);
// The same for every table of a directory ("" or "." the current one), at start-up.
void recover_directory(const std::string& dir);
// A work file of this name (any letter case), which the program holds open exclusive as a table
// while it uses it, is a leftover of a program that stopped when no open holds it: recovery
// removes it.
void register_work_file(const std::string& name);

// The workspace the program works in.
Workspace& tables();

// The first of files that repeats an earlier one: the same name without regard to letter case
// (the program finds its files so) or the same file on disk; "" when all are distinct.
std::string repeated_file(const std::vector<std::string>& files);

// ---- Stopping long runs. Locate, seek, moves over records a filter hides, the scope walks of
// copy, append and replace, pack and index builds stop at a record boundary when asked. They ask
// the stop check set here (the program's: Esc typed, a hang-up or termination noted) every 1,024
// records; once it said yes, every step of that run stops. A stopped run leaves its files
// consistent: a locate or seek finds nothing (end of file); copy writes nothing; append and
// replace keep the records done (TableStatus::stopped, the message says how many); pack and index
// builds leave the files as they were. Work that brings the indexes to match the table after a
// run is never stopped.
void set_stop_check(std::function<bool()> check);
// Whether the last run (or the one going on) was stopped; the next run forgets it.
bool run_stopped();

// Fixes the date written into table headers (year, month, day); year 0 returns to today's date.
void set_update_date(int year, int month, int day);

}  // namespace dv
