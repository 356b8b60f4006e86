// The workspace: work areas by number and alias, opening and closing tables, and the evaluator's
// view of fields and table functions.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/files.h"
#include "platform/table.h"
#include "platform/table/rewrite/run_mark.h"
#include "platform/table/disk/dbf_file.h"
#include "platform/table/index/cdx_driver.h"
#include "platform/table/index/order.h"

namespace dv {

namespace {

// An alias as the areas keep it: without the blanks around it, in upper case.
std::string alias_key(std::string_view alias) {
  // Only blanks are trimmed: "  cust " becomes "CUST".
  size_t a = 0, b = alias.size();
  while (a < b && alias[a] == ' ') ++a;
  while (b > a && alias[b - 1] == ' ') --b;
  return upper_text(alias.substr(a, b - a));
}

}  // namespace

// One Workspace, created on first call as a function-local static and shared by every caller.
Workspace& tables() {
  static Workspace ws;
  return ws;
}

// Creates kAreas work areas numbered from 1 and installs the CDX driver; area(n) indexes areas_ at
// n - 1 without a range check, so callers keep n in 1..kAreas.
Workspace::Workspace() : cdx_driver_(std::make_unique<CdxDriver>(*this)) {
  areas_.reserve(kAreas);
  for (int i = 1; i <= kAreas; ++i) areas_.emplace_back(new WorkArea(this, i));
  index_driver_ = cdx_driver_.get();
}

// Closes every area, then stops being the evaluator's field host if it still is.
Workspace::~Workspace() {
  close_all();
  if (field_host() == this) set_field_host(nullptr);
}

void Workspace::install() { set_field_host(this); }

void Workspace::post_notice(std::string text) {
  // Empty texts and texts already queued are dropped, so a repeated warning waits only once;
  // take_notice hands them out first in, first out, and gives an empty string when none wait.
  if (text.empty() || std::find(notices_.begin(), notices_.end(), text) != notices_.end()) return;
  notices_.push_back(std::move(text));
}

std::string Workspace::take_notice() {
  if (notices_.empty()) return {};
  std::string t = std::move(notices_.front());
  notices_.erase(notices_.begin());
  return t;
}

WorkArea& Workspace::area(int n) { return *areas_[size_t(n - 1)]; }

bool Workspace::select(int n) {
  if (n < 1 || n > kAreas) return false;
  selected_ = n;
  return true;
}

// Compares the trimmed, upper-case key with each open area's alias, kept in that form by open; 0
// for no match or a blank alias.
int Workspace::find_alias(std::string_view alias) const {
  std::string a = alias_key(alias);
  if (a.empty()) return 0;
  for (const auto& w : areas_)
    if (w->used() && w->alias_ == a) return w->number_;
  return 0;
}

// Searches from the highest number down, so the highest free area is returned; 0 when all are in
// use.
int Workspace::free_area() const {
  for (int n = kAreas; n >= 1; --n)
    if (!areas_[size_t(n - 1)]->used()) return n;
  return 0;
}

// A letter or underscore first, then letters, digits or underscores: "_T1" passes, "1T" and "A-B"
// fail.
bool Workspace::valid_alias(std::string_view a) {
  if (a.empty()) return false;
  auto letter = [](char c) { return std::isalpha(uint8_t(c)) || c == '_'; };
  if (!letter(a[0])) return false;
  return std::all_of(a.begin(), a.end(),
                     [&](char c) { return letter(c) || std::isdigit(uint8_t(c)); });
}

// "C:\data\cust.dbf" gives "CUST"; "a.b.dbf" gives "A.B" because only the last dot cuts, which
// valid_alias then rejects.
std::string Workspace::alias_from_path(std::string_view path) {
  // The name without directory (either separator, or a drive's ":") and without extension.
  size_t cut = path.find_last_of("\\/:");
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return upper_text(name);
}

TableStatus Workspace::open(std::string_view path, Share share, std::string_view alias,
                            bool read_only) {
  net_error_ = false;
  // The selected area is closed before any check, so it stays empty even when this open fails.
  close(selected_);
  std::string name = default_name(path, ".DBF");
  std::string al = alias.empty() ? alias_from_path(name) : alias_key(alias);
  if (!valid_alias(al)) return TableStatus::failure(std::string(path) + ": invalid alias " + al);
  if (find_alias(al)) return TableStatus::failure(std::string(path) + ": alias " + al + " already in use");
  // What killed writers left in the table's directory is completed or removed first (a copy to
  // a new table that was killed after its commit point makes that table now).
  std::vector<std::string> stale;
  // stale receives the index files a stopped bulk run left out of date; a recovery failure is
  // reported only once the table is known to exist.
  TableStatus recovered = recover_rewrite(name, &stale);
  auto found = find_existing(name);
  if (!found) return TableStatus::failure(name + ": file not found");
  if (!recovered) return recovered;
  // Index files a stopped bulk run left out of date that cannot be made again now (other opens
  // hold the table): neither walked nor written by this open until they are.
  std::vector<std::string> unfinished;
  // Skipped inside finish_bulk_run's own nested open (finishing_run_), which keeps it from
  // recursing; when the table cannot be held exclusive the stale files become unfinished.
  if (!stale.empty() && !finishing_run_ && !finish_bulk_run(*found, stale)) unfinished = stale;
  DbfFile::Opened o = DbfFile::open(*found, share == Share::Shared, read_only);
  if (!o.file) {
    // net_error_ tells whether the failure came from sharing; it is reset at the start of each
    // open.
    net_error_ = o.sharing;
    return TableStatus::failure(o.error);
  }
  WorkArea& a = current();
  a.attach(std::move(o.file), al);
  bump();
  if (!unfinished.empty()) post_notice(unfinished_run_notice(*found));
  // The structural index is the table's name with .CDX; it is opened only when bit 0x01 of the
  // table flags is set, a driver is installed and that file is not unfinished, and a failure
  // closes the area again.
  const std::optional<std::string> structural = find_existing(with_extension(*found, ".CDX"));
  const bool out_of_date =
      structural && std::any_of(unfinished.begin(), unfinished.end(),
                                [&](const std::string& f) { return same_file(f, *structural); });
  if ((a.table_flags() & 0x01) && index_driver_ && !out_of_date) {
    std::vector<std::unique_ptr<Order>> orders;
    TableStatus st = index_driver_->open_structural(a, orders);
    if (!st) {
      close(selected_);
      return st;
    }
    a.add_orders(std::move(orders));
  }
  // Leaves the area on the first visible record, or at end of file with bof set.
  a.go_top();
  return {};
}

std::string Workspace::unfinished_run_notice(const std::string& table) {
  return table + ": the table was being changed when its writer stopped; its indexes are out of "
         "date and stay unused until the table is opened exclusive, which makes them again";
}

// Posts the notice at most once per open table; reset clears run_told_.
void WorkArea::tell_unfinished_run() {
  if (run_told_ || !file_) return;
  run_told_ = true;
  ws_->post_notice(Workspace::unfinished_run_notice(path()));
}

// Opens the table exclusive in a temporary workspace made the field host for the rebuild; the Host
// guard restores the previous host on every exit, including the early return, and the result is
// true once the exclusive open succeeded, whether or not the rebuild did.
bool Workspace::finish_bulk_run(const std::string& table, const std::vector<std::string>& files) {
  Workspace w;
  w.finishing_run_ = true;
  struct Host {
    FieldHost* was = field_host();
    ~Host() { set_field_host(was); }
  } host;
  set_field_host(&w);  // the tags' keys are evaluated on w's records
  if (!w.open(table, Share::Exclusive)) return false;  // another open holds it: a later open does it
  WorkArea& a = w.current();
  for (const std::string& f : files) {
    bool open = false;
    // A stale file already open as one of the table's orders is not opened again.
    for (int n = 1; n <= a.order_count() && !open; ++n) open = same_file(a.order_file(n), f);
    if (!open && find_existing(f)) a.open_index(f);
  }
  TableStatus st = a.rebuild_indexes();
  while (w.has_notice()) post_notice(w.take_notice());  // an index file that could not be read
  if (st) {
    // The index files are exact again: the mark goes while the table is still held.
    RunMark::clear_left(table);
    post_notice(table + ": the table was being changed when its writer stopped; its indexes "
                "were made again");
  }
  w.close();
  return true;
}

void Workspace::close() { close(selected_); }

// Numbers outside 1..kAreas and unused areas are ignored; relations pointing at n are removed only
// from lower areas, since set_relation allows no others.
void Workspace::close(int n) {
  if (n < 1 || n > kAreas) return;
  WorkArea& a = area(n);
  if (!a.used()) return;
  a.flush();
  a.list_waiting();
  for (int i = 1; i < n; ++i)
    std::erase_if(area(i).relations_, [n](const WorkArea::Relation& r) { return r.target == n; });
  a.reset();
  bump();
}

void Workspace::close_all() {
  // Each close also drops the relations that pointed at the area being closed.
  for (int n = kAreas; n >= 1; --n) close(n);
}

// Every open area is committed even after a failure; the first failure is returned.
TableStatus Workspace::commit_all() {
  TableStatus st;
  for (auto& a : areas_) {
    if (!a->used()) continue;
    TableStatus r = a->commit();
    if (!r && st) st = r;
  }
  return st;
}

// Finds another area's table, memo or order file that is the same file as path, comparing device
// and inode from stat so different spellings of one file match; returns the path as that area
// holds it, or empty when the file is missing or nothing matches.
std::string Workspace::open_file_like(std::string_view path, int except) {
  const std::optional<std::string> found = find_existing(path);
  struct stat want;
  if (!found || ::stat(found->c_str(), &want) != 0) return {};
  auto same = [&](const std::string& p) {
    struct stat st;
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && st.st_dev == want.st_dev &&
           st.st_ino == want.st_ino;
  };
  for (int n = 1; n <= kAreas; ++n) {
    WorkArea& a = area(n);
    if (n == except || !a.used()) continue;
    if (same(a.path())) return a.path();
    if (const MemoFile* m = a.file_->memo(); m && same(m->path())) return m->path();
    for (int o = 1; o <= a.order_count(); ++o)
      if (same(a.order_file(o))) return a.order_file(o);
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// The evaluator's view

std::optional<FieldRef> Workspace::find_field(std::string_view alias, std::string_view name) {
  // No alias means the selected area; FIELD and _FIELD also mean it, but only when no open area
  // has that alias; any other unknown alias gives no field.
  int n = selected_;
  if (!alias.empty()) {
    n = find_alias(alias);
    if (n == 0) {
      std::string a = alias_key(alias);
      if (a != "FIELD" && a != "_FIELD") return std::nullopt;
      n = selected_;
    }
  }
  WorkArea& a = area(n);
  if (!a.used()) return std::nullopt;
  int i = a.field_index(name);
  if (i < 0) return std::nullopt;
  return FieldRef{n, i};
}

void Workspace::get_field(FieldRef f, Value& out) {
  // The FieldRef is checked again on each use because the area may have been closed or reopened
  // since find_field; failures reach the evaluator as EvalError.
  if (f.area < 1 || f.area > kAreas) throw EvalError("no such work area");
  WorkArea& a = area(f.area);
  if (!a.used() || f.index < 0 || f.index >= a.field_count()) throw EvalError("no such field");
  TableStatus st = a.get(f.index, out);
  if (!st) throw EvalError(st.message);
}

void Workspace::put_field(FieldRef f, const Value& v) {
  if (f.area < 1 || f.area > kAreas) throw EvalError("no such work area");
  WorkArea& a = area(f.area);
  if (!a.used() || f.index < 0 || f.index >= a.field_count()) throw EvalError("no such field");
  TableStatus st = a.put(f.index, v);
  if (!st) throw EvalError(st.message);
}

// Missing, nil or 0 mean the selected area; a number is truncated and must lie in 1..kAreas; text
// is an alias, giving 0 when unknown, which table_function treats as no area.
int Workspace::area_arg(std::span<const Value> args, size_t i) const {
  if (args.size() <= i || args[i].is_nil()) return selected_;
  const Value& v = args[i];
  if (v.is_num()) {
    int n = int(v.num());
    if (n == 0) return selected_;
    if (n < 1 || n > kAreas) throw EvalError("work area out of range");
    return n;
  }
  if (v.is_text()) return find_alias(v.str());
  throw EvalError("argument error: work area expected");
}

Value Workspace::table_function(std::string_view name, std::span<const Value> args) {
  std::string fn = upper_text(name);
  // Functions asked about an absent or unused area answer 0, false or an empty string instead of
  // failing.
  auto area_or_null = [&](size_t i) -> WorkArea* {
    int n = area_arg(args, i);
    if (n == 0) return nullptr;
    WorkArea& a = area(n);
    return a.used() ? &a : nullptr;
  };
  if (fn == "RECNO") {
    WorkArea* a = area_or_null(0);
    return Value::number(a ? a->recno() : 0);
  }
  if (fn == "RECCOUNT" || fn == "LASTREC") {
    WorkArea* a = area_or_null(0);
    return Value::number(a ? a->record_count() : 0);
  }
  if (fn == "DELETED") {
    WorkArea* a = area_or_null(0);
    return Value::logic(a && a->deleted());
  }
  if (fn == "EOF") {
    WorkArea* a = area_or_null(0);
    return Value::logic(a && a->eof());
  }
  if (fn == "BOF") {
    WorkArea* a = area_or_null(0);
    return Value::logic(a && a->bof());
  }
  if (fn == "FOUND") {
    WorkArea* a = area_or_null(0);
    return Value::logic(a && a->found());
  }
  if (fn == "ALIAS") {
    WorkArea* a = area_or_null(0);
    return Value::text(a ? a->alias() : std::string());
  }
  if (fn == "SELECT") {
    // An alias gives its area number or 0; a number gives itself after the range check, with 0
    // meaning the selected area.
    if (args.empty() || args[0].is_nil()) return Value::number(selected_);
    if (args[0].is_text()) return Value::number(find_alias(args[0].str()));
    if (args[0].is_num()) return Value::number(area_arg(args, 0));
    throw EvalError("argument error: SELECT");
  }
  if (fn == "FIELD") {
    // The field position is one-based: FIELD(1) names the first field, and an out-of-range
    // position gives "".
    if (args.empty() || !args[0].is_num()) throw EvalError("argument error: FIELD");
    WorkArea* a = area_or_null(1);
    int i = int(args[0].num());
    if (!a || i < 1 || i > a->field_count()) return Value::text("");
    return Value::text(a->field(i - 1).name);
  }
  throw EvalError("unknown table function " + fn);
}

}  // namespace dv
