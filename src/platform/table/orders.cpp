// Work areas: their orders (index tags), seeks in the controlling order, index files opened and
// made through the workspace's index driver, and the peek an order reads other records with.
#include <algorithm>
#include <optional>

#include "platform/files.h"
#include "platform/table.h"
#include "platform/table/disk/dbf_file.h"
#include "platform/table/index/order.h"
#include "platform/table/rewrite/run_mark.h"
#include "platform/table/stop.h"

namespace dv {

RecordPeek::RecordPeek(WorkArea& area, uint32_t n)
    : area_(area), recno_(area.recno_), eof_(area.eof_), dirty_(area.dirty_) {
  area.recno_ = n ? n : area.file_->count() + 1;
  area.eof_ = n == 0;
  area.dirty_ = false;  // current() reads the stored record (or the blank one), not the buffer
}

RecordPeek::~RecordPeek() {
  area_.recno_ = recno_;
  area_.eof_ = eof_;
  area_.dirty_ = dirty_;
}

const std::vector<std::unique_ptr<Order>>& AreaOrders::orders() const { return area_.orders_; }

void AreaOrders::edit(const std::function<void(std::unique_ptr<Order>& slot)>& edit) {
  auto& orders = area_.orders_;
  const int was = area_.order_;
  for (auto& slot : orders) edit(slot);
  Order* controlling = area_.order_at(was);
  std::erase_if(orders, [](const std::unique_ptr<Order>& o) { return !o; });
  area_.order_ = 0;
  for (size_t i = 0; controlling && i < orders.size(); ++i)
    if (orders[i].get() == controlling) area_.order_ = int(i + 1);
}

DbfFile& AreaOrders::file() const { return *area_.file_; }
uint32_t AreaOrders::field_offset(int i) const { return area_.offsets_[size_t(i)]; }
const uint8_t* AreaOrders::current_record() const { return area_.current(); }
void AreaOrders::tell_unfinished_run() const { area_.tell_unfinished_run(); }

// ---------------------------------------------------------------------------------------------
// Orders

Order* WorkArea::order_at(int n) const {
  if (n < 1 || n > int(orders_.size())) return nullptr;
  return orders_[size_t(n - 1)].get();
}

void WorkArea::set_order(int n) { order_ = (n >= 1 && n <= int(orders_.size())) ? n : 0; }

bool WorkArea::seek_order(Order* o, const Value& key) {
  flush();
  if (!waiting_.empty()) list_waiting();
  found_ = false;
  Workspace::Selected g(*ws_, number_);
  for (uint32_t r = o->seek(key); r && !stop_requested(); r = o->next(r)) {
    place(r);
    if (!o->key_matches(key)) break;
    if (visible()) {
      bof_ = false;
      found_ = true;
      return true;
    }
  }
  place_eof();
  bof_ = false;
  found_ = false;
  return false;
}

bool WorkArea::seek(const Value& key) {
  StopRun run;
  if (!file_ || order_ == 0) {
    found_ = false;
    return false;
  }
  return seek_order(orders_[size_t(order_ - 1)].get(), key);
}

std::string WorkArea::order_name(int n) const {
  const Order* o = order_at(n);
  return o ? o->name() : std::string();
}
std::string WorkArea::order_key(int n) const {
  const Order* o = order_at(n);
  return o ? o->key_text() : std::string();
}
std::string WorkArea::order_for(int n) const {
  const Order* o = order_at(n);
  return o ? o->for_text() : std::string();
}
std::string WorkArea::order_file(int n) const {
  const Order* o = order_at(n);
  return o ? o->file() : std::string();
}
bool WorkArea::order_structural(int n) const {
  const Order* o = order_at(n);
  return o && o->structural();
}

void WorkArea::add_orders(std::vector<std::unique_ptr<Order>> orders) {
  // Structural tags come first whenever they are opened (a structural index made while listed
  // files are open goes in front of them).
  Order* controlling = order_at(order_);
  for (auto& o : orders) {
    if (o->structural()) {
      auto at = std::find_if(orders_.begin(), orders_.end(),
                             [](const std::unique_ptr<Order>& x) { return !x->structural(); });
      orders_.insert(at, std::move(o));
    } else {
      orders_.push_back(std::move(o));
    }
  }
  for (size_t i = 0; i < orders_.size(); ++i)
    if (orders_[i].get() == controlling) order_ = int(i + 1);
}

void WorkArea::close_indexes() {
  Order* controlling = order_at(order_);
  std::erase_if(orders_, [](const std::unique_ptr<Order>& o) { return !o->structural(); });
  order_ = 0;
  for (size_t i = 0; i < orders_.size(); ++i)
    if (orders_[i].get() == controlling) order_ = int(i + 1);
}

TableStatus WorkArea::open_index(std::string_view path) {
  if (!file_) return TableStatus::failure("no table in use");
  IndexDriver* d = ws_->index_driver();
  if (!d) return TableStatus::failure(std::string(path) + ": index files are not available");
  // An index file a stopped bulk run left out of date is not used until it is made again (by the
  // open that makes it).
  if (const std::optional<std::string> found = find_existing(default_name(path, ".CDX"));
      found && !ws_->finishing_run_) {
    for (const std::string& f : RunMark::left_files(file_->path()))
      if (same_file(f, *found)) return TableStatus::failure(Workspace::unfinished_run_notice(file_->path()));
  }
  std::vector<std::unique_ptr<Order>> out;
  TableStatus st = d->open_file(*this, std::string(path), out);
  if (st) add_orders(std::move(out));
  return st;
}

std::vector<std::string> WorkArea::index_file_keys(std::string_view path) {
  std::vector<std::string> keys;
  IndexDriver* d = ws_->index_driver();
  if (!file_ || !d) return keys;
  std::vector<std::unique_ptr<Order>> out;
  if (!d->open_file(*this, std::string(path), out)) return keys;
  for (const auto& o : out) keys.push_back(o->key_text());
  return keys;
}

TableStatus WorkArea::create_index(std::string_view path, std::string_view key_text) {
  StopRun run;
  if (!file_) return TableStatus::failure("no table in use");
  IndexDriver* d = ws_->index_driver();
  if (!d) return TableStatus::failure(std::string(path) + ": index files are not available");
  flush();
  std::vector<std::unique_ptr<Order>> out;
  TableStatus st = d->create(*this, std::string(path), key_text, out);
  if (st) add_orders(std::move(out));
  return st;
}

TableStatus WorkArea::index_file_tags(std::string_view path, std::vector<IndexTag>& out) {
  out.clear();
  IndexDriver* d = ws_->index_driver();
  if (!d) return TableStatus::failure(std::string(path) + ": index files are not available");
  return d->read_tags(std::string(path), out);
}

TableStatus WorkArea::create_index_tags(std::string_view path, std::span<const IndexTag> tags,
                                        std::vector<std::string>& dropped) {
  if (!file_) return TableStatus::failure("no table in use");
  IndexDriver* d = ws_->index_driver();
  if (!d) return TableStatus::failure(std::string(path) + ": index files are not available");
  flush();
  return d->create_tags(*this, std::string(path), tags, dropped);
}

TableStatus WorkArea::set_table_flags(uint8_t flags) {
  if (!file_) return TableStatus::failure("no table in use");
  std::string err;
  if (!file_->set_flags(flags, err)) return TableStatus::failure(err);
  return {};
}

}  // namespace dv
