// Channel maintenance: emptying, inserting and deleting a channel of the view (CLEAR_DBF) with
// everything that belongs to its table, dropping the relations into a channel (NOT_TARGET), and
// finding the channel that lists an index file (DUP_NTX).
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "shell/kytnet.h"
#include "shell/kytutil.h"
#include "shell/state.h"
#include "view/view.h"
#include "view/view_internal.h"

namespace dv {

namespace view {

Array& array_var(const std::string& name) {
  Value& v = var(name);
  if (!v.is_array()) throw EvalError(name + " is not an array");
  return *v.arr();
}

int current_channel() { return int(pv().cur_area.get()); }

namespace {

void empty_list(Array& list) {
  for (Value& v : list) v = Value::text("");
}

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

void set_letter(Array& list, int i, char l) {
  std::string s = entry(list, i);
  if (s.empty()) return;
  s[0] = l;
  list[size_t(i - 1)] = Value::text(s);
}

}  // namespace

// Channel dst takes over the index list, field list, cursor rows and elements and filter of src.
void copy_channel(int dst, int src) {
  ntx(dst) = ntx(src);
  fields(dst) = fields(src);
  cursor_rows(dst) = cursor_rows(src);
  cursor_elems(dst) = cursor_elems(src);
  set_filter_text(dst, filter(src));
}

// An empty channel: no index files, no fields, no filter, the cursor on the first row of the
// index and field bands and on entry 1 of every band.
void reset_channel(int ch) {
  empty_list(ntx(ch));
  empty_list(fields(ch));
  set_filter_text(ch, "");
  Array& rows = cursor_rows(ch);
  Array& elems = cursor_elems(ch);
  const Array& row_a = array_var("row_a");
  for (size_t b = 1; b < 3 && b < rows.size() && b < row_a.size(); ++b) rows[b] = row_a[b];
  for (Value& e : elems) e = Value::number(1);
}

Array& ntx(int ch) { return array_var("ntx" + std::to_string(ch)); }
Array& fields(int ch) { return array_var("field_n" + std::to_string(ch)); }
Array& cursor_rows(int ch) { return array_var("_cr" + std::to_string(ch)); }
Array& cursor_elems(int ch) { return array_var("_el" + std::to_string(ch)); }

std::string filter(int ch) { return text_of_var("kf" + std::to_string(ch)); }

void set_filter_text(int ch, std::string_view text) { set_var("kf" + std::to_string(ch), Value::text(text)); }

std::string entry(const Array& list, int i) {
  if (i < 1 || size_t(i) > list.size()) return {};
  return text_of(list[size_t(i - 1)]);
}

std::string table(int ch) { return entry(pv().dbf.get(), ch); }

std::string dbf_at(int ch) { return text_of(pv().dbf.at(size_t(ch))); }

int table_count() { return AFULL(pv().dbf.get()); }

char letter(int ch) { return char('A' + ch - 1); }

int channel_of(std::string_view relation_entry) {
  if (relation_entry.empty()) return 0;
  const char c = relation_entry[0];
  return c >= 'A' && c <= 'F' ? c - 'A' + 1 : 0;
}

void clear_channel(int work_area, int shift, bool reopen) {
  const ProgramVars& v = pv();
  if (work_area < 1 || work_area > kChannels || table(work_area).empty()) return;
  Array& dbf = v.dbf.get();
  Workspace& ws = tables();

  // 1. The channels in use before any change (up to the last one that holds a table: a channel
  // just inserted may still stand empty between tables), and the alias of the table that leaves.
  int count = kChannels;
  while (count > 0 && table(count).empty()) --count;
  const std::string leaving = NAME(table(work_area));
  std::string pushed_out;  // inserting into a full view: the alias of channel 6's table

  // 2. The table list, and the files that leave the view.
  auto drop_files = [&](int ch) { v.n_files.set(v.n_files.get() - (AFULL(ntx(ch)) + 1)); };
  if (shift == 1) {
    if (!table(kChannels).empty()) {
      pushed_out = NAME(table(kChannels));
      drop_files(kChannels);
    }
    ARRAY_INS(dbf, work_area);
    if (work_area == kChannels) shift = 0;  // only channel 6 emptied: a clear of channel 6
  } else if (shift == 2) {
    drop_files(work_area);
    ARRAY_DEL(dbf, work_area);
    if (table(work_area).empty()) shift = 0;  // the last table went: a clear
  } else {
    shift = 0;
    dbf[size_t(work_area - 1)] = Value::text("");
    drop_files(work_area);
  }

  // 3. Filters that name the leaving table are emptied, then the work areas whose table left or
  // moved are closed. The filter texts are compared in upper case on both sides, since a user may
  // type an alias in any case.
  const std::string named = upper(shift == 1 ? pushed_out : leaving) + "->";
  for (int i = 1; i <= count; ++i) {
    ws.select(i);
    const std::string kf = filter(i);
    bool clear = false;
    if (!kf.empty()) {
      if (shift == 1) clear = !pushed_out.empty() && contains(upper(kf), named);
      else clear = i == work_area || (!leaving.empty() && contains(upper(kf), named));
    }
    if (clear) {
      ws.current().clear_filter();
      v.need_filtr.set(true);
      set_filter_text(i, "");
    }
    if (i == work_area || (shift != 0 && i > work_area)) ws.close(i);
  }

  // 4. The lists of the channels.
  if (shift == 0) {
    empty_list(ntx(work_area));
    empty_list(fields(work_area));
    set_filter_text(work_area, "");
  } else if (shift == 1) {
    v.need_filtr.set(true);
    v.need_ntx.set(true);
    int last = kChannels;  // the empty entry just inserted ends the prefix: look from the end
    while (last > work_area && table(last).empty()) --last;
    for (int ch = last; ch > work_area; --ch) copy_channel(ch, ch - 1);
    reset_channel(work_area);
  } else {
    v.need_filtr.set(true);
    v.need_ntx.set(true);
    int ch = work_area;
    for (; ch < kChannels && !table(ch).empty(); ++ch) copy_channel(ch, ch + 1);
    reset_channel(ch);
  }

  // 5.
  v.need_field.set(true);

  // 6. Relations: those of the leaving table go, the letters of the tables that moved follow them.
  const char L = letter(work_area);
  Array& s = v.s_relate.get();
  Array& k = v.k_relate.get();
  Array& t = v.t_relate.get();
  for (int i = 1; i <= AFULL(k);) {
    const std::string src = entry(s, i), tgt = entry(t, i);
    const char sl = src.empty() ? 0 : src[0], tl = tgt.empty() ? 0 : tgt[0];
    const bool drop = shift == 1 ? tl == 'F' : (sl == L || tl == L);
    if (drop) {
      ARRAY_DEL(s, i);
      ARRAY_DEL(k, i);
      ARRAY_DEL(t, i);
      v.need_relat.set(true);
      continue;
    }
    if (shift == 2) {
      if (sl > L) set_letter(s, i, char(sl - 1)), v.need_relat.set(true);
      if (tl > L) set_letter(t, i, char(tl - 1)), v.need_relat.set(true);
    } else if (shift == 1) {
      if (sl >= L) set_letter(s, i, char(sl + 1)), v.need_relat.set(true);
      if (tl >= L) set_letter(t, i, char(tl + 1)), v.need_relat.set(true);
    }
    ++i;
  }

  // 7. The tables that moved are opened in their new work areas; the raised flags make SETUP set
  // their index files, relations and filters. A moved table that will not open again leaves the
  // view (the open has told the user why), so that every channel that names a table has it open.
  if (shift == 0 || !reopen) return;
  for (int ch = kChannels; ch >= work_area; --ch) {
    const std::string name = table(ch);
    if (name.empty()) continue;
    ws.select(ch);
    if (!NETUSE(name)) clear_channel(ch, 2, true);
  }
}

}  // namespace view

using namespace view;

int CLEAR_DBF(int work_area, int shift) {
  clear_channel(work_area, shift, true);
  return 0;
}

int NOT_TARGET(int n, bool do_del) {
  if (n < 1 || n > kChannels) return 0;
  const ProgramVars& v = pv();
  const std::string target = std::string(1, letter(n)) + NAME(table(n));
  Array& s = v.s_relate.get();
  Array& k = v.k_relate.get();
  Array& t = v.t_relate.get();
  for (int i = 1; i <= AFULL(k);) {
    if (rtrim(entry(t, i)) != target) {
      ++i;
      continue;
    }
    v.need_relat.set(true);
    tables().select(n);
    tables().current().clear_relations();
    if (!do_del) {
      ++i;
      continue;
    }
    ARRAY_DEL(s, i);
    ARRAY_DEL(k, i);
    ARRAY_DEL(t, i);
  }
  return 0;
}

namespace {

// True when two listed names are one index file: the same text (trailing blanks aside), or two
// spellings that lead to the same file on disk, such as a typed "CUST.cdx" (the default
// extension is lower case) and the pick list's "CUST.CDX".
bool same_index_file(std::string_view listed_text, std::string_view wanted_text) {
  const std::string listed = rtrim(listed_text), wanted = rtrim(wanted_text);
  if (listed.empty()) return false;
  return listed == wanted || same_file(listed, wanted);
}

}  // namespace

int DUP_NTX(std::string_view ntx_file) {
  for (int ch = 1; ch <= kChannels && !table(ch).empty(); ++ch) {
    const Array& list = ntx(ch);
    const int used = AFULL(list);
    for (int i = 0; i < used; ++i)
      if (list[size_t(i)].is_text() && same_index_file(list[size_t(i)].str(), ntx_file)) return ch;
  }
  return 0;
}

}  // namespace dv
