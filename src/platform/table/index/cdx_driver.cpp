// The compound index driver: orders over the CDX engine, opening and creating index files for
// work areas, and keeping every open order current as records are appended and changed.
#include "platform/table/index/cdx_driver.h"
#include "platform/table/disk/dbf_file.h"
#include "platform/table/disk/field_codec.h"
#include "platform/table/stop.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <functional>
#include <optional>

#include "platform/expr.h"
#include "platform/files.h"
#include "platform/table/rewrite/atomic_file.h"
#include "platform/table/cdx/cdx.h"
#include "platform/table/disk/dbf_file.h"

namespace dv {

namespace {

using cdx::KeyType;

// Index builds keep the keys they collect within this much memory, whatever the table (the sorters
// of one pass over the records share it); beyond it sorted runs go to scratch files beside the
// index file and are merged.
constexpr size_t kKeyBudget = size_t(256) << 20;

// Scratch files beside the index file at path, named as its temporaries, their names removed as
// soon as they are open: a kill in that instant leaves a leftover the next open there removes.
cdx::ScratchFile scratch_beside(const std::string& path) {
  return [path] {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string t = temp_name_for(path, {});
      const int fd = ::open(t.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::unlink(t.c_str());
        return fd;
      }
      if (errno != EEXIST) return -1;
    }
    return -1;
  };
}

// ".cdx" in the letter case of the table's extension (lower case when it has any lower case
// letter, as files written by tools that use lower case extensions have).
std::string index_ext_for(const std::string& table_path) {
  std::string ext = split_name(table_path).ext;
  bool lower = std::any_of(ext.begin(), ext.end(), [](char c) { return std::islower(uint8_t(c)); });
  return lower ? ".cdx" : ".CDX";
}

std::string with_default_ext(const std::string& path, const std::string& table_path) {
  std::string name = native_path(path);
  if (split_name(name).ext.empty()) name += index_ext_for(table_path);
  return name;
}

cdx::Access access_for(const WorkArea& area) {
  if (area.read_only()) return cdx::Access::ReadOnly;
  return area.shared() ? cdx::Access::Shared : cdx::Access::Exclusive;
}

std::optional<KeyType> key_type_of(const Value& v) {
  if (v.is_text()) return KeyType::Character;
  if (v.is_num()) return KeyType::Numeric;
  if (v.is_date()) return KeyType::Date;
  if (v.is_logic()) return KeyType::Logical;
  return std::nullopt;
}

// The area's records read in bulk for the length of a build (DbfFile::begin_bulk_read).
class BulkRead {
 public:
  explicit BulkRead(DbfFile* f) : f_(f) {
    if (f_) f_->begin_bulk_read();
  }
  BulkRead(const BulkRead&) = delete;
  BulkRead& operator=(const BulkRead&) = delete;
  ~BulkRead() {
    if (f_) f_->end_bulk_read();
  }

 private:
  DbfFile* f_;
};

// Puts the key bytes of a value for a tag (spec.key_len of them) at out, a text cut or padded
// with blanks; no allocation, as it runs once per record of a build. REQUIRES: the value has the
// tag's type.
void put_key(const cdx::TagSpec& spec, const Value& v, uint8_t* out) {
  switch (spec.type) {
    case KeyType::Character: {
      const std::string& t = v.str();
      const size_t n = std::min(t.size(), size_t(spec.key_len));
      std::memcpy(out, t.data(), n);
      std::memset(out + n, ' ', size_t(spec.key_len) - n);
      return;
    }
    case KeyType::Numeric: cdx::put_key_number(v.num(), out); return;
    case KeyType::Date: cdx::put_key_number(double(v.day()), out); return;
    case KeyType::Logical: out[0] = uint8_t(v.logic_value() ? 'T' : 'F'); return;
  }
}

// A tag whose key is one field of the area's table, named alone, with no FOR condition: its keys
// are made straight from the record's bytes, as the evaluator would read the field and put_key
// then write its value, without either (a rebuild makes a million of them).
class FieldKey {
 public:
  // stored: the area's records as stored (where each field begins).
  static std::optional<FieldKey> of(const WorkArea& area, const AreaOrders& stored,
                                    const cdx::TagSpec& spec) {
    if (!spec.for_expr.empty()) return std::nullopt;
    const std::string_view text = trimmed(spec.key_expr);
    if (text.empty() || !(std::isalpha(uint8_t(text[0])) || text[0] == '_')) return std::nullopt;
    for (char c : text)
      if (!std::isalnum(uint8_t(c)) && c != '_') return std::nullopt;
    const int i = area.field_index(text);
    if (i < 0) return std::nullopt;
    const FieldSpec& f = area.field(i);
    const bool fits = (f.type == 'C' && spec.type == KeyType::Character) ||
                      ((f.type == 'N' || f.type == 'F') && spec.type == KeyType::Numeric) ||
                      (f.type == 'D' && spec.type == KeyType::Date) ||
                      (f.type == 'L' && spec.type == KeyType::Logical);
    if (!fits) return std::nullopt;
    return FieldKey(stored.field_offset(i), size_t(f.width), spec);
  }

  // The key of the record rec (the table's record layout) at out.
  void put(const uint8_t* rec, uint8_t* out) const {
    const uint8_t* p = rec + offset_;
    const std::string_view text(reinterpret_cast<const char*>(p), width_);
    switch (type_) {
      case KeyType::Character: {
        const size_t n = std::min(width_, key_len_);
        std::memcpy(out, p, n);
        std::memset(out + n, ' ', key_len_ - n);
        return;
      }
      case KeyType::Numeric: cdx::put_key_number(codec::parse_number(text), out); return;
      case KeyType::Date: cdx::put_key_number(double(codec::day_from_stored(text)), out); return;
      case KeyType::Logical: out[0] = uint8_t(codec::logical_true(p[0]) ? 'T' : 'F'); return;
    }
  }

