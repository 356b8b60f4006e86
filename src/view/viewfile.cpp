// View files: Save > View writes the whole view into a view file; a view file named on the
// command line is read back into the empty view at start-up.
//
// A view file is a DBF table (version 0x03, no memo file) with two fields, in this order:
//   ITEM_NAME  C 10    the item's name in lower case on its head record, blank on the others
//   CONTENTS   C 10    10 characters of the item's value
// so every record is 21 bytes (the delete flag and the two fields). An item is a head record
// followed by one continuation record per further 10 characters of its value; a value of 10
// characters or less (also the empty value) is one record; every character is kept, blanks too.
// A list is a run of items of one name, one per used entry, in list order. The items:
//   cur_dir                  the first item of the view file last read ("" when none was read)
//   n_files                  the open-file count in decimal digits
//   kf1..kf6                 one per channel that holds a table and has a filter
//   dbf                      one per table, channel 1 first
//   ntx1..ntx6               per channel holding a table, one per used index entry
//   field_n1..field_n6       per channel holding a table, one per used field entry
//   s_relate, k_relate, t_relate   the relation list, each list a run of its own
// Older files hold a single item "k_filter" (the filter of channel 1) as their third item.
// A reader joins the parts of a value as stored and removes the blanks at the end of the whole.
//
// The file is written and read in work area 10 (the scratch area) under the alias kkyytttt.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "platform/expr.h"
#include "platform/files.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "shell/dialog.h"
#include "shell/kytnet.h"
#include "shell/kytutil.h"
#include "shell/routine_args.h"
#include "shell/state.h"
#include "view/view.h"
#include "view/view_internal.h"

