// Orders: how a work area walks its records in key order and keeps its indexes current. An order
// is one tag of a compound index file; the index engine implements Order, and an IndexDriver opens
// and creates index files for a work area. The work area knows nothing of pages or keys; it only
// asks an order for record numbers and tells it what happened to a record.
//
// Every call is made with the order's work area selected. Calls that concern a record are made
// with the area positioned on that record, its fields reading the record's present contents (the
// record buffer when it has been changed), so that the order can evaluate its key and FOR
// expressions itself. The work area keeps no position of its own inside an order: after any move
// it asks next/prev from the record it stands on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/table.h"

namespace dv {

class Order {
 public:
  virtual ~Order() = default;

  virtual const std::string& name() const = 0;      // tag name, upper case
  virtual const std::string& key_text() const = 0;  // key expression
  virtual const std::string& for_text() const = 0;  // FOR expression, "" when none
  virtual const std::string& file() const = 0;      // path of the index file holding the tag
  virtual bool structural() const = 0;              // in the index that opens with the table

  // Record numbers in key order (records whose FOR is false are not in the order); 0 when there is
  // none. next and prev are asked with the area positioned on record recno; when that record is
  // not in the order (its FOR is false) they answer the neighbour of the place its key would have.
  virtual uint32_t first() = 0;
  virtual uint32_t last() = 0;
  virtual uint32_t next(uint32_t recno) = 0;
  virtual uint32_t prev(uint32_t recno) = 0;
  // Whether the order met damage or a mismatch with its table (told once as a notice): its walks
  // may end early, even before its first record.
  virtual bool faulty() const { return false; }
  // The first record in key order whose key equals key (for a character key: begins with key's
  // text); 0 when there is none.
  virtual uint32_t seek(const Value& key) = 0;
  // Whether the key of the current record matches key as seek compares it.
  virtual bool key_matches(const Value& key) = 0;

  // Upkeep. The entries of a record follow its writes in an order that a kill at any moment
  // leaves harmless: at worst the index does not list the record yet (the walk copes with that),
  // never does it list the record under a key or FOR result the record does not hold.
  // appended: record recno was appended and written with the contents it holds, with the header
  // count (area on it); the order adds its entry (the record had none).
  // changing: record recno is about to change for the first time since it was read (its old
  // contents still readable); the order notes the entry it holds of it.
  // before_write: the record's changed contents (readable) are about to be written; the order
  // removes the entry noted by changing when the record's key or FOR result is no longer the same.
  // after_write: the write is over (written: it succeeded); the order adds the entry of the new
  // contents in place of the one before_write removed (none when the write failed).
  // Both come in pairs, once per write, also when before_write failed.
  // sync: the index file is synced to disk (the orders of one file may each be asked).
  // rebuilt: the table was packed or zapped; the order is built again from the records.
  virtual TableStatus appended(uint32_t recno) = 0;
  virtual void changing(uint32_t recno) = 0;
  virtual TableStatus before_write(uint32_t recno) = 0;
  virtual TableStatus after_write(uint32_t recno, bool written) = 0;
  // Between before_write and after_write: whether after_write will add an entry in place of one
  // removed, so that the record's bytes must be in the file first (they cannot wait in a buffer).
  virtual bool entry_follows() const { return true; }
  // Brackets several appended() calls into one update of the order's index file, taking its
  // update lock once for them (several orders of one file nest). begin_updates false: not
  // bracketed, each call takes the lock itself; end_updates only after a true begin_updates.
  virtual bool begin_updates() { return true; }
  virtual void end_updates() {}
  virtual TableStatus sync() { return {}; }
  virtual TableStatus rebuild() = 0;
};

// Lets an order read another record of its area without moving the area: while a RecordPeek
// lives, the area's fields (and RECNO(), DELETED()) read record n as it is stored, or the blank
// record of the end of file when n is 0. The area's own record, also one changed and not yet
// written, its flags and its relations are left as they are and come back when the peek ends.
// REQUIRES: n <= the area's record count; nothing moves or writes the area while the peek lives.
class RecordPeek {
 public:
  RecordPeek(WorkArea& area, uint32_t n);
  ~RecordPeek();
  RecordPeek(const RecordPeek&) = delete;
  RecordPeek& operator=(const RecordPeek&) = delete;

 private:
  WorkArea& area_;
  uint32_t recno_;
  bool eof_, dirty_;
};

// What an index driver reaches of a work area beyond its public face: the list of its orders, which
// the driver edits when it replaces or drops the orders of an index file, and the table's records
// as stored, from which a rebuild takes keys without the evaluator. The driver holds one for as
// long as a call on the area lasts; the area's own state stays its own.
class AreaOrders {
 public:
  explicit AreaOrders(WorkArea& area) : area_(area) {}

  const std::vector<std::unique_ptr<Order>>& orders() const;
  // Lets edit replace an order in its place or drop it (reset the slot); the dropped ones leave
  // the list. The controlling order stays the controlling one when its place holds an order
  // afterwards (the same one or its replacement), else record order is selected.
  void edit(const std::function<void(std::unique_ptr<Order>& slot)>& edit);