 private:
  FieldKey(uint32_t offset, size_t width, const cdx::TagSpec& spec)
      : offset_(offset), width_(width), key_len_(size_t(spec.key_len)), type_(spec.type) {}
  static std::string_view trimmed(std::string_view t) {
    while (!t.empty() && std::isspace(uint8_t(t.front()))) t.remove_prefix(1);
    while (!t.empty() && std::isspace(uint8_t(t.back()))) t.remove_suffix(1);
    return t;
  }
  uint32_t offset_;
  size_t width_, key_len_;
  KeyType type_;
};

// The key length a key expression gives on the area's table: 8 for numbers and dates, 1 for
// logicals, the width of the text (at most 240) for character keys. A text whose width changes
// from record to record (TRIM and the like) fits any length: nullopt. The width is taken on the
// blank record and on the first records.
std::optional<int> fixed_key_width(WorkArea& area, Expr& key, KeyType type) {
  if (type == KeyType::Numeric || type == KeyType::Date) return 8;
  if (type == KeyType::Logical) return 1;
  std::optional<size_t> width;
  uint32_t sample = std::min<uint32_t>(area.record_count(), 16);
  for (uint32_t n = 0; n <= sample; ++n) {
    Value v;
    try {
      RecordPeek peek(area, n);
      key.eval(v);
    } catch (const EvalError&) {
      return std::nullopt;
    }
    if (!v.is_text() || (width && *width != v.str().size())) return std::nullopt;
    width = v.str().size();
  }
  if (!width || *width == 0) return std::nullopt;
  return int(std::min<size_t>(*width, size_t(cdx::kMaxKeyLen)));
}

TableStatus from(const cdx::Status& s) {
  return s ? TableStatus::success() : TableStatus::failure(s.message);
}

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

  uint32_t first() override {
    if (out_of_date()) return 0;
    cdx::Cursor* c = cursor();
    return c ? answer(*c, c->first(), true) : 0;
  }
  uint32_t last() override {
    if (out_of_date()) return 0;
    cdx::Cursor* c = cursor();
    return c ? answer(*c, c->last(), false) : 0;
  }
  uint32_t next(uint32_t recno) override { return step(recno, true); }
  uint32_t prev(uint32_t recno) override { return step(recno, false); }

  uint32_t seek(const Value& key) override {
    if (out_of_date()) return 0;
    cdx::Cursor* c = cursor();
    std::optional<std::string> v = seek_value(key);
    if (!c || !v) return 0;
    cdx::Cursor::Seek s = c->seek(*v);
    if (!s.found) {
      said_rec_ = 0;
      if (!c->error().empty()) report(c->error());
      return 0;
    }
    return answer(*c, true, true);
  }

  bool key_matches(const Value& key) override {
    std::optional<std::string> v = seek_value(key);
    if (!v || out_of_date()) return false;
    const std::string& k = current_key();
    if (area_.recno() == said_rec_ && k != said_key_ && ix_->change_counter() == said_at_ && included())
      mismatch();
    return type_ == KeyType::Character ? std::string_view(k).starts_with(*v) : k == *v;
  }

  // Key updates of a file out of date are left out: the file is made again from the records.
  TableStatus appended(uint32_t recno) override {
    old_recno_ = recno;
    old_in_ = !out_of_date() && included();
    if (!old_in_) return {};
    old_key_ = current_key();
    fault_point("index insert");
    return upkeep(ix_->insert(tag(), old_key_, recno));
  }

  bool begin_updates() override { return bool(ix_->begin_update()); }
  void end_updates() override { ix_->end_update(); }

  void changing(uint32_t recno) override {
    if (out_of_date()) {
      old_recno_ = 0;
      return;
    }
    old_recno_ = recno;
    old_in_ = included();
    old_key_ = old_in_ ? current_key() : std::string();
  }

  TableStatus before_write(uint32_t recno) override {
    pending_ = false;
    if (out_of_date()) return {};
    bool in = false;
    std::string k;
    TableStatus failed;
    try {
      in = included();
      if (in) k = current_key();
    } catch (const EvalError& e) {
      // No entry can be made of the new contents: the old one goes, the record stays unlisted.
      in = false;
      k.clear();
      failed = TableStatus::failure(file_ + ": tag " + info_.name + ": record " +
                                    std::to_string(recno) + ": " + e.what());
    }
    if (old_recno_ == recno && in == old_in_ && k == old_key_) return failed;
    return unlist(recno, in, std::move(k), std::move(failed));
  }

  bool entry_follows() const override { return pending_; }

  TableStatus after_write(uint32_t recno, bool written) override {
    if (!pending_) return {};
    pending_ = false;
    cdx::Status s;
    if (written && new_in_) {
      fault_point("index insert");
      s = ix_->insert(tag_, new_key_, recno);
    }
    if (updating_) {
      updating_ = false;
      cdx::Status e = ix_->end_update();
      if (s) s = e;
    }
    // What the index now holds of the record (nothing, when the write failed).
    old_recno_ = recno;
    old_in_ = written && new_in_ && s;
    old_key_ = old_in_ ? std::move(new_key_) : std::string();
    // A walk that stood on the record's entry goes on from its new place.
    if (recno == said_rec_) {
      said_key_ = old_key_;
      said_at_ = ix_->change_counter();
      if (!old_in_) said_rec_ = 0;
    }
    return upkeep(s);
  }

  TableStatus sync() override {
    fault_point("sync");
    return update(ix_->sync());
  }

  // What the tag is made of, for writing it anew.
  cdx::TagSpec spec() const {
    cdx::TagSpec spec;
    spec.name = info_.name;
    spec.key_len = info_.key_len;
    spec.type = type_;
    spec.key_expr = info_.key_expr;
    spec.for_expr = info_.for_expr;
    spec.unique = info_.unique;
    spec.descending = info_.descending;
    return spec;
  }
  // With the area on a record: whether the tag holds it, and its key bytes (valid until the next
  // call). Throws EvalError as current_key does.
  const std::string* entry_key() {
    if (!included()) return nullptr;
    return &current_key();
  }

