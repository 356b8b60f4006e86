// Stand-ins for the screens and view routines that are not built yet (see placeholders.h).
#include "shell/placeholders.h"

#include <algorithm>
#include <string>

#include "platform/components.h"
#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "shell/kythelp.h"
#include "shell/kytutil.h"
#include "shell/state.h"

namespace dv {

namespace {

std::vector<std::string>& calls() {
  static std::vector<std::string> c;
  return c;
}

void note(std::string name) { calls().push_back(std::move(name)); }

std::string text_of(const Value& v) { return v.is_text() ? v.str() : std::string(); }

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Puts back what a line edit changed when it ends, also when the edit is left by an exception.
class LineEditGuard {
 public:
  explicit LineEditGuard(std::string colour) : colour_(std::move(colour)) {}
  ~LineEditGuard() {
    XKEY_NORM();
    term().set_color(colour_);
  }
  LineEditGuard(const LineEditGuard&) = delete;
  LineEditGuard& operator=(const LineEditGuard&) = delete;

 private:
  std::string colour_;
};

}  // namespace

const std::vector<std::string>& placeholder_calls() { return calls(); }
void clear_placeholder_calls() { calls().clear(); }

int SET_VIEW() {
  note("SET_VIEW");
  const ProgramVars& v = pv();
  term().set_color(color(1));
  term().clear(4, 0, term().max_row(), term().max_col());
  if (!v.view_err.get().empty()) {
    ERROR_MSG(v.view_err.get());
    v.view_err.set("");
  }
  std::string first = text_of(v.dbf.at(1));
  if (!first.empty()) {
    v.cur_area.set(1);
    v.cur_dbf.set(first);
  }
  for (;;) {
    if (!KEY_READY()) READ_KEY();
    if (v.local_func.get() == 1) SYSHELP();
    if (Q_CHECK()) {
      if (v.sysfunc.get() != v.cur_func.get()) return 0;  // a main function was chosen
      if (RSVP("Exit to DOS? (Y/N)") == "Y") {
        v.keystroke.set(27);
        return 0;
      }
      v.keystroke.set(0);
    }
  }
}

int SETUP() {
  note("SETUP");
  const ProgramVars& v = pv();
  STAT_MSG("Setting View");
  if (v.need_field.get()) {
    v.need_field.set(false);
    Array& list = v.field_list.get();
    size_t next = 0;
    for (int ch = 1; ch <= 6 && next < list.size(); ++ch) {
      std::string table = text_of(v.dbf.at(size_t(ch)));
      if (table.empty()) break;
      const Value& fields = var("field_n" + std::to_string(ch));
      if (!fields.is_array()) continue;
      const Array& names = *fields.arr();
      int used = AFULL(names);
      std::string prefix = ch == 1 ? std::string() : NAME(table) + "->";
      for (int i = 0; i < used && next < list.size(); ++i)
        list[next++] = Value::text(prefix + text_of(names[size_t(i)]));
    }
    for (; next < list.size(); ++next) list[next] = Value::text("");
  }
  STAT_MSG("");
  return 0;
}

int ALL_FIELDS(int work_area, Array& field_a) {
  note("ALL_FIELDS");
  STAT_MSG("Reading file structure");
  pv().need_field.set(true);
  Workspace& ws = tables();
  ws.select(work_area);
  const WorkArea& a = ws.current();
  size_t n = std::min(field_a.size(), size_t(a.field_count()));
  for (size_t i = 0; i < field_a.size(); ++i)
    field_a[i] = Value::text(i < n ? a.field(int(i)).name : std::string());
  STAT_MSG("");
  return 0;
}

int BROWSE() {
  note("BROWSE");
  STAT_MSG("Browse is not available yet");
  return 0;
}

int MODI_STRU() {
  note("MODI_STRU");
  STAT_MSG("The structure editor is not available yet");
  return 0;
}

int MAKE_NTX() {
  note("MAKE_NTX");
  STAT_MSG("The index builder is not available yet");
  return 0;
}

int CAPPREP() {
  note("CAPPREP");
  STAT_MSG("Copy, Append and Replace are not available yet");
  return 0;
}

int CLEAR_DBF(int, int) {
  note("CLEAR_DBF");
  return 0;
}

int SET_FROM(bool) {
  note("SET_FROM");
  return 0;
}

int HI_CUR() {
  note("HI_CUR");
  return 0;
}

int DEHI_CUR() {
  note("DEHI_CUR");
  return 0;
}

std::string ENTER_RC(std::string_view org_str, int r, int c, int max_len, std::string_view pfunc,
                     std::string_view cstring) {
  const ProgramVars& v = pv();
  XKEY_CLEAR();
  LineEditGuard guard(term().color());
  std::string wk = PAD(org_str, max_len);
  term().set_cursor_shape(CursorShape::Normal);
  term().set_color(cstring);
  EntryResult res = read_entry(EntryField{r, c, Value::text(wk), std::string(pfunc)});
  term().set_cursor_shape(CursorShape::Hidden);
  const int ended = last_key();
  v.keystroke.set(ended);
  if (v.error_on.get()) ERROR_OFF();
  if (ended == 27 || menu_key_of(ended) != 0) return {};
  return rtrim(text_of(res.value));
}

}  // namespace dv
