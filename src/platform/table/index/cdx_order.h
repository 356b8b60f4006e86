// One tag of an open compound index file as an order of a work area: walks in key order from the
// record the area stands on, seeks, and the upkeep of the tag as the area's records are appended
// and written (see Order in order.h for the calls and the order a kill leaves harmless).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expr.h"
#include "platform/table/cdx/cdx.h"
#include "platform/table/index/order.h"

namespace dv {

using cdx::KeyType;

// One tag of an open index file.
class CdxOrder : public Order {
 public:
  // tell_run: tells the area's user (once) that a stopped bulk run left the file out of date.
  CdxOrder(WorkArea& area, std::shared_ptr<cdx::Index> ix, const cdx::TagInfo& info, KeyType type,
           Expr key, std::optional<Expr> cond, std::string file, bool structural,
           std::function<void()> tell_run)
      : area_(area),
        ix_(std::move(ix)),
        info_(info),
        type_(type),
        key_(std::move(key)),
        cond_(std::move(cond)),
        file_(std::move(file)),
        structural_(structural),
        tell_run_(std::move(tell_run)) {
    info_.type = type;
  }

  const std::string& name() const override { return info_.name; }
  const std::string& key_text() const override { return info_.key_expr; }
  const std::string& for_text() const override { return info_.for_expr; }
  const std::string& file() const override { return file_; }
  bool structural() const override { return structural_; }
  bool faulty() const override { return reported_ || stale_; }

  uint32_t first() override;
  uint32_t last() override;
  uint32_t next(uint32_t recno) override { return step(recno, true); }
  uint32_t prev(uint32_t recno) override { return step(recno, false); }

  uint32_t seek(const Value& key) override;
  bool key_matches(const Value& key) override;

  // Key updates of a file out of date are left out: the file is made again from the records.
  TableStatus appended(uint32_t recno) override;
  bool begin_updates() override { return bool(ix_->begin_update()); }
  void end_updates() override { ix_->end_update(); }

  void changing(uint32_t recno) override;
  TableStatus before_write(uint32_t recno) override;
  bool entry_follows() const override { return pending_; }

  TableStatus after_write(uint32_t recno, bool written) override;
  TableStatus sync() override;

  // What the tag is made of, for writing it anew.
  cdx::TagSpec spec() const;
  // With the area on a record: whether the tag holds it, and its key bytes (valid until the next
  // call). Throws EvalError as current_key does.
  const std::string* entry_key();
  TableStatus rebuild() override;

  // The tag made again in its file from keys (every entry it is to hold), in place: other opens
  // of the file follow it by the change counter.
  TableStatus rebuild_from(cdx::KeySorter& keys);
  cdx::Index& index() { return *ix_; }
  const std::shared_ptr<cdx::Index>& shared_index() const { return ix_; }

 private:
  // A unique tag lists the lowest record of each key among the records its FOR takes. When
  // record `gone` no longer holds `key` there, the lowest other record that does takes its place:
  // the records are read in record order up to the first one found.
  // Runs inside an update of the file: an evaluation error comes back as a failure.
  cdx::Status take_over(int t, const std::string& key, uint32_t gone);

  // before_write when the record's entry changes: opens an update of the file that after_write
  // closes, and removes the entry changing() noted (a unique key another record also holds
  // passes to it). The new entry (in, key) waits for after_write. failed: a fault already met.
  TableStatus unlist(uint32_t recno, bool in, std::string key, TableStatus failed);

  // The tag's number now (rebuilding a tag of the file renumbers the tags behind it); -1 when the
  // tag is gone.
  int tag();
  cdx::Cursor* cursor();
  TableStatus update(const cdx::Status& s);
  // A key update: refused because the file is out of date, it is left out (and the user told).
  TableStatus upkeep(const cdx::Status& s);

  // Whether a bulk run that stopped left the index file out of date (cdx::Index::out_of_date):
  // the order then neither walks nor writes it, and the area's user is told once.
  bool out_of_date();
  bool included();

  // The key bytes of the current record. Throws EvalError when the key cannot be evaluated or its
  // type changed.
  const std::string& current_key();

  // The key bytes of a value (character keys cut or padded to the key length; a seek value only
  // cut); nullopt when its type is not the key's.
  std::optional<std::string> key_bytes(const Value& v, bool for_seek) const;
  std::optional<std::string> seek_value(const Value& v) const { return key_bytes(v, true); }

  // The neighbour in walk order of the record the area stands on.
  uint32_t step(uint32_t recno, bool forward);

  // Stands the cursor where the entry (key, recno) would be in walk order: on the first entry
  // that comes after it, or past the end.
  void position_at(cdx::Cursor& c, const std::string& key, uint32_t recno);

  // Whether the entry (key, recno) comes after (from_key, from_rec) in walk order.
  bool after(std::string_view key, uint32_t recno, std::string_view from_key, uint32_t from_rec,
             bool forward) const {
    int cmp = key.compare(from_key);
    if (cmp == 0) cmp = recno < from_rec ? -1 : recno > from_rec ? 1 : 0;
    if (info_.descending) cmp = -cmp;
    return forward ? cmp > 0 : cmp < 0;
  }

  // The record the cursor stands on after a move that gave ok, passing over entries whose record
  // number lies outside the table; 0 at the end of the walk or on damage (reported once). from:
  // the entry the walk goes on from (with from_rec); an entry that does not come after it means
  // a tree that sends the walk back, and ends the walk as a mismatch.
  uint32_t answer(cdx::Cursor& c, bool ok, bool forward, const std::string* from = nullptr,
                  uint32_t from_rec = 0) {
    for (; ok; ok = forward ? c.next() : c.prev()) {
      if (from && !after(c.key(), c.recno(), *from, from_rec, forward)) {
        mismatch();
        break;
      }
      uint32_t r = c.recno();
      if (r >= 1 && (r <= known_count_ || r <= (known_count_ = area_.record_count()))) {
        said_rec_ = r;
        said_key_.assign(c.key());
        said_at_ = ix_->change_counter();
        return r;
      }
      mismatch();
    }
    said_rec_ = 0;
    if (!c.error().empty()) report(c.error());
    return 0;
  }

  // A cursor that met a damaged page (a lookup that failed for it) says so: that is the cause.
  void mismatch();
  void report(const std::string& text);
  WorkArea& area_;
  std::shared_ptr<cdx::Index> ix_;
  cdx::TagInfo info_;
  KeyType type_;
  Expr key_;
  std::optional<Expr> cond_;
  std::string file_;
  bool structural_;
  std::function<void()> tell_run_;
  bool stale_ = false;  // the file is out of date (out_of_date)
  int tag_ = -1;
  std::unique_ptr<cdx::Cursor> cursor_;
  Value scratch_;
  std::string buf_;
  // The entry the order gave last (record 0: none); the walk goes on from it.
  uint32_t said_rec_ = 0;
  std::string said_key_;
  uint32_t said_at_ = 0;  // the file's change counter when the order gave it
  uint32_t known_count_ = 0;  // records the table was last seen to hold
  bool reported_ = false;     // a fault of this order was posted as a notice
  // What changing() saw of the record about to change, and after a write what the index holds.
  uint32_t old_recno_ = 0;
  bool old_in_ = false;
  std::string old_key_;
  // Between before_write and after_write: whether the record's entry is being replaced, whether
  // the file's update is open, and the entry to add.
  bool pending_ = false;
  bool updating_ = false;
  bool new_in_ = false;
  std::string new_key_;
};

}  // namespace dv
