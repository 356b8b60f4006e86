// The entry form: one field read with its picture, the shared insert flag, exit at the field's
// ends and the end-edit action that key bindings use.
#include <vector>

#include "platform/components.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "platform/ui/edit_buffer.h"

namespace dv {

namespace {

bool g_insert = false;
bool g_exit_at_ends = false;

// The entry forms that are reading now, innermost last: a key binding's action may open another
// form, and the end-edit action ends the innermost one.
std::vector<bool*>& reading_forms() {
  static std::vector<bool*> forms;
  return forms;
}

class ReadingForm {
 public:
  ReadingForm() { reading_forms().push_back(&ended_); }
  ~ReadingForm() { reading_forms().pop_back(); }
  ReadingForm(const ReadingForm&) = delete;
  ReadingForm& operator=(const ReadingForm&) = delete;
  bool ended() const { return ended_; }

 private:
  bool ended_ = false;
};

bool is_number_char(int k) { return (k >= '0' && k <= '9') || k == '-' || k == '.'; }

}  // namespace

bool insert_mode() { return g_insert; }
void set_insert_mode(bool on) { g_insert = on; }
bool exit_at_ends() { return g_exit_at_ends; }
void set_exit_at_ends(bool on) { g_exit_at_ends = on; }

void end_edit() {
  if (!reading_forms().empty()) *reading_forms().back() = true;
}

EntryResult read_entry(const EntryField& f) {
  EditBuffer buf(f.value, f.picture);
  ReadingForm form;
  Terminal& t = term();
  const Attr editing = t.color_spec().enhanced();

  bool keep = true;  // false: the read ends with the original value
  bool full = false;  // stay_when_full: typing filled the last position, the cursor is past it
  // A digit, sign or point refused in a number since the field last stayed open for it (or
  // since a correction): the number shown is not the one typed.
  bool number_cut = false;
  for (;;) {
    t.write(f.row, f.col, buf.visible(), editing);
    t.set_cursor(f.row, f.col + buf.pos() - buf.offset());
    ComponentKey k = wait_component_key();
    if (k.bound) {
      if (form.ended()) {
        keep = buf.value().has_value();
        break;
      }
      continue;
    }
    bool ending = false;
    switch (k.key) {
      case key::Esc:
        keep = false;
        ending = true;
        break;
      case key::Enter:
      case key::PgUp:
      case key::PgDn:
        ending = true;
        break;
      case key::Up:
      case key::Down:
        ending = exit_at_ends();
        break;
      // Past the end of a full field, Left comes back onto the last character and Backspace
      // deletes it.
      case key::Left:
        if (!full) buf.left();
        full = false;
        break;
      case key::Right: buf.right(); break;
      case key::Home: buf.home(); full = false; break;
      case key::End: buf.end(); break;
      // Deleting after the bell is a correction: the number is then the one typed.
      case key::Backspace:
        if (full) buf.del();
        else buf.backspace();
        full = number_cut = false;
        break;
      case key::Del: buf.del(); full = number_cut = false; break;
      case key::CtrlY: buf.clear_to_end(); full = number_cut = false; break;
      case key::Ins: set_insert_mode(!insert_mode()); break;
      default:
        if (k.key >= 32 && k.key <= 255) {
          const EditBuffer::Typed typed = full ? EditBuffer::Typed::Refused : buf.type(k.key, insert_mode());
          if (typed == EditBuffer::Typed::Refused) {
            t.beep();
            if (f.value.is_num() && is_number_char(k.key)) number_cut = true;
          } else if (typed == EditBuffer::Typed::Filled) {
            if (f.stay_when_full) full = true;
            else ending = true;
          }
        }
        break;
    }
    if (!ending) continue;
    if (keep && !buf.value()) {  // not a valid date: stay in the field
      if (f.invalid) f.invalid();
      buf.home();
      continue;
    }
    // The user sees the number as it stands before it is taken; the refused key rang already.
    if (keep && number_cut) {
      number_cut = false;
      continue;
    }
    break;
  }

  EntryResult r;
  r.value = keep ? *buf.value() : f.value;
  r.changed = !same_value(r.value, f.value);
  r.key = last_key();
  EditBuffer shown(r.value, f.picture);
  t.write(f.row, f.col, shown.visible(), t.color_spec().standard());
  return r;
}

}  // namespace dv