  TableStatus rebuild() override {
    cdx::TagSpec spec = this->spec();
    cdx::KeySorter keys(spec.key_len, kKeyBudget, scratch_beside(file()));
    uint32_t count = area_.record_count();
    keys.reserve(count);
    for (uint32_t n = 1; n <= count; ++n) {
      area_.go_to(n);
      if (!included()) continue;
      keys.add(current_key().data(), n);
    }
    return rebuild_from(keys);
  }

  // The tag made again in its file from keys (every entry it is to hold), in place: other opens
  // of the file follow it by the change counter.
  TableStatus rebuild_from(cdx::KeySorter& keys) {
    old_recno_ = 0;
    said_rec_ = 0;
    known_count_ = 0;
    reported_ = false;
    cursor_.reset();
    tag_ = -1;
    return update(ix_->add_tag(spec(), keys));
  }
  cdx::Index& index() { return *ix_; }
  const std::shared_ptr<cdx::Index>& shared_index() const { return ix_; }

 private:
  // A unique tag lists the lowest record of each key among the records its FOR takes. When
  // record `gone` no longer holds `key` there, the lowest other record that does takes its place:
  // the records are read in record order up to the first one found.
  // Runs inside an update of the file: an evaluation error comes back as a failure.
  cdx::Status take_over(int t, const std::string& key, uint32_t gone) {
    uint32_t count = area_.record_count();
    for (uint32_t n = 1; n <= count; ++n) {
      if (n == gone) continue;
      try {
        RecordPeek peek(area_, n);
        if (!included() || current_key() != key) continue;
      } catch (const EvalError& e) {
        return cdx::Status::failure(file_ + ": tag " + info_.name + ": record " +
                                    std::to_string(n) + ": " + e.what());
      }
      return ix_->insert(t, key, n);
    }
    return {};
  }

  // before_write when the record's entry changes: opens an update of the file that after_write
  // closes, and removes the entry changing() noted (a unique key another record also holds
  // passes to it). The new entry (in, key) waits for after_write. failed: a fault already met.
  TableStatus unlist(uint32_t recno, bool in, std::string key, TableStatus failed) {
    pending_ = true;
    new_in_ = false;
    new_key_ = std::move(key);
    int t = tag();
    if (t < 0) return failed ? TableStatus::failure(file_ + ": tag " + info_.name + " is missing") : failed;
    cdx::Status s = ix_->begin_update();
    if (s) {
      updating_ = true;
      bool dropped = false;
      if (old_recno_ == recno && old_in_) {
        fault_point("index remove");
        s = ix_->remove(t, old_key_, recno, &dropped);
      }
      if (s && dropped && info_.unique) s = take_over(t, old_key_, recno);
    }
    // When the old entry may still be there, no second one is added.
    new_in_ = in && s;
    TableStatus r = upkeep(s);
    return failed ? r : failed;
  }

  // The tag's number now (rebuilding a tag of the file renumbers the tags behind it); -1 when the
  // tag is gone.
  int tag() {
    int t = ix_->find_tag(info_.name);
    if (t != tag_) {
      tag_ = t;
      cursor_.reset();
    }
    return t;
  }
  cdx::Cursor* cursor() {
    int t = tag();
    if (t < 0) return nullptr;
    if (!cursor_) cursor_ = std::make_unique<cdx::Cursor>(*ix_, t);
    return cursor_.get();
  }

  TableStatus update(const cdx::Status& s) {
    if (s) return {};
    if (s.busy) return TableStatus::failure(file_ + ": index update lock refused");
    return TableStatus::failure(s.message);
  }
  // A key update: refused because the file is out of date, it is left out (and the user told).
  TableStatus upkeep(const cdx::Status& s) {
    if (s.stale && out_of_date()) return {};
    return update(s);
  }

  // Whether a bulk run that stopped left the index file out of date (cdx::Index::out_of_date):
  // the order then neither walks nor writes it, and the area's user is told once.
  bool out_of_date() {
    if (!stale_ && !ix_->out_of_date()) return false;
    if (!stale_) {
      stale_ = true;
      said_rec_ = 0;
      cursor_.reset();
      tell_run_();
    }
    return true;
  }

  bool included() {
    if (!cond_) return true;
    return cond_->eval_logic();
  }

  // The key bytes of the current record. Throws EvalError when the key cannot be evaluated or its
  // type changed.
  const std::string& current_key() {
    key_.eval(scratch_);
    std::optional<std::string> k = key_bytes(scratch_, false);
    if (!k) throw EvalError("Key expression type changed: " + info_.key_expr);
    buf_ = std::move(*k);
    return buf_;
  }

  // The key bytes of a value (character keys cut or padded to the key length; a seek value only
  // cut); nullopt when its type is not the key's.
  std::optional<std::string> key_bytes(const Value& v, bool for_seek) const {
    switch (type_) {
      case KeyType::Character: {
        if (!v.is_text()) return std::nullopt;
        if (for_seek) return v.str().substr(0, size_t(info_.key_len));
        return cdx::key_char(v.str(), info_.key_len);
      }
      case KeyType::Numeric:
        if (!v.is_num()) return std::nullopt;
        return cdx::key_number(v.num());
      case KeyType::Date:
        if (!v.is_date()) return std::nullopt;
        return cdx::key_date(v.day());
      case KeyType::Logical:
        if (!v.is_logic()) return std::nullopt;
        return cdx::key_logical(v.logic_value());
    }
    return std::nullopt;
  }
  std::optional<std::string> seek_value(const Value& v) const { return key_bytes(v, true); }

