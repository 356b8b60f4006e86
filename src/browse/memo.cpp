// The memo window of the browse: a memo field edited in a framed window over the grid (rows 10 to
// 22, columns 10 to 69), saved with Ctrl+W under a record lock, dropped with Esc.
#include <string>

#include "browse/browse.h"
#include "browse/browse_run.h"
#include "platform/components.h"
#include "platform/keyboard.h"
#include "platform/table.h"
#include "platform/terminal.h"
#include "shell/kythelp.h"
#include "shell/kytnet.h"
#include "shell/kytutil.h"
#include "shell/state.h"

namespace dv {

namespace {

const Rect kBox{10, 10, 22, 69};
const Rect kText{11, 11, 21, 68};

// Puts back the screen under the window and lowers box_open, however the window ends.
class MemoBox {
 public:
  MemoBox() : under_(term().save(kBox.top, kBox.left, kBox.bottom, kBox.right)) { pv().box_open.set(true); }
  ~MemoBox() {
    term().restore(under_);
    pv().box_open.set(false);
  }
  MemoBox(const MemoBox&) = delete;
  MemoBox& operator=(const MemoBox&) = delete;

 private:
  ScreenImage under_;
};

}  // namespace

namespace browse_detail {

bool memo_window(const CellColumn& column, bool append_mode, int main_area) {
  const ProgramVars& v = pv();
  Terminal& t = term();
  Workspace& ws = tables();
  WorkArea& a = ws.area(column.area);
  Value memo;
  if (TableStatus st = a.get(column.field, memo); !st) {
    // An unreadable memo is not opened: saving would write over it.
    ERRMSG("Unable to read the memo;" + st.message);
    ws.select(main_area);
    return false;
  }
  v.help_code.set(19);
  MemoBox box;
  t.set_color(color(8));
  t.clear(kBox.top, kBox.left, kBox.bottom, kBox.right);
  t.box(kBox.top, kBox.left, kBox.bottom, kBox.right, v.frame.get());
  t.write(kBox.top, (76 - int(column.entry.size())) / 2, "  " + column.entry + "  ", color(9));

  MemoEdit edit;
  edit.window = kText;
  edit.text = text_of(memo);
  edit.editable = true;
  edit.routine = [](int mode, int line, int col) { return XMEMO(mode, line, col); };
  const MemoResult r = memo_edit(edit);
  if (!r.saved) return false;

  ws.select(column.area);
  const bool ok = append_mode ? NETAPPBLANK() : NETRLOCK();  // the append row makes a new record
  if (ok) {
    TableStatus st = a.write_memo(column.field, r.text);
    if (st) st = ws.commit_all();
    a.unlock();
    if (!st) ERRMSG("Unable to write the memo;" + st.message);
  }
  ws.select(main_area);
  return true;
}

}  // namespace browse_detail

int XMEMO(int mode, int /*line*/, int /*col*/) {
  if (mode == memo::kIdle) return memo::kHandle;
  const ProgramVars& v = pv();
  const int k = last_key();
  v.keystroke.set(k);
  SYSMENU();
  if (v.local_func.get() == 1) {
    SYSHELP();
    return memo::kHandle;
  }
  if (k == key::Ins) {
    TOG_INSERT();
    return memo::kIgnore;
  }
  if (k == key::Esc && mode == memo::kKeyChanged)
    return RSVP("Ok To Lose Changes? (Y/N)") == "Y" ? memo::kHandle : memo::kIgnore;
  return memo::kHandle;
}

}  // namespace dv