  DbfFile& file() const;                   // the table. REQUIRES: area.used()
  uint32_t field_offset(int i) const;      // where field i begins in a record
  const uint8_t* current_record() const;   // the bytes of the current record (see RecordPeek)
  // Tells the user, once for as long as the area has the table open, that a stopped bulk run left
  // index files of its orders out of date.
  void tell_unfinished_run() const;

 private:
  WorkArea& area_;
};

// Opens and creates index files for work areas. The workspace calls it (Workspace::set_index_driver).
// The keys of a bulk run (WorkArea::begin_bulk), taken as the run writes its records: written()
// is called after each record write of the run, the area on that record, rec its bytes as
// written. A driver that gets them back at the run's end (stage_rewrite) and finds them taken for
// every record, in record order, uses them instead of reading the whole table again.
class RunKeys {
 public:
  virtual ~RunKeys() = default;
  virtual void written(uint32_t recno, const uint8_t* rec) = 0;
};

class IndexDriver {
 public:
  virtual ~IndexDriver() = default;
  // After a table opened whose header says a structural index exists (byte 28 bit 0): its orders.
  virtual TableStatus open_structural(WorkArea& area, std::vector<std::unique_ptr<Order>>& out) = 0;
  // An index file by name: its orders, in tag order.
  virtual TableStatus open_file(WorkArea& area, const std::string& path,
                                std::vector<std::unique_ptr<Order>>& out) = 0;
  // A new index file with one tag on key_text, built from the table; its orders.
  virtual TableStatus create(WorkArea& area, const std::string& path, std::string_view key_text,
                             std::vector<std::unique_ptr<Order>>& out) = 0;
  // The tags written in an index file (see WorkArea::index_file_tags).
  virtual TableStatus read_tags(const std::string& path, std::vector<IndexTag>& out) {
    (void)out;
    return TableStatus::failure(path + ": index tags cannot be read");
  }
  // A new index file with these tags (see WorkArea::create_index_tags).
  virtual TableStatus create_tags(WorkArea& area, const std::string& path,
                                  std::span<const IndexTag> tags, std::vector<std::string>& dropped) {
    (void)area, (void)tags, (void)dropped;
    return TableStatus::failure(path + ": index files cannot be made");
  }
  // An index file for a table being written anew (a restructure), staged in set: the tags whose
  // key and FOR texts fit area's fields, each built from the records that load makes area's
  // current record in turn (load(0) the blank record, then 1 to count; false: they cannot be
  // read, a failure). Tags left out go into dropped; made tells whether any tag was made (with none
  // the file is removed at the commit). faulted: a tag's evaluation failed on a record (a field
  // that area cannot give, such as a memo); then nothing is staged for the file, to be made from
  // the new table once it is in place.
  virtual TableStatus stage_tags(WorkArea& area, const std::string& path,
                                 std::span<const IndexTag> tags, uint32_t count,
                                 const std::function<bool(uint32_t)>& load, RewriteSet& set,
                                 std::vector<std::string>& dropped, bool& made, bool& faulted) {
    (void)area, (void)tags, (void)count, (void)load, (void)set, (void)dropped;
    made = faulted = false;
    return TableStatus::failure(path + ": index files cannot be made");
  }

  // For a bulk run of area: the object that takes its keys as it writes (nullptr: none).
  virtual std::unique_ptr<RunKeys> run_keys(WorkArea& /*area*/) { return nullptr; }

  // A whole-table rewrite (pack, zap). stage_rewrite writes, into files staged in set, new index
  // files for the orders of area that this driver made, holding the keys of the records keep (old
  // record numbers, ascending; the i-th becomes record i + 1); it may move the area onto each of
  // those records in turn. run: the keys a bulk run took (see RunKeys), or nullptr. staged receives
  // the orders it took care of; the area rebuilds the others (Order::rebuild) after the commit.
  // reopen: after the set's commit, the staged orders are replaced in the area by orders on the
  // new files (same places, same controlling order).
  virtual TableStatus stage_rewrite(WorkArea& /*area*/, RewriteSet& /*set*/,
                                    const std::vector<uint32_t>& /*keep*/,
                                    std::vector<Order*>& /*staged*/, RunKeys* /*run*/ = nullptr) {
    return {};
  }
  virtual TableStatus reopen(WorkArea& /*area*/, const std::vector<Order*>& /*staged*/) { return {}; }
  // A bulk run of a shared open (its index files open in other programs, never replaced): the
  // orders of area this driver made are made again from every record in their own files, in
  // place; run as for stage_rewrite. done receives the orders it took care of; the area rebuilds
  // the others (Order::rebuild).
  virtual TableStatus rebuild_in_place(WorkArea& /*area*/, RunKeys* /*run*/,
                                       std::vector<Order*>& /*done*/) {
    return {};
  }
  // A bulk run of a shared open is about to change its first record (its mark is in place):
  // begin_run stamps the index files of area's orders, so that every other open of them learns
  // of the run at its next use of them and, should the run stop before they are made again, that
  // they are out of date (their orders then neither walk nor write them, and tell the user).
  // Files out of date already stay as they are. end_run: the run is over; made, its index files
  // were made again and the stamps go, else they stay.
  virtual TableStatus begin_run(WorkArea& /*area*/) { return {}; }
  virtual void end_run(WorkArea& /*area*/, bool /*made*/) {}
};

}  // namespace dv