  // The neighbour in walk order of the record the area stands on.
  uint32_t step(uint32_t recno, bool forward) {
    if (out_of_date()) return 0;
    cdx::Cursor* c = cursor();
    if (!c) return 0;
    bool in = included();
    const std::string& k = current_key();
    // The walk goes on from the entry the order gave last. When the record no longer holds that
    // entry's key (or FOR) while the file has not changed since, the index does not match the
    // table (when it has, another open changed the record and moved its entry). The walk goes on
    // from the entry itself, where the cursor still stands, or where it is found again by
    // descent; when it cannot be found (a damaged tree may lead the descent astray, another
    // process may have removed it), from where it would be. Never from where the record's own
    // key would sort: that may lie behind the entry and bring the walk back to it. (When this
    // area changes a record, its entry given last follows the change: see after_write.)
    if (recno == said_rec_) {
      if ((!in || k != said_key_) && ix_->change_counter() == said_at_) mismatch();
      const std::string from = said_key_;
      bool on = c->positioned() && c->recno() == recno && c->key() == from;
      if (!on && !c->find(from, recno)) {
        position_at(*c, from, recno);
        if (forward) return answer(*c, c->positioned(), true, &from, recno);
        bool ok = c->positioned() ? c->prev() : c->last();
        return answer(*c, ok, false, &from, recno);
      }
      return answer(*c, forward ? c->next() : c->prev(), forward, &from, recno);
    }
    if (in) {
      bool on = !info_.unique && c->positioned() && c->recno() == recno && c->key() == k;
      if (on || c->find(k, recno)) return answer(*c, forward ? c->next() : c->prev(), forward);
    }
    // A record the order leaves out (FOR false, or a unique key another record holds) or one the
    // index lacks: the entries around the place its key and record number would have.
    if (in && !info_.unique) mismatch();
    position_at(*c, std::string(k), recno);
    if (forward) return answer(*c, c->positioned(), true);
    bool ok = c->positioned() ? c->prev() : c->last();
    return answer(*c, ok, false);
  }

  // Stands the cursor where the entry (key, recno) would be in walk order: on the first entry
  // that comes after it, or past the end.
  void position_at(cdx::Cursor& c, const std::string& key, uint32_t recno) {
    c.seek(key);
    while (c.positioned() && c.key() == key &&
           (info_.descending ? c.recno() > recno : c.recno() < recno))
      c.next();
  }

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
  void mismatch() {
    if (cursor_ && !cursor_->error().empty()) report(cursor_->error());
    else report(file_ + ": index does not match the table; rebuild it");
  }
  void report(const std::string& text) {
    // A fault met in a file that a stopped run left out of date is told as that.
    if (reported_ || out_of_date()) return;
    reported_ = true;
    area_.workspace().post_notice(text);
  }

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

}  // namespace

TableStatus CdxDriver::open_path(WorkArea& area, const std::string& path, bool structural,
                                 std::vector<std::unique_ptr<Order>>& out) {
  std::string err;
  bool damaged = false;
  // A file that an area of the workspace has open already (a structural index listed again, one
  // file in the lists of two areas on one table) is shared by its orders: two opens of it would
  // each wait on the other's update lock, while one open's updates nest.
  std::shared_ptr<cdx::Index> ix = open_already(path, access_for(area));
  if (!ix) ix = cdx::Index::open(path, access_for(area), &err, &damaged);
  // A structural index whose own bytes are damaged: the table still opens, without its orders,
  // so that the index can be made again; nothing is written to the file meanwhile. The user is
  // told, as for a missing one.
  if (!ix && structural && damaged) {
    area.workspace().post_notice("Structural index " + file_name_of(path) +
                                 " is damaged: build it again (Create > Index)");
    return {};
  }
  if (!ix) return TableStatus::failure(err.empty() ? path + ": cannot be opened" : err);
  // Other opens' bulk runs are watched through their marks (Exclusive opens have none beside).
  if (ix->access() != cdx::Access::Exclusive && !ix->has_run_check()) {
    auto watch = std::make_shared<RunWatch>(area.path(), path);
    ix->set_run_check([watch] {
      switch (watch->state()) {
        case RunWatch::State::Running: return cdx::RunState::Running;
        case RunWatch::State::Stopped: return cdx::RunState::Stopped;
        case RunWatch::State::None: break;
      }
      return cdx::RunState::None;
    });
  }
  WorkArea* at = &area;
  const std::function<void()> tell = [at] { AreaOrders(*at).tell_unfinished_run(); };
  Workspace::Selected sel(ws_, area.number());
  std::vector<std::unique_ptr<Order>> made;
  for (int i = 0; i < ix->tag_count(); ++i) {
    cdx::TagInfo info = ix->tag(i);
    auto bad = [&](const std::string& why) {
      return TableStatus::failure(path + ": tag " + info.name + ": " + why);
    };
    SyntaxError se;
    std::optional<Expr> key = Expr::compile(info.key_expr, Origin::User, &se);
    if (!key) return bad("key expression not valid: " + se.message);
    std::optional<Expr> cond;
    if (!info.for_expr.empty()) {
      cond = Expr::compile(info.for_expr, Origin::User, &se);
      if (!cond) return bad("FOR expression not valid: " + se.message);
    }
    std::optional<KeyType> type;
    try {
      type = key_type_of(key->eval());
    } catch (const EvalError& e) {
      return bad(std::string("key expression not valid: ") + e.what());
    }
    if (!type) return bad("key expression not valid");
    if (std::optional<int> w = fixed_key_width(area, *key, *type); w && *w != info.key_len)
      return bad("key length " + std::to_string(info.key_len) + " does not fit the key expression " +
                 info.key_expr + " (" + std::to_string(*w) +
                 " bytes on this table)");
    ix->set_key_type(i, *type);
    made.push_back(std::make_unique<CdxOrder>(area, ix, info, *type, std::move(*key),
                                              std::move(cond), path, structural, tell));
  }
  for (auto& o : made) out.push_back(std::move(o));
  return {};
}

namespace {

// The keys of a bulk run for the tags whose key is a field (FieldKey), as long as the run writes
// records 1, 2, 3 ... in turn; any other order of writes ends the taking, and the rebuild reads
// the table as usual. Tags are told by file, name, key text and length, never by their order
// objects, which an index opened or made again during the run replaces.
class CdxRunKeys : public RunKeys {
 public:
  struct Tag {
    std::string file, name, key;
    int key_len;
    FieldKey plain;
    std::unique_ptr<cdx::KeySorter> keys;
  };

  explicit CdxRunKeys(std::vector<Tag> tags) : tags_(std::move(tags)) {}

