// Rebuilding a table with a new structure, so that its data survives whatever happens on the way.
//
// The table is held exclusive, the new table, its memo file and its index files are written beside
// the old ones and put in their place together by the table layer (WorkArea::restructure), so that
// a crash at any moment leaves all the old files or all the new ones. Work files named KKYYTTTT
// found in the directory are the remains of a save of an earlier version that did not finish: the
// rebuild refuses to start and leaves them alone.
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

constexpr const char* kWorkBase = "KKYYTTTT";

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

}  // namespace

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
  std::vector<FieldSpec> fields;
  if (TableStatus st = Workspace::read_structure(structure_path, fields); !st) return st;
  return rebuild_table(path, fields, carry, index_files, dropped);
}

TableStatus rebuild_table(const std::string& path, const std::vector<FieldSpec>& fields,
                          Carry carry, const std::vector<std::string>& index_files,
                          std::vector<std::string>* dropped) {
  Workspace& ws = tables();
  const int keep_selected = ws.selected();
  struct Reselect {
    Workspace& ws;
    int n;
    ~Reselect() { ws.select(n); }
  } reselect{ws, keep_selected};

  if (TableStatus st = check_work_files(path); !st) return st;
  auto found = find_existing(default_name(path, ".DBF"));
  if (!found) return TableStatus::failure(path + ": file not found");
  const std::string table = *found;
  RestructurePlan plan;
  plan.fields = fields;

  // The table must be ours alone while it is rewritten: another program writing to it meanwhile
  // would lose its writes.
  const int hold = ws.free_area();
  if (hold == 0) return TableStatus::failure("no free work area");
  ws.select(hold);
  if (TableStatus st = ws.open(table, Share::Exclusive, "KKYYHOLD"); !st) {
    if (ws.net_error()) return TableStatus::failure(table + ": Unable to obtain exclusive use");
    return st;
  }
  WorkArea& old = ws.area(hold);
  std::vector<FieldSpec> from;
  for (int i = 0; i < old.field_count(); ++i) from.push_back(old.field(i));

  for (size_t i = 0; i < plan.fields.size(); ++i) {
    const FieldSpec& to = plan.fields[i];
    RestructurePlan::Source s;
    if (carry == Carry::ByName) {
      s.from = old.field_index(to.name);
    } else if (i < from.size() && to.type != 'M' && from[i].type != 'M') {
      s.from = int(i);
    }
    if (s.from >= 0) {
      // A value that the carry would give back unchanged is copied as stored; so is a logical
      // carried by name, whatever byte it holds (an unset "?" stays unset).
      const FieldSpec& f = from[size_t(s.from)];
      const bool same = f.type == to.type && f.width == to.width && f.decimals == to.decimals;
      s.bytes = f.type == to.type &&
                (f.type == 'C' || (same && f.type != 'M' && f.type != 'L') ||
                 (same && f.type == 'L' && carry == Carry::ByName));
    }
    plan.sources.push_back(s);
  }
  plan.convert = [&](int i, std::string_view stored) {
    const FieldSpec& f = from[size_t(plan.sources[size_t(i)].from)];
    return carry == Carry::ByPosition ? line_text(f, stored)
                                      : carry_text(f, stored, plan.fields[size_t(i)]);
  };
  // A file whose tags cannot be read is removed by the rebuild; the caller sees that it is gone.
  std::vector<std::string> unread, gone;
  plan.indexes = index_plan(old, index_files, unread);
  TableStatus st;
  try {
    st = old.restructure(plan, gone);
  } catch (const EvalError& e) {
    ws.close(hold);
    st = TableStatus::failure(table + ": " + e.what());
  }
  if (dropped) *dropped = gone;
  return st;
}

}  // namespace dv
