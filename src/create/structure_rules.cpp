// The field rules of the structure editor: type names and widths, what a change of type or width
// does to a row, and the row check with its five messages.
#include <string>

#include "create/structure.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "shell/kytutil.h"
#include "shell/state.h"

namespace dv {

namespace {

// Only upper-case letters, digits and the underscore are accepted, so a name holding any
// lower-case letter is reported as illegal by check_row.
constexpr std::string_view kNameChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

// Fields of the structure table.
enum : int { kName = 0, kType = 1, kLen = 2, kDec = 3 };

bool offered(char type) { return type != 0 && kFieldTypes.find(type) != std::string_view::npos; }

}  // namespace

// A Character width is split across the two fields with dec as the high part: len 44 and dec 2
// give 256 * 2 + 44 = 556.
int stru_width(const StruRow& r) { return r.type == 'C' ? 256 * r.dec + r.len : r.len; }

std::string type_name(char type) {
  switch (type) {
    case 'C': return "Character";
    case 'N': return "Numeric  ";
    case 'D': return "Date     ";
    case 'L': return "Logical  ";
    case 'M': return "Memo     ";
    default: return PAD(std::string(1, type), 9);
  }
}

int last_column(char type) { return type == 'C' ? 3 : type == 'N' ? 4 : 2; }

// Choosing the row's current type changes nothing. Going from Character to Numeric keeps len and
// dec unless dec is non-zero or len is over 19, in which case the row becomes 10 wide with 0
// decimals.
void apply_type(StruRow& r, char type) {
  if (type == r.type) return;
  const char old = r.type;
  r.type = type;
  switch (type) {
    case 'C': r.dec = 0; break;
    case 'N':
      if (old == 'C' && (r.dec != 0 || r.len > 19)) {
        r.len = 10;
        r.dec = 0;
      }
      break;
    case 'D': r.len = 8; r.dec = 0; break;
    case 'L': r.len = 1; r.dec = 0; break;
    case 'M': r.len = 10; r.dec = 0; break;
    default: break;
  }
}

// For Character the width is split back into len and dec, so 300 gives len 44 and dec 1. Any other
// type refuses 256 or more and leaves dec as it was.
bool apply_width(StruRow& r, int width) {
  if (r.type == 'C') {
    r.len = width % 256;
    r.dec = width / 256;
    return true;
  }
  if (width >= 256) return false;
  r.len = width;
  return true;
}

// The checks run in order and the first one that fails is returned. Its column is 1 for the name,
// 3 for the width and 4 for the decimals; an empty RowFault, with column 0, means the row passed.
RowFault check_row(const StruRow& r, bool duplicate) {
  const std::string name = rtrim(r.name);
  if (name.empty()) return {1, "Blank Field Name"};
  bool legal = name.find_first_not_of(kNameChars) == std::string::npos;
  if (legal && ((name[0] >= '0' && name[0] <= '9') || name[0] == '_')) legal = false;
  if (!legal) return {1, "Illegal Field Name"};
  if (duplicate) return {1, "Duplicate Field Name"};
  if (offered(r.type)) {
    const int w = stru_width(r);
    // Character is checked by its combined width, 1 to 1024. Every other offered type is checked
    // by len alone, 1 to 19.
    const bool fits = r.type == 'C' ? w >= 1 && w <= 1024 : r.len >= 1 && r.len <= 19;
    if (!fits) return {3, "Invalid Field Width"};
    if (r.type == 'N' && (r.dec < 0 || r.dec > max_decimals(r.len)))
      return {4, "Invalid Decimal Width"};
  }
  return {};
}

// Without disp_err, a fault is shown only when Down was pressed, and never for a blank name.
bool fault_shown(const RowFault& f, bool disp_err, int key) {
  if (f.column == 0) return false;
  if (disp_err) return true;
  return key == key::Down && f.message != "Blank Field Name";
}

StruRow read_row() {
  WorkArea& a = tables().current();
  StruRow r;
  r.name = std::string(a.raw(kName));
  const std::string_view t = a.raw(kType);
  r.type = t.empty() ? ' ' : t[0];
  r.len = int(a.get(kLen).num());
  r.dec = int(a.get(kDec).num());
  return r;
}

void write_row(const StruRow& r) {
  WorkArea& a = tables().current();
  a.put(kName, Value::text(r.name));
  a.put(kType, Value::text(std::string(1, r.type)));
  a.put(kLen, Value::number(r.len));
  a.put(kDec, Value::number(r.dec));
}

int FIELD_CHECK(bool disp_err) {
  WorkArea& a = tables().current();
  const StruRow row = read_row();
  const uint32_t here = a.recno();
  bool duplicate = false;
  const uint32_t count = a.record_count();
  const std::string name = PAD(row.name, 10);
  // The raw name is compared with the row's name padded to 10 characters, so names that differ
  // only in trailing blanks count as the same.
  for (uint32_t n = 1; n <= count && !duplicate; ++n) {
    if (n == here) continue;
    a.go_to(n);
    duplicate = std::string(a.raw(kName)) == name;
  }
  // The scan moves the record pointer, so it must go back to the edited row before the caller
  // reads or writes it again.
  a.go_to(here);
  const RowFault f = check_row(row, duplicate);
  if (fault_shown(f, disp_err, int(pv().keystroke.get()))) ERROR_MSG(f.message);
  return f.column;
}

bool STRU_CK(bool disp_err) {
  LogicVar stru_ok("stru_ok");
  // Once stru_ok is set, later calls skip the check and stru_col is left as it is.
  if (stru_ok.get()) return true;
  const int col = FIELD_CHECK(disp_err);
  NumVar("stru_col").set(col);
  stru_ok.set(col == 0);
  return col == 0;
}

}  // namespace dv