  void written(uint32_t recno, const uint8_t* rec) override {
    if (broken_) return;
    if (recno != next_) {
      broken_ = true;
      tags_.clear();  // their memory goes at once
      return;
    }
    for (Tag& t : tags_) {
      t.plain.put(rec, key_);
      t.keys->add(key_, recno);
    }
    ++next_;
  }

  // The keys of order c when every record 1..count was taken, in turn; else nullptr.
  cdx::KeySorter* keys_of(const CdxOrder& c, uint32_t count) {
    if (broken_ || next_ != count + 1) return nullptr;
    for (Tag& t : tags_)
      if (t.file == c.file() && t.name == c.name() && t.key == c.key_text() && t.key_len == c.spec().key_len)
        return t.keys.get();
    return nullptr;
  }

 private:
  std::vector<Tag> tags_;
  uint32_t next_ = 1;
  bool broken_ = false;
  uint8_t key_[cdx::kMaxKeyLen];
};

// The orders of this driver among orders (the sorters of a pass over the records share the key
// budget among them).
template <class Orders>
size_t cdx_orders(const Orders& orders) {
  return size_t(std::count_if(orders.begin(), orders.end(),
                              [](auto& o) { return dynamic_cast<const CdxOrder*>(o.get()) != nullptr; }));
}

}  // namespace

std::unique_ptr<RunKeys> CdxDriver::run_keys(WorkArea& area) {
  std::vector<CdxRunKeys::Tag> tags;
  // The budget is shared as the rebuild shares it, with every tag of the area.
  const AreaOrders of(area);
  const size_t sharing = cdx_orders(of.orders());
  for (auto& o : of.orders()) {
    auto* c = dynamic_cast<CdxOrder*>(o.get());
    if (!c) continue;
    const cdx::TagSpec spec = c->spec();
    std::optional<FieldKey> plain = FieldKey::of(area, of, spec);
    if (!plain) continue;
    tags.push_back({c->file(), c->name(), c->key_text(), spec.key_len, *plain,
                    std::make_unique<cdx::KeySorter>(spec.key_len, kKeyBudget / sharing,
                                                     scratch_beside(c->file()))});
    tags.back().keys->reserve(area.record_count());
  }
  if (tags.empty()) return nullptr;
  return std::make_unique<CdxRunKeys>(std::move(tags));
}

TableStatus CdxDriver::stage_rewrite(WorkArea& area, RewriteSet& set,
                                     const std::vector<uint32_t>& keep,
                                     std::vector<Order*>& staged, RunKeys* run) {
  return gather_keys(area, keep, run, [&](const std::string& path, const std::vector<FileTag>& tags) {
    std::string temp = set.stage(path);
    cdx::IndexWriter w(temp);
    for (const FileTag& t : tags)
      if (cdx::Status s = w.add_tag(static_cast<CdxOrder*>(t.order)->spec(), *t.keys); !s)
        return TableStatus::failure(path + ": cannot write the index file");
    if (cdx::Status s = w.commit(); !s) return TableStatus::failure(path + ": cannot write the index file");
    for (const FileTag& t : tags) staged.push_back(t.order);
    return TableStatus::success();
  });
}

std::vector<cdx::Index*> CdxDriver::files_of(WorkArea& area) {
  std::vector<cdx::Index*> files;
  for (auto& o : AreaOrders(area).orders())
    if (auto* c = dynamic_cast<CdxOrder*>(o.get());
        c && std::find(files.begin(), files.end(), &c->index()) == files.end())
      files.push_back(&c->index());
  return files;
}

TableStatus CdxDriver::begin_run(WorkArea& area) {
  for (cdx::Index* ix : files_of(area))
    if (cdx::Status s = ix->begin_run(); !s && !s.stale) return from(s);
  return {};
}

void CdxDriver::end_run(WorkArea& area, bool made) {
  for (cdx::Index* ix : files_of(area)) ix->end_run(made);
}

TableStatus CdxDriver::rebuild_in_place(WorkArea& area, RunKeys* run, std::vector<Order*>& done) {
  std::vector<uint32_t> all(AreaOrders(area).file().count());
  for (uint32_t i = 0; i < all.size(); ++i) all[i] = i + 1;
  return gather_keys(area, all, run, [&](const std::string&, const std::vector<FileTag>& tags) {
    // One update of the file for all its tags: its other opens see the change counter move once.
    // (A file out of date, which a stopped run left, is refused: it waits for an exclusive open.)
    cdx::Index& ix = static_cast<CdxOrder*>(tags.front().order)->index();
    if (cdx::Status s = ix.begin_update(); !s) return from(s);
    TableStatus st;
    for (const FileTag& t : tags) {
      fault_point("index rebuild");
      if (st) st = static_cast<CdxOrder*>(t.order)->rebuild_from(*t.keys);
      if (st) done.push_back(t.order);
    }
    cdx::Status e = ix.end_update();
    return st ? from(e) : st;
  });
}

