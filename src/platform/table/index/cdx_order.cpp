// One tag of an open compound index file as an order of a work area (see cdx_order.h).
#include "platform/table/index/cdx_order.h"

#include "platform/table/index/cdx_keys.h"
#include "platform/table/rewrite/fault.h"

namespace dv {

uint32_t CdxOrder::first() {
  if (out_of_date()) return 0;
  cdx::Cursor* c = cursor();
  return c ? answer(*c, c->first(), true) : 0;
}

uint32_t CdxOrder::last() {
  if (out_of_date()) return 0;
  cdx::Cursor* c = cursor();
  return c ? answer(*c, c->last(), false) : 0;
}

uint32_t CdxOrder::seek(const Value& key) {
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

bool CdxOrder::key_matches(const Value& key) {
  std::optional<std::string> v = seek_value(key);
  if (!v || out_of_date()) return false;
  const std::string& k = current_key();
  if (area_.recno() == said_rec_ && k != said_key_ && ix_->change_counter() == said_at_ && included())
    mismatch();
  return type_ == KeyType::Character ? std::string_view(k).starts_with(*v) : k == *v;
}

TableStatus CdxOrder::appended(uint32_t recno) {
  old_recno_ = recno;
  old_in_ = !out_of_date() && included();
  if (!old_in_) return {};
  old_key_ = current_key();
  fault_point("index insert");
  return upkeep(ix_->insert(tag(), old_key_, recno));
}

void CdxOrder::changing(uint32_t recno) {
  if (out_of_date()) {
    old_recno_ = 0;
    return;
  }
  old_recno_ = recno;
  old_in_ = included();
  old_key_ = old_in_ ? current_key() : std::string();
}

TableStatus CdxOrder::before_write(uint32_t recno) {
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

TableStatus CdxOrder::after_write(uint32_t recno, bool written) {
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

TableStatus CdxOrder::sync() {
  fault_point("sync");
  return update(ix_->sync());
}

cdx::TagSpec CdxOrder::spec() const {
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

const std::string* CdxOrder::entry_key() {
  if (!included()) return nullptr;
  return &current_key();
}

TableStatus CdxOrder::rebuild() {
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

TableStatus CdxOrder::rebuild_from(cdx::KeySorter& keys) {
  old_recno_ = 0;
  said_rec_ = 0;
  known_count_ = 0;
  reported_ = false;
  cursor_.reset();
  tag_ = -1;
  return update(ix_->add_tag(spec(), keys));
}

cdx::Status CdxOrder::take_over(int t, const std::string& key, uint32_t gone) {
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

TableStatus CdxOrder::unlist(uint32_t recno, bool in, std::string key, TableStatus failed) {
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

int CdxOrder::tag() {
  int t = ix_->find_tag(info_.name);
  if (t != tag_) {
    tag_ = t;
    cursor_.reset();
  }
  return t;
}

cdx::Cursor* CdxOrder::cursor() {
  int t = tag();
  if (t < 0) return nullptr;
  if (!cursor_) cursor_ = std::make_unique<cdx::Cursor>(*ix_, t);
  return cursor_.get();
}

TableStatus CdxOrder::update(const cdx::Status& s) {
  if (s) return {};
  if (s.busy) return TableStatus::failure(file_ + ": index update lock refused");
  return TableStatus::failure(s.message);
}

TableStatus CdxOrder::upkeep(const cdx::Status& s) {
  if (s.stale && out_of_date()) return {};
  return update(s);
}

bool CdxOrder::out_of_date() {
  if (!stale_ && !ix_->out_of_date()) return false;
  if (!stale_) {
    stale_ = true;
    said_rec_ = 0;
    cursor_.reset();
    tell_run_();
  }
  return true;
}

bool CdxOrder::included() {
  if (!cond_) return true;
  return cond_->eval_logic();
}

const std::string& CdxOrder::current_key() {
  key_.eval(scratch_);
  std::optional<std::string> k = key_bytes(scratch_, false);
  if (!k) throw EvalError("Key expression type changed: " + info_.key_expr);
  buf_ = std::move(*k);
  return buf_;
}

std::optional<std::string> CdxOrder::key_bytes(const Value& v, bool for_seek) const {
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

uint32_t CdxOrder::step(uint32_t recno, bool forward) {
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

void CdxOrder::position_at(cdx::Cursor& c, const std::string& key, uint32_t recno) {
  c.seek(key);
  while (c.positioned() && c.key() == key &&
         (info_.descending ? c.recno() > recno : c.recno() < recno))
    c.next();
}

void CdxOrder::mismatch() {
  if (cursor_ && !cursor_->error().empty()) report(cursor_->error());
  else report(file_ + ": index does not match the table; rebuild it");
}

void CdxOrder::report(const std::string& text) {
  // A fault met in a file that a stopped run left out of date is told as that.
  if (reported_ || out_of_date()) return;
  reported_ = true;
  area_.workspace().post_notice(text);
}

}  // namespace dv
