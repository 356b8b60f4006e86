// Rebuilding a table with a new structure, so that its data survives whatever happens on the way.
//
// The steps, and what a crash after each leaves on disk:
//   1. the old memo file renamed to KKYYTTTT + its extension  -> old table under its name, memo
//                                                                under the work name
//   2. the old table renamed to KKYYTTTT.TMP                   -> both under the work names
//   3. the new table made under the old name, every record carried over, its files synced
//                                                              -> old files whole under the work
//                                                                names, a new table under the name
//   4. the index files made again for the new fields
//   5. the work files erased
// Renames never replace a file. Work files found before step 1 are the remains of a save that did
// not finish: the rebuild refuses to start and leaves them alone. A failure in steps 2 to 4 puts
// the old files back under their names and removes what was made.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "create/structure.h"
#include "platform/files.h"
#include "platform/table.h"
#include "shell/kytutil.h"

namespace dv {

namespace {

constexpr int kNewArea = 10;
constexpr const char* kWorkBase = "KKYYTTTT";

std::function<void(std::string_view)>& step_hook() {
  static std::function<void(std::string_view)> h;
  return h;
}

void step(std::string_view name) {
  if (step_hook()) step_hook()(name);
}

// A file of the directory whose name is this one under any letter case.
std::optional<std::string> existing_any_case(const std::string& dir, std::string_view file) {
  return find_existing(dir + std::string(file));
}

bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

std::string trimmed(std::string_view s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(a, e - a + 1));
}

// The number a text holds, when all of it (blanks around it aside) is one.
std::optional<double> number_in(std::string_view text) {
  const std::string t = trimmed(text);
  if (t.empty()) return std::nullopt;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+')) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size()) return std::nullopt;
  return v;
}

// The number as a numeric field of this width and decimals shows it, rounded half away from zero;
// "" when it does not fit.
std::string number_text(double v, int width, int dec) {
  const double scale = std::pow(10.0, dec);
  const double r = std::round(v * scale) / scale;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", width, dec, r);
  std::string s = buf;
  return int(s.size()) > width ? std::string() : s;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool real_date(std::string_view t) {
  if (t.size() != 8) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  const int y = std::atoi(std::string(t.substr(0, 4)).c_str());
  const int m = std::atoi(std::string(t.substr(4, 2)).c_str());
  const int d = std::atoi(std::string(t.substr(6, 2)).c_str());
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  return d <= days[m - 1] + (m == 2 && leap(y) ? 1 : 0);
}

// The text a field holds as a fixed-width line writes it: logicals as T or F, everything else as
// stored.
std::string line_text(const FieldSpec& f, std::string_view stored) {
  if (f.type == 'L') {
    const char c = stored.empty() ? ' ' : stored[0];
    return (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? "T" : "F";
  }
  return std::string(stored);
}

struct Files {
  std::string table;       // the table's name as found
  std::string memo;        // its memo file, "" when none
  std::string work_table;  // KKYYTTTT.TMP beside it
  std::string work_memo;   // KKYYTTTT + the memo's extension, "" when no memo
  std::string new_memo;    // the memo file the new table was made with, "" when none
};

class AreaClose {
 public:
  explicit AreaClose(int n) : n_(n) {}
  ~AreaClose() { tables().close(n_); }
  AreaClose(const AreaClose&) = delete;
  AreaClose& operator=(const AreaClose&) = delete;

 private:
  int n_;
};

// Carries every record of src into dst (both open, dst empty).
TableStatus carry_records(WorkArea& src, WorkArea& dst, Carry carry) {
  std::vector<int> map(size_t(dst.field_count()), -1);
  for (int i = 0; i < dst.field_count(); ++i) {
    if (carry == Carry::ByName) {
      map[size_t(i)] = src.field_index(dst.field(i).name);
    } else if (i < src.field_count() && dst.field(i).type != 'M' && src.field(i).type != 'M') {
      map[size_t(i)] = i;
    }
  }
  const uint32_t n = src.record_count();
  std::string memo;
  for (uint32_t r = 1; r <= n; ++r) {
    if (r == n / 2 + 1) step("carrying");
    src.go_to(r);
    TableStatus st = dst.append_blank();
    if (!st) return st;
    for (int i = 0; i < dst.field_count(); ++i) {
      const int j = map[size_t(i)];
      if (j < 0) continue;
      const FieldSpec& from = src.field(j);
      const FieldSpec& to = dst.field(i);
      std::string text;
      if (from.type == 'M') {
        st = src.read_memo(j, memo);
        if (!st) return st;
        text = carry_text(from, memo, to);
      } else if (carry == Carry::ByPosition) {
        text = line_text(from, src.raw(j));
      } else {
        text = carry_text(from, src.raw(j), to);
      }
      if (text.empty() || (to.type != 'M' && blank(text))) continue;
      st = to.type == 'M' ? dst.write_memo(i, text) : dst.put_text(i, text);
      if (!st) return st;
    }
    if (src.deleted()) {
      st = dst.set_deleted(true);
      if (!st) return st;
    }
  }
  return dst.commit();
}

// Puts the old files back under their names after a failed rebuild: the new table and its memo
// removed first, so that no rename replaces anything.
void roll_back(const Files& f, bool table_moved, bool memo_moved) {
  tables().close(kNewArea);
  if (table_moved) {
    erase_file(f.table);
    if (!f.new_memo.empty() && f.new_memo != f.memo) erase_file(f.new_memo);
  }
  if (memo_moved) {
    erase_file(f.memo);
    rename_new(f.work_memo, f.memo);
  }
  if (table_moved) rename_new(f.work_table, f.table);
}

}  // namespace

void set_rebuild_step_hook(std::function<void(std::string_view step)> hook) {
  step_hook() = std::move(hook);
}

std::string carry_text(const FieldSpec& from, std::string_view stored, const FieldSpec& to) {
  const char a = from.type, b = to.type;
  if (a == b && (a == 'M' || (from.width == to.width && from.decimals == to.decimals)))
    return std::string(stored);
  if (a == 'C' && b == 'C') return std::string(stored);
  if ((a == 'C' && b == 'M') || (a == 'M' && b == 'C')) return std::string(stored);
  if (a == 'N' && b == 'N') {
    if (blank(stored)) return {};
    auto v = number_in(stored);
    return v ? number_text(*v, to.width, to.decimals) : std::string();
  }
  if (a == 'C' && b == 'N') {
    auto v = number_in(stored);
    return v ? number_text(*v, to.width, to.decimals) : std::string();
  }
  if (a == 'N' && b == 'C') {
    const std::string t = trimmed(stored);
    return int(t.size()) <= to.width ? t : std::string();
  }
  if (a == 'D' && b == 'C') return to.width >= 8 && !blank(stored) ? std::string(stored) : std::string();
  if (a == 'C' && b == 'D') {
    const std::string t = trimmed(stored);
    return real_date(t) ? t : std::string();
  }
  if (a == 'L' && b == 'C') {
    const char c = stored.empty() ? ' ' : stored[0];
    if (c == 'T' || c == 't' || c == 'Y' || c == 'y') return "T";
    if (c == 'F' || c == 'f' || c == 'N' || c == 'n') return "F";
    return {};
  }
  return {};
}

TableStatus check_work_files(const std::string& path) {
  const std::string dir = split_name(native_path(path)).dir;
  // Remains of a save that did not finish are never read or erased as if they were new.
  for (const char* ext : {".TMP", ".FPT", ".DBT"}) {
    if (auto left = existing_any_case(dir, std::string(kWorkBase) + ext))
      return TableStatus::failure("Work file " + *left +
                                  " is left from an earlier save that did not finish");
  }
  return {};
}

TableStatus rebuild_table(const std::string& path, const std::string& structure_path, Carry carry,
                          const std::vector<std::string>& index_files,
                          std::vector<std::string>* dropped) {
  Workspace& ws = tables();
  const int keep_selected = ws.selected();
  struct Reselect {
    Workspace& ws;
    int n;
    ~Reselect() { ws.select(n); }
  } reselect{ws, keep_selected};

  if (TableStatus st = check_work_files(path); !st) return st;
  Files f;
  {
    auto found = find_existing(default_name(path, ".DBF"));
    if (!found) return TableStatus::failure(path + ": file not found");
    f.table = *found;
  }
  const std::string dir = split_name(f.table).dir;

  // The table must be ours alone while it is moved: another program writing to it meanwhile would
  // lose its writes.
  const int hold = ws.free_area();
  if (hold == 0) return TableStatus::failure("no free work area");
  bool has_memo = false;
  {
    ws.select(hold);
    TableStatus st = ws.open(f.table, Share::Exclusive, "KKYYHOLD");
    if (!st) {
      if (ws.net_error()) return TableStatus::failure(f.table + ": Unable to obtain exclusive use");
      return st;
    }
    for (const FieldSpec& fs : ws.area(hold).fields())
      if (fs.type == 'M') has_memo = true;
  }
  AreaClose close_hold(hold);
  if (has_memo) {
    for (const char* ext : {".fpt", ".dbt"}) {
      if (auto m = find_existing(with_extension(f.table, ext))) {
        f.memo = *m;
        f.work_memo = dir + kWorkBase + split_name(*m).ext;
        break;
      }
    }
  }
  f.work_table = dir + kWorkBase + ".TMP";

  std::string err;
  if (!f.memo.empty()) {
    if (!rename_new(f.memo, f.work_memo, &err)) return TableStatus::failure(err);
    step("memo moved");
  }
  if (!rename_new(f.table, f.work_table, &err)) {
    if (!f.memo.empty()) rename_new(f.work_memo, f.memo);
    return TableStatus::failure(err);
  }
  step("table moved");
  ws.close(hold);

  // From here on a failure puts the old files back.
  auto fail = [&](TableStatus st) {
    ws.close(hold);
    roll_back(f, true, !f.memo.empty());
    return st;
  };
  TableStatus st = Workspace::create_from_structure(f.table, structure_path);
  {
    std::vector<FieldSpec> fields;
    Workspace::read_structure(structure_path, fields);
    for (const FieldSpec& fs : fields)
      if (fs.type == 'M') {
        const bool upper = !split_name(f.table).ext.empty() && split_name(f.table).ext[1] >= 'A' &&
                           split_name(f.table).ext[1] <= 'Z';
        f.new_memo = with_extension(f.table, upper ? ".FPT" : ".fpt");
        break;
      }
  }
  if (!st) return fail(st);
  ws.select(hold);
  st = ws.open(f.work_table, Share::Exclusive, "KKYYTTTT");
  if (!st) return fail(st);
  ws.select(kNewArea);
  st = ws.open(f.table, Share::Exclusive);
  if (!st) return fail(st);
  try {
    st = carry_records(ws.area(hold), ws.area(kNewArea), carry);
  } catch (const EvalError& e) {
    st = TableStatus::failure(f.table + ": " + e.what());
  }
  if (!st) return fail(st);
  ws.close(hold);
  rebuild_indexes(ws.area(kNewArea), index_files, dropped);
  ws.close(kNewArea);
  ws.close(hold);
  step("carried");

  erase_file(f.work_table);
  if (!f.work_memo.empty()) erase_file(f.work_memo);
  sync_directory_of_file(f.table);
  return {};
}

}  // namespace dv