TableStatus CdxDriver::gather_keys(WorkArea& area, const std::vector<uint32_t>& keep, RunKeys* run,
                                   const std::function<TableStatus(const std::string& path,
                                                                   const std::vector<FileTag>& tags)>& put) {
  struct Tag {
    CdxOrder* order;
    cdx::KeySorter* taken;                  // the run's keys, or null: read below into `read`
    std::unique_ptr<cdx::KeySorter> read;
    std::optional<FieldKey> plain;          // read from the record bytes
    cdx::KeySorter& keys() { return taken ? *taken : *read; }
  };
  struct Job {
    std::string path;
    std::vector<Tag> tags;
  };
  // The keys a bulk run took serve when it wrote every record of the table, in turn.
  auto* run_keys = dynamic_cast<CdxRunKeys*>(run);
  const AreaOrders of(area);
  DbfFile& file = of.file();
  const bool whole = !keep.empty() && keep.back() == keep.size() && keep.size() == file.count();
  std::vector<Job> jobs;
  bool all_plain = true, to_read = false;
  const size_t sharing = cdx_orders(of.orders());
  for (auto& o : of.orders()) {
    auto* c = dynamic_cast<CdxOrder*>(o.get());
    if (!c) continue;
    auto j = std::find_if(jobs.begin(), jobs.end(), [&](const Job& x) { return x.path == c->file(); });
    if (j == jobs.end()) {
      jobs.push_back({c->file(), {}});
      j = jobs.end() - 1;
    }
    Tag t{c, run_keys && whole ? run_keys->keys_of(*c, uint32_t(keep.size())) : nullptr, nullptr, std::nullopt};
    if (!t.taken) {
      t.read = std::make_unique<cdx::KeySorter>(c->spec().key_len, kKeyBudget / sharing,
                                                scratch_beside(c->file()));
      t.read->reserve(keep.size());
      t.plain = FieldKey::of(area, of, c->spec());
      to_read = true;
      all_plain = all_plain && t.plain;
    }
    j->tags.push_back(std::move(t));
  }
  if (jobs.empty()) return {};
  Workspace::Selected sel(ws_, area.number());
  file.release_pages();  // a read before may have left its pages anywhere in the table
  uint8_t k[cdx::kMaxKeyLen];
  auto take = [&](const uint8_t* rec, uint32_t n) {
    for (Job& j : jobs)
      for (Tag& t : j.tags) {
        if (t.taken) continue;
        if (t.plain) {
          t.plain->put(rec, k);
          t.read->add(k, n);
        } else if (const std::string* e = t.order->entry_key()) {
          t.read->add(e->data(), n);
        }
      }
  };
  if (!to_read) {
    // every key was taken by the run
  } else if (all_plain) {
    // Every key from the record bytes: the records are read in pieces of a few hundred KB,
    // each piece the span of the file from one kept record to a later one.
    const size_t len = file.header().record_len;
    const size_t room = std::max<size_t>(1, (size_t(256) << 10) / len);
    std::vector<uint8_t> piece(room * len);
    std::string err;
    for (size_t i = 0; i < keep.size();) {
      const uint32_t first = keep[i];
      size_t end = i + 1;
      while (end < keep.size() && keep[end] - first < room) ++end;
      if (!file.read_records(first, keep[end - 1] - first + 1, piece.data(), err))
        return TableStatus::failure(err);
      for (; i < end; ++i) {
        if (stop_requested()) return TableStatus::stop("stopped");
        take(piece.data() + size_t(keep[i] - first) * len, uint32_t(i + 1));
      }
    }
  } else {
    try {
      BulkRead bulk(&file);
      for (size_t i = 0; i < keep.size(); ++i) {
        if (stop_requested()) return TableStatus::stop("stopped");
        area.go_to(keep[i]);
        take(of.current_record(), uint32_t(i + 1));
      }
    } catch (const EvalError& e) {
      return TableStatus::failure(jobs.front().path + ": " + e.what());
    }
  }
  file.release_pages();  // the keys are taken; the sorts want the memory
  std::vector<FileTag> tags;
  for (Job& j : jobs) {
    tags.clear();
    for (Tag& t : j.tags) tags.push_back({t.order, &t.keys()});
    if (TableStatus st = put(j.path, tags); !st) return st;
  }
  return {};
}

TableStatus CdxDriver::reopen(WorkArea& area, const std::vector<Order*>& staged) {
  std::vector<std::pair<std::string, bool>> files;
  for (Order* o : staged)
    if (std::none_of(files.begin(), files.end(), [&](const auto& f) { return f.first == o->file(); }))
      files.emplace_back(o->file(), o->structural());
  TableStatus st;
  std::vector<std::unique_ptr<Order>> fresh;
  for (const auto& [path, structural] : files) {
    TableStatus r = open_path(area, path, structural, fresh);
    if (!r && st) st = r;
  }
  AreaOrders(area).edit([&](std::unique_ptr<Order>& slot) {
    if (std::find(staged.begin(), staged.end(), slot.get()) == staged.end()) return;
    auto it = std::find_if(fresh.begin(), fresh.end(), [&](const std::unique_ptr<Order>& f) {
      return f && f->file() == slot->file() && f->name() == slot->name();
    });
    if (it == fresh.end()) slot.reset();  // its file could not be read again
    else slot = std::move(*it);
  });
  return st;
}

TableStatus CdxDriver::open_structural(WorkArea& area, std::vector<std::unique_ptr<Order>>& out) {
  std::string name = with_extension(area.path(), index_ext_for(area.path()));
  std::optional<std::string> found = find_existing(name);
  // A table whose structural index file is gone still opens (without its orders), so that the
  // index can be made again; the user is told once.
  if (!found) {
    area.workspace().post_notice("Structural index " + file_name_of(name) + " not found");
    return {};
  }
  return open_path(area, *found, true, out);
}

TableStatus CdxDriver::open_file(WorkArea& area, const std::string& path,
                                 std::vector<std::unique_ptr<Order>>& out) {
  std::string name = with_default_ext(path, area.path());
  std::optional<std::string> found = find_existing(name);
  if (!found) return TableStatus::failure(name + ": file not found");
  return open_path(area, *found, false, out);
}

std::shared_ptr<cdx::Index> CdxDriver::open_already(const std::string& path, cdx::Access access) {
  for (int n = 1; n <= Workspace::kAreas; ++n) {
    WorkArea& a = ws_.area(n);
    if (!a.used()) continue;
    for (const auto& o : AreaOrders(a).orders()) {
      auto* c = dynamic_cast<CdxOrder*>(o.get());
      // By the file each has open, not by name: a rebuilt index is a new file under the old name.
      if (c && c->index().access() == access && c->index().is_file(path)) return c->shared_index();
    }
  }
  return nullptr;
}