namespace dv {

using namespace view;

namespace {

constexpr int kScratchArea = 10;
constexpr const char* kAlias = "kkyytttt";
constexpr const char* kTempName = "kkyytttt.vew";  // a view file while it is written
constexpr int kHelpView = 21;  // "SAVE / RESTORE VIEW"
constexpr size_t kNameLength = 12;  // a view file is named by at most 12 characters
constexpr size_t kChunk = 10;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string first12(std::string_view s) { return std::string(s.substr(0, kNameLength)); }

// The file a file entry's text names. A pick-list entry (name blank-filled to 12, "-", six
// digits, "K") names the file in its first 12 characters; any other text, typed or given on the
// command line, is the name itself: cutting a longer name or a path to 12 characters would read
// or write a file the user never named.
bool is_pick_list_entry(std::string_view s) {
  if (s.size() != kNameLength + 8 || s[kNameLength] != '-' || s.back() != 'K') return false;
  const std::string_view size = s.substr(kNameLength + 1, 6);
  return size == "******" || size.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string entry_file(std::string_view s) {
  if (rtrim(first12(s)).empty()) return {};  // no name begins with 12 blanks
  return rtrim(is_pick_list_entry(s) ? first12(s) : std::string(s));
}

// Keeps help_code at the view topic while it lives.
class HelpTopic {
 public:
  HelpTopic() : saved_(pv().help_code.get()) { pv().help_code.set(kHelpView); }
  ~HelpTopic() { pv().help_code.set(saved_); }
  HelpTopic(const HelpTopic&) = delete;
  HelpTopic& operator=(const HelpTopic&) = delete;

 private:
  double saved_;
};

// ---- Writing ---------------------------------------------------------------------------------

// The value into CONTENTS of the current record (the field keeps its first 10 characters), then
// one appended record with a blank ITEM_NAME for every further 10 characters. Stops at the first
// failed write and tells why.
TableStatus put_value(WorkArea& a, int contents_i, std::string_view value) {
  TableStatus st = a.put(contents_i, Value::text(value.substr(0, kChunk)));
  for (size_t at = kChunk; st && at < value.size(); at += kChunk) {
    st = a.append_blank();
    if (st) st = a.put(contents_i, Value::text(value.substr(at, kChunk)));
  }
  return st;
}

// Appends the items of a view to the open view file, stopping at the first failed write.
class ItemWriter {
 public:
  explicit ItemWriter(WorkArea& a) : a_(a) {}

  // One item: a head record with its name, then the value in parts of 10 characters.
  void item(std::string_view name, std::string_view value) {
    if (st_) st_ = a_.append_blank();
    if (st_) st_ = a_.put(0, Value::text(name));
    if (st_) st_ = put_value(a_, 1, value);
  }
  void run(std::string_view name, const Array& list) {
    const int used = AFULL(list);
    for (int i = 1; i <= used; ++i) item(name, entry(list, i));
  }
  const TableStatus& status() const { return st_; }

 private:
  WorkArea& a_;
  TableStatus st_;
};

void write_view(ItemWriter& w) {
  const ProgramVars& v = pv();
  w.item("cur_dir", v.cur_dir.get());
  w.item("n_files", std::to_string(static_cast<long long>(v.n_files.get())));
  const int tables_in_view = table_count();
  for (int ch = 1; ch <= tables_in_view; ++ch) {
    const std::string kf = filter(ch);
    if (!kf.empty()) w.item("kf" + std::to_string(ch), kf);
  }
  for (int ch = 1; ch <= tables_in_view; ++ch) w.item("dbf", table(ch));
  for (int ch = 1; ch <= tables_in_view; ++ch) w.run("ntx" + std::to_string(ch), ntx(ch));
  for (int ch = 1; ch <= tables_in_view; ++ch) w.run("field_n" + std::to_string(ch), fields(ch));
  w.run("s_relate", v.s_relate.get());
  w.run("k_relate", v.k_relate.get());
  w.run("t_relate", v.t_relate.get());
}

// Whether a file (not a directory) of that name exists; names are found without regard to case.
bool exists_here(const std::string& name) {
  if (name.empty()) return false;
  std::optional<std::string> found = find_existing(name);
  std::error_code ec;
  return found && !std::filesystem::is_directory(*found, ec);
}

// True when the file is the table of a channel of the view, under whatever spelling.
bool is_view_table(const std::string& file) {
  Workspace& ws = tables();
  for (int ch = 1; ch <= kChannels && !table(ch).empty(); ++ch) {
    if (same_file(file, default_name(table(ch), ".DBF"))) return true;
    if (ws.area(ch).used() && same_file(file, ws.area(ch).path())) return true;
  }
  return false;
}

// True when the file opens as a table with the character fields ITEM_NAME and CONTENTS. It is
// looked at read-only in the scratch area, which is left closed.
bool reads_as_view_file(const std::string& file) {
  Workspace& ws = tables();
  const int was = ws.selected();
  ws.select(kScratchArea);
  bool view_file = false;
  if (ws.open(file, Share::Shared, kAlias, true)) {
    const WorkArea& a = ws.current();
    const int n = a.field_index("ITEM_NAME"), c = a.field_index("CONTENTS");
    view_file = n >= 0 && c >= 0 && a.field(n).type == 'C' && a.field(c).type == 'C';
  }
  ws.close(kScratchArea);
  ws.set_net_error(false);
  ws.select(was);
  return view_file;
}

// A new view file of the current directory joins the pick list when it has room.
void add_to_pick_list(const std::string& file, bool existed) {
  if (!file.ends_with(".VEW")) return;
  if (existed || !exists_here(NAME(file) + ".VEW")) return;
  const Value* list = find_var("vew_list");
  if (!list || !list->is_array()) return;
  Array& l = *list->arr();
  const int used = AFULL(l);
  if (size_t(used) >= l.size()) return;
  l[size_t(used)] = Value::text(file);
  ARRAY_SORT(l);
}

// ---- Reading ---------------------------------------------------------------------------------

struct Record {
  std::string name;      // ITEM_NAME without trailing blanks, in lower case
  std::string contents;  // CONTENTS as stored
  uint32_t recno = 0;
};

// Walks the records of a view file item by item. Every call moves on by at least one record, so
// no file makes it loop.
class ItemReader {
 public:
  explicit ItemReader(std::vector<Record> recs) : recs_(std::move(recs)) {}

  bool done() const { return at_ >= recs_.size(); }
  // The name of the item at the reading position ("" for a continuation record).
  const std::string& name() const { return recs_[at_].name; }
  const Record& current() const { return recs_[at_]; }
  // Reads one value: the current record's CONTENTS and those of the continuation records after
  // it, joined, the blanks at the end of the whole removed.
  std::string value() {
    std::string v = recs_[at_++].contents;
    while (at_ < recs_.size() && recs_[at_].name.empty()) v += recs_[at_++].contents;
    return rtrim(v);
  }
  // Passes over a record that does not start an item.
  void skip_record() { ++at_; }

 private:
  std::vector<Record> recs_;
  size_t at_ = 0;
};

std::optional<std::vector<Record>> read_records(WorkArea& a, int name_i, int contents_i) {
  std::vector<Record> out;
  const uint32_t count = a.record_count();
  Value name, contents;
  for (uint32_t r = 1; r <= count; ++r) {
    a.go_to(r);
    if (a.eof()) break;
    if (!a.get(name_i, name) || !a.get(contents_i, contents)) return std::nullopt;
    out.push_back({lower(rtrim(text_of(name))), text_of(contents), r});
  }
  return out;
}

// The digit of a per-channel item name ("kf3" with stem "kf": 3), 0 when it is not stem + 1..6.
int channel_digit(const std::string& name, std::string_view stem) {
  if (name.size() != stem.size() + 1 || name.compare(0, stem.size(), stem) != 0) return 0;
  const char d = name.back();
  return d >= '1' && d <= '0' + kChannels ? d - '0' : 0;
}

// The list that items of that name fill, or nullptr for a name the format does not have.
Array* list_for(const std::string& name) {
  const ProgramVars& v = pv();
  if (name == "dbf") return &v.dbf.get();
  if (name == "s_relate") return &v.s_relate.get();
  if (name == "k_relate") return &v.k_relate.get();
  if (name == "t_relate") return &v.t_relate.get();
  if (int ch = channel_digit(name, "ntx")) return &ntx(ch);
  if (int ch = channel_digit(name, "field_n")) return &fields(ch);
  return nullptr;
}

bool is_relation_list(const std::string& name) {
  return name == "s_relate" || name == "k_relate" || name == "t_relate";
}

// "k_filter" as an older file's third item: renamed "kf1" in the file (under a record lock in a
// shared run; when the lock is refused the file keeps the old name and the filter is read all
// the same).
void upgrade_old_filter(WorkArea& a, int name_i, uint32_t recno) {
  a.go_to(recno);
  if (NETMODE() && !NETRLOCK()) return;
  a.put(name_i, Value::text("kf1"));
  a.commit();
  a.unlock();
}

// The number a text starts with (blanks before it allowed), 0 when it starts with none.
double number_of(const std::string& text) {
  const char* s = text.c_str();
  char* end = nullptr;
  const double n = std::strtod(s, &end);
  return end == s ? 0 : n;
}

void read_items(ItemReader& in, WorkArea& a, int name_i) {
  const ProgramVars& v = pv();
  // The first two items by position, whatever their names.
  if (!in.done()) v.cur_dir.set(in.value());
  if (!in.done()) v.n_files.set(number_of(in.value()));
  // The filters.
  if (!in.done() && in.name() == "k_filter") {
    upgrade_old_filter(a, name_i, in.current().recno);
    set_filter_text(1, in.value());
  } else {
    while (!in.done() && in.name().rfind("kf", 0) == 0) {
      const int ch = channel_digit(in.name(), "kf");
      const std::string value = in.value();
      if (ch) set_filter_text(ch, value);
    }
  }
  // The lists, each from its run of items. A name the format does not have, a second run of a
  // list already read and entries beyond a list's length are passed over; so is a continuation
  // record where an item should start. Empty entries are not stored (the used entries must form
  // a prefix), except in the relation lists, which are read by position and checked afterwards.
  std::set<std::string> read;
  while (!in.done()) {
    const std::string name = in.name();
    if (name.empty()) {
      in.skip_record();
      continue;
    }
    Array* list = read.count(name) ? nullptr : list_for(name);
    read.insert(name);
    const bool by_position = is_relation_list(name);
    size_t next = 0;
    while (!in.done() && in.name() == name) {
      const std::string value = in.value();
      if (!list || next >= list->size() || (value.empty() && !by_position)) continue;
      (*list)[next++] = Value::text(value);
    }
  }
}

constexpr const char* kBadRelation = "Invalid relation key ";

// Tells what a restore could not bring back: the text stands on the message line at once, and
// the first of them waits in view_err for the set-up screen, which shows it again when it starts.
void restore_message(const std::string& message) {
  ERROR_MSG(message);
  if (pv().view_err.get().empty()) pv().view_err.set(message);
}

// The message for a relation whose source or target (direction "from" or "into"; the entry is
// the area letter and the alias) is not a table of the view.
std::string relation_message(std::string_view direction, const std::string& end) {
  return "Can't set relation " + std::string(direction) + " " +
         rtrim(end.empty() ? end : end.substr(1));
}

// Before the table of channel ch leaves the view: the first relation that leads into it or out of
// it is named in the restore's message.
void note_relations_leaving(int ch) {
  const ProgramVars& v = pv();
  const Array& s = v.s_relate.get();
  const Array& k = v.k_relate.get();
  const Array& t = v.t_relate.get();
  for (int i = 1; i <= AFULL(k); ++i) {
    if (channel_of(entry(t, i)) == ch) return restore_message(relation_message("into", entry(t, i)));
    if (channel_of(entry(s, i)) == ch) return restore_message(relation_message("from", entry(s, i)));
  }
}

// With every table open: a relation whose key the relation editor would refuse (its type is not
// that of the target's controlling key, or "N" when the target has none) is taken out of the view
// and named in the restore's message, instead of relating every record to nothing.
void drop_relations_of_wrong_type() {
  const ProgramVars& v = pv();
  Array& s = v.s_relate.get();
  Array& k = v.k_relate.get();
  Array& t = v.t_relate.get();
  for (int i = 1; i <= AFULL(k);) {
    const std::string key = entry(k, i);
    if (relation_key_fits(channel_of(entry(s, i)), channel_of(entry(t, i)), key)) {
      ++i;
      continue;
    }
    restore_message(kBadRelation + key);
    ARRAY_DEL(s, i);
    ARRAY_DEL(k, i);
    ARRAY_DEL(t, i);
  }
}

// Brings what was read into line with the view's rules: channels without a table hold nothing,
// a relation joins two tables of the view by their letters and aliases with the target after the
// source, and n_files counts the tables and index entries.
void check_view() {
  const ProgramVars& v = pv();
  const int tc = table_count();
  for (int ch = tc + 1; ch <= kChannels; ++ch) {
    for (Value& e : ntx(ch)) e = Value::text("");
    for (Value& e : fields(ch)) e = Value::text("");
    set_filter_text(ch, "");
  }
  Array& s = v.s_relate.get();
  Array& k = v.k_relate.get();
  Array& t = v.t_relate.get();
  auto names_table = [&](const std::string& rel, int ch) {
    return upper(rtrim(rel.substr(1))) == upper(NAME(table(ch)));
  };
  size_t kept = 0;
  for (int i = 1; i <= kRelations; ++i) {
    const std::string src = entry(s, i), key = entry(k, i), tgt = entry(t, i);
    const int a = channel_of(src), b = channel_of(tgt);
    if (src.empty() && key.empty() && tgt.empty()) continue;
    if (b == 0 || b > tc || !names_table(tgt, b)) {
      restore_message(relation_message("into", tgt));
      continue;
    }
    if (a == 0 || a > tc || !names_table(src, a)) {
      restore_message(relation_message("from", src));
      continue;
    }
    if (key.empty() || b <= a) {
      restore_message(kBadRelation + key);
      continue;
    }
    s[kept] = Value::text(src);
    k[kept] = Value::text(key);
    t[kept] = Value::text(tgt);
    ++kept;
  }
  for (; kept < size_t(kRelations); ++kept) s[kept] = k[kept] = t[kept] = Value::text("");
  int files = tc;
  for (int ch = 1; ch <= tc; ++ch) files += AFULL(ntx(ch));
  if (v.n_files.get() != files) v.n_files.set(files);
}

}  // namespace

int PUT_LINE(std::string_view line) {
  WorkArea& a = tables().current();
  const int contents_i = a.used() ? a.field_index("CONTENTS") : -1;
  if (contents_i >= 0 && !a.eof()) put_value(a, contents_i, line);
  return 0;
}

std::string GET_LINE() {
  WorkArea& a = tables().current();
  const int name_i = a.used() ? a.field_index("ITEM_NAME") : -1;
  const int contents_i = a.used() ? a.field_index("CONTENTS") : -1;
  if (name_i < 0 || contents_i < 0 || a.eof()) return {};
  Value v;
  std::string value = a.get(contents_i, v) ? text_of(v) : std::string();
  for (a.skip(); !a.eof(); a.skip()) {
    if (!a.get(name_i, v) || !is_blank(text_of(v))) break;
    value += a.get(contents_i, v) ? text_of(v) : std::string();
  }
  return rtrim(value);
}

int SAVE_VIEW() {
  const ProgramVars& v = pv();
  HelpTopic help;
  PrivateFrame frame;
  std::string name = v.view_file.get();
  if (name.empty() && !table(1).empty()) name = NAME(table(1)) + ".VEW";
  create_private("filename", Value::text(name));
  FILEBOX(".VEW", "vew_list", "vcrea_titl", "do_creavew", true, 8);
  return 0;
}

int VCREA_TITL(int sysparam) { return BOX_TITLE(sysparam, "Save view as..."); }

bool DO_CREAVEW() {
  const ProgramVars& v = pv();
  const std::string file = entry_file(text_of(find_var("filename")));
  if (file.empty()) {
    ERROR_MSG("View file not selected");
    return false;
  }
  // An existing file of that name: an older view file is replaced; a table of the view is not
  // written over (its data would be lost while it is open); any other file only when the user
  // says so.
  const std::string target = default_name(file, ".DBF");
  if (exists_here(target)) {
    if (is_view_table(target)) {
      ERROR_MSG(file + " Is Currently Open");
      return false;
    }
    if (!reads_as_view_file(target) && RSVP(file + " Already Exists...Overwrite? (Y/N)") != "Y")
      return false;
  }
  Workspace& ws = tables();
  ws.select(kScratchArea);
  STAT_MSG("Generating View File");
  const bool existed = exists_here(NAME(file) + ".VEW");

  auto fail = [&](const std::string& message) {
    ws.close(kScratchArea);
    STAT_MSG("");
    if (!message.empty()) ERROR_MSG(message);
    return false;
  };
  // The view is written beside its final name and renamed over it once complete, so that a
  // failure or a crash half-way never leaves an older view file emptied.
  const std::string final_name = name_for_create(target);
  const std::string temp = split_name(final_name).dir + kTempName;
  auto fail_temp = [&](const std::string& message) {
    fail(message);
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    return false;
  };
  const FieldSpec layout[] = {{"ITEM_NAME", 'C', 10, 0}, {"CONTENTS", 'C', 10, 0}};
  if (TableStatus st = Workspace::create_table(temp, layout); !st) {
    // The work file is this program's own business: the user is told of the file asked for,
    // with the system's reason (the last part of the layer's message).
    const size_t reason = st.message.rfind(": ");
    return fail(file + ": cannot create" +
                (reason == std::string::npos ? std::string() : st.message.substr(reason)));
  }
  v.view_file.set(file);
  if (!NETUSE(temp, std::nullopt, 1, kAlias)) return fail_temp("");  // the open said why
  WorkArea& a = ws.current();
  ItemWriter w(a);
  write_view(w);
  TableStatus st = w.status();
  if (st) st = a.commit();
  if (!st) return fail_temp(st.message);
  ws.close(kScratchArea);
  std::error_code ec;
  std::filesystem::rename(temp, final_name, ec);
  if (ec) return fail_temp(final_name + ": " + ec.message());
  add_to_pick_list(file, existed);
  STAT_MSG("");
  return true;
}

int SET_FROM(bool /*from_view*/) {
  HelpTopic help;
  PrivateFrame frame;
  create_private("filename", Value::text(pv().view_file.get()));
  DO_OPENVEW();
  return 0;
}

bool DO_OPENVEW() {
  const ProgramVars& v = pv();
  const std::string whole = text_of(find_var("filename"));
  const std::string name12 = entry_file(whole);
  if (!exists_here(name12)) {
    restore_message("Can't open " + name12);
    return false;
  }
  Workspace& ws = tables();
  ws.select(kScratchArea);
  const std::string file = name12;
  // A file held by another program goes through the retries and the Abort / Retry question;
  // any other failure to open means the file is no view file.
  bool open = bool(ws.open(file, NETMODE() ? Share::Shared : Share::Exclusive, kAlias));
  if (!open && ws.net_error()) open = NETUSE(file, std::nullopt, 1, kAlias);
  WorkArea& a = ws.area(kScratchArea);
  const int name_i = open ? a.field_index("ITEM_NAME") : -1;
  const int contents_i = open ? a.field_index("CONTENTS") : -1;
  std::optional<std::vector<Record>> recs;
  if (name_i >= 0 && contents_i >= 0 && a.field(name_i).type == 'C' &&
      a.field(contents_i).type == 'C')
    recs = read_records(a, name_i, contents_i);
  if (!recs) {
    ws.close(kScratchArea);
    restore_message("Invalid view file");
    return false;
  }

  v.view_file.set(name12);
  v.need_field.set(true);
  v.need_ntx.set(true);
  v.need_relat.set(true);
  v.need_filtr.set(true);
  STAT_MSG("Restoring view");
  ItemReader in(std::move(*recs));
  read_items(in, a, name_i);
  ws.close(kScratchArea);
  check_view();

  // The tables into their channels. One that is missing or will not open leaves the view (the
  // open has told the user why), and the later ones move up into its channel; a relation that
  // led from or into it goes with it, and the user is told which.
  for (int ch = 1; ch <= kChannels && !table(ch).empty();) {
    ws.select(ch);
    if (NETUSE(table(ch))) {
      ++ch;
      continue;
    }
    note_relations_leaving(ch);
    clear_channel(ch, 2, false);
  }
  drop_relations_of_wrong_type();
  STAT_MSG("");
  return true;
}

// ---- Registration --------------------------------------------------------------------------

void register_view_routines() {
  register_routine("VCREA_TITL", [](Args a) { return num(VCREA_TITL(int_arg(a, 0, 1))); });
  register_routine("DO_CREAVEW", [](Args) { return Value::logic(DO_CREAVEW()); });
  register_routine("DO_OPENVEW", [](Args) { return Value::logic(DO_OPENVEW()); });
  register_routine("SAVE_VIEW", [](Args) { return num(SAVE_VIEW()); });
  register_routine("SET_FROM", [](Args a) { return num(SET_FROM(logic_arg(a, 0))); });
  register_routine("SETUP", [](Args) { return num(SETUP()); });
  register_routine("ALL_FIELDS", [](Args a) {
    return num(ALL_FIELDS(int_arg(a, 0, 1), *list_arg(a, 1, "ALL_FIELDS")));
  });
  register_routine("NOT_TARGET", [](Args a) { return num(NOT_TARGET(int_arg(a, 0, 0), logic_arg(a, 1))); });
  register_routine("DUP_NTX", [](Args a) { return num(DUP_NTX(text_arg(a, 0))); });
  register_routine("HI_CUR", [](Args) { return num(HI_CUR()); });
  register_routine("DEHI_CUR", [](Args) { return num(DEHI_CUR()); });
  register_routine("CLEAR_DBF", [](Args a) { return num(CLEAR_DBF(int_arg(a, 0, 0), int_arg(a, 1, 0))); });
}

}  // namespace dv