std::vector<CdxDriver::Closed> CdxDriver::close_everywhere(const std::string& path) {
  std::vector<Closed> closed;
  for (int n = 1; n <= Workspace::kAreas; ++n) {
    WorkArea& a = ws_.area(n);
    if (!a.used() || a.order_count() == 0) continue;
    Closed c{n, false, 0};
    bool dropped = false;
    int at = 0;
    AreaOrders(a).edit([&](std::unique_ptr<Order>& slot) {
      ++at;
      if (!same_file(slot->file(), path)) return;
      c.structural = slot->structural();
      if (at == a.order()) c.controlling = at;
      slot.reset();
      dropped = true;
    });
    if (dropped) closed.push_back(c);
  }
  return closed;
}

void CdxDriver::reopen(const std::vector<Closed>& closed, const std::string& path) {
  for (const Closed& c : closed) {
    WorkArea& a = ws_.area(c.area);
    std::vector<std::unique_ptr<Order>> out;
    if (!open_path(a, path, c.structural, out)) continue;
    a.add_orders(std::move(out));
    if (c.controlling) a.set_order(c.controlling);
  }
}

bool is_structural_name(const std::string& index, const std::string& table) {
  return upper_text(split_name(index).base) == upper_text(split_name(table).base) &&
         same_file(dir_of(index), dir_of(table));
}

TableStatus CdxDriver::create(WorkArea& area, const std::string& path, std::string_view key_text,
                              std::vector<std::unique_ptr<Order>>& out) {
  std::string name = name_for_create(with_default_ext(path, area.path()));
  NameParts parts = split_name(name);
  bool structural = is_structural_name(name, area.path());
  if (area.read_only()) return TableStatus::failure(area.path() + ": opened read-only");

  Workspace::Selected sel(ws_, area.number());
  SyntaxError se;
  std::optional<Expr> key = Expr::compile(key_text, Origin::User, &se);
  if (!key) return TableStatus::failure(name + ": key expression not valid: " + se.message);

  cdx::TagSpec spec;
  spec.name = upper_text(parts.base).substr(0, cdx::kMaxTagName);
  spec.key_expr = std::string(key_text);
  Value v = key->eval();  // on the current record (blank at end of file)
  std::optional<KeyType> type = key_type_of(v);
  if (!type || *type == KeyType::Logical)
    return TableStatus::failure(name + ": key expression not valid");
  spec.type = *type;
  // A character key takes the length of the longest value it gives over the records (at least
  // its length on the current record); shorter values are padded with blanks, as the keys of
  // records written later are padded or cut to that length.
  const size_t current_len = *type == KeyType::Character ? v.str().size() : 8;
  spec.key_len = int(std::clamp(current_len, size_t(1), size_t(cdx::kMaxKeyLen) + 1));

  // The keys of every record, read in record order; the area returns to its record after. When a
  // character value turns out longer than the length in use, the keys are read again at the
  // longest length seen.
  uint32_t was = area.recno();
  bool was_eof = area.eof();
  uint32_t count = area.record_count();
  std::optional<cdx::KeySorter> keys;
  std::optional<BulkRead> bulk(std::in_place, &AreaOrders(area).file());
  for (;;) {
    if (spec.type == KeyType::Character) {
      if (spec.key_len > cdx::kMaxKeyLen) {
        area.go_to(was_eof ? 0 : int64_t(was));
        return TableStatus::failure(name + ": index key longer than 240 bytes");
      }
    }
    if (cdx::Status s = cdx::check_spec(spec); !s) return from(s);
    keys.emplace(spec.key_len, kKeyBudget, scratch_beside(name));
    keys->reserve(count);
    size_t longest = current_len;
    uint8_t k[cdx::kMaxKeyLen];
    for (uint32_t n = 1; n <= count; ++n) {
      if (stop_requested()) {
        area.go_to(was_eof ? 0 : int64_t(was));
        return TableStatus::stop(name + ": index build stopped, nothing changed");
      }
      area.go_to(n);
      key->eval(v);
      std::optional<KeyType> t = key_type_of(v);
      if (t != spec.type) {
        area.go_to(was_eof ? 0 : int64_t(was));
        return TableStatus::failure(name + ": key expression type changed at record " +
                                    std::to_string(n));
      }
      if (spec.type == KeyType::Character) longest = std::max(longest, v.str().size());
      put_key(spec, v, k);
      keys->add(k, n);
    }
    if (longest == 0) {
      area.go_to(was_eof ? 0 : int64_t(was));
      return TableStatus::failure(name + ": index key is empty");
    }
    if (longest <= size_t(spec.key_len)) break;
    spec.key_len = int(std::min(longest, size_t(cdx::kMaxKeyLen) + 1));
  }
  bulk.reset();
  area.go_to(was_eof ? 0 : int64_t(was));

  // The old file closes everywhere in this workspace and is replaced under its use lock, which no
  // other open of it may hold. The new file is written aside and put in place through a rewrite
  // set (synced, and completed by the next open after a crash). Refused, or when the new file
  // cannot be written, the areas get their orders of the old file back.
  std::vector<Closed> closed = close_everywhere(name);
  {
    cdx::ReplaceLock lock(name);
    if (!lock.held()) {
      reopen(closed, name);
      return from(cdx::Status::failure(lock.error()));
    }
    RewriteSet set(area.path());
    const std::string temp = set.stage(name);
    cdx::Status s;
    {
      cdx::IndexWriter writer(temp);
      s = writer.add_tag(spec, *keys);
      if (s) s = writer.commit();
    }
    if (!s) {
      for (size_t at; (at = s.message.find(temp)) != std::string::npos;) s.message.replace(at, temp.size(), name);
      reopen(closed, name);
      return from(s);
    }
    if (TableStatus st = set.commit(); !st) {
      reopen(closed, name);
      return st;
    }
  }
  if (structural) {
    TableStatus st = area.set_table_flags(uint8_t(area.table_flags() | 0x01));
    if (!st) return st;
  }
  return open_path(area, name, structural, out);
}

TableStatus CdxDriver::read_tags(const std::string& path, std::vector<IndexTag>& out) {
  std::string err;
  std::unique_ptr<cdx::Index> ix = cdx::Index::open(path, cdx::Access::ReadOnly, &err);
  if (!ix) return TableStatus::failure(err.empty() ? path + ": cannot be opened" : err);
  for (int i = 0; i < ix->tag_count(); ++i) {
    cdx::TagInfo t = ix->tag(i);
    out.push_back({t.name, t.key_expr, t.for_expr, t.unique, t.descending});
  }
  return {};
}

namespace {

// Builds each tag whose key and FOR texts compile and give usable keys into writer, one tag at a
// time (its keys collected, written and let go before the next), from the records load makes
// current in turn: load(0) the blank record (it decides each key's type and length), then load(n)
// for n = 1..count (false: the records cannot be read; stops with failure). The others go into
// dropped; faulted tells whether one went because its evaluation failed on a record.
TableStatus build_tags(std::span<const IndexTag> tags, uint32_t count,
                       const std::function<bool(uint32_t)>& load, cdx::IndexWriter& writer,
                       int& made, std::vector<std::string>& dropped, bool& faulted) {
  made = 0;
  faulted = false;
  for (const IndexTag& t : tags) {
    std::optional<Expr> key = Expr::compile(t.key, Origin::User);
    std::optional<Expr> cond;
    if (!t.for_text.empty()) cond = Expr::compile(t.for_text, Origin::User);
    cdx::TagSpec spec;
    spec.name = t.name;
    spec.key_expr = t.key;
    spec.for_expr = t.for_text;
    spec.unique = t.unique;
    spec.descending = t.descending;
    bool ok = key && (t.for_text.empty() || cond);
    std::optional<cdx::KeySorter> keys;
    try {
      if (ok) {
        if (!load(0)) return TableStatus::failure("records cannot be read");
        Value v = key->eval();
        std::optional<KeyType> type = key_type_of(v);
        ok = type.has_value() && (!cond || cond->eval().is_logic());
        if (ok) {
          spec.type = *type;
          spec.key_len = *type == KeyType::Character ? int(v.str().size())
                         : *type == KeyType::Logical ? 1 : 8;
          ok = spec.key_len >= 1 && cdx::check_spec(spec);
        }
      }
      if (ok) {
        keys.emplace(spec.key_len, kKeyBudget, scratch_beside(writer.path()));
        keys->reserve(count);
        Value v;
        uint8_t k[cdx::kMaxKeyLen];
        for (uint32_t n = 1; n <= count && ok; ++n) {
          if (!load(n)) return TableStatus::failure("records cannot be read");
          if (cond) {
            Value c = cond->eval();
            if (!c.is_logic()) ok = false;
            if (!ok || !c.logic_value()) continue;
          }
          key->eval(v);
          if (key_type_of(v) != spec.type) {
            ok = false;
            break;
          }
          put_key(spec, v, k);
          keys->add(k, n);
        }
      }
    } catch (const EvalError&) {
      ok = false;
      faulted = true;
    }
    if (ok) {
      if (cdx::Status s = writer.add_tag(spec, *keys); !s) ok = false;
    }
    if (ok) ++made;
    else dropped.push_back(t.name);
  }
  return {};
}

}  // namespace

TableStatus CdxDriver::create_tags(WorkArea& area, const std::string& path,
                                   std::span<const IndexTag> tags,
                                   std::vector<std::string>& dropped) {
  if (area.read_only()) return TableStatus::failure(area.path() + ": opened read-only");
  std::string name = name_for_create(with_default_ext(path, area.path()));
  const bool structural = is_structural_name(name, area.path());

  Workspace::Selected sel(ws_, area.number());
  const uint32_t was = area.recno();
  const bool was_eof = area.eof();
  // The new file is written aside and put in place through a rewrite set, as by create().
  RewriteSet set(area.path());
  const std::string temp = set.stage(name);
  cdx::IndexWriter writer(temp);
  int made = 0;
  bool faulted = false;
  std::optional<BulkRead> bulk(std::in_place, &AreaOrders(area).file());
  TableStatus st = build_tags(tags, area.record_count(), [&](uint32_t n) {
    area.go_to(n);
    return true;
  }, writer, made, dropped, faulted);
  bulk.reset();
  area.go_to(was_eof ? 0 : int64_t(was));
  if (!st || made == 0) return st;
  std::vector<Closed> closed = close_everywhere(name);
  cdx::ReplaceLock lock(name);
  if (!lock.held()) {
    reopen(closed, name);
    return from(cdx::Status::failure(lock.error()));
  }
  if (cdx::Status s = writer.commit(); !s) {
    for (size_t at; (at = s.message.find(temp)) != std::string::npos;) s.message.replace(at, temp.size(), name);
    reopen(closed, name);
    return from(s);
  }
  if (TableStatus r = set.commit(); !r) {
    if (!set.committed()) reopen(closed, name);
    return r;
  }
  if (structural) return area.set_table_flags(uint8_t(area.table_flags() | 0x01));
  return {};
}

TableStatus CdxDriver::stage_tags(WorkArea& area, const std::string& path,
                                  std::span<const IndexTag> tags, uint32_t count,
                                  const std::function<bool(uint32_t)>& load, RewriteSet& set,
                                  std::vector<std::string>& dropped, bool& made, bool& faulted) {
  made = false;
  Workspace::Selected sel(ws_, area.number());
  const std::string temp = set.stage(path);
  std::vector<std::string> left_out;
  int tags_made = 0;
  cdx::Status s;
  {
    cdx::IndexWriter writer(temp);
    TableStatus st = build_tags(tags, count, load, writer, tags_made, left_out, faulted);
    if (!st) return TableStatus::failure(path + ": " + st.message);
    if (!faulted && tags_made > 0) s = writer.commit();
  }
  if (faulted || tags_made == 0) set.unstage(temp);
  if (faulted) return {};
  dropped.insert(dropped.end(), left_out.begin(), left_out.end());
  if (!s) {
    for (size_t at; (at = s.message.find(temp)) != std::string::npos;) s.message.replace(at, temp.size(), path);
    return from(s);
  }
  made = tags_made > 0;
  if (!made) set.remove_at_commit(path);
  return {};
}

}  // namespace dv
