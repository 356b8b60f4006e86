// The program-wide state: the named variables every screen shares, their initial values, the
// screen style, the menu tables and the help titles.
#include "shell/state.h"

#include <array>
#include <string>

#include "platform/expr.h"
#include "shell/kythelp.h"
#include "shell/kytutil.h"

namespace dv {

namespace {

// The 48 program-wide variables, in the order they are made.
constexpr std::array<std::string_view, 48> kPublics = {
    "n_files",    "keystroke", "lkey",       "frame",      "sframe",    "more_up",
    "more_down",  "cur_dir",   "kf1",        "kf2",        "kf3",       "kf4",
    "kf5",        "kf6",       "need_field", "need_ntx",   "need_relat", "need_filtr",
    "help_code",  "view_err",  "cur_area",   "cur_dbf",    "cur_ntx",   "cur_fields",
    "error_on",   "exit_str",  "page",       "sysfunc",    "func_sel",  "cur_func",
    "local_func", "local_sel", "box_open",   "color1",     "color2",    "color3",
    "color4",     "color5",    "color6",     "color7",     "color8",    "color9",
    "color10",    "color11",   "color12",    "com_line",   "curs_on",   "helpfile"};

// color1 .. color12: colour set, monochrome set.
constexpr std::array<std::array<std::string_view, 2>, 12> kColors = {{
    {"W+/B,N/W,B", "W/N,N/W"},
    {"B/W", "N/W"},
    {"W+/R", "W+/N"},
    {"W+/B,B/W,,,W+/B", "W/N,N/W,,,W/N"},
    {"B/BG,B/W,,,W/BG", "W+/N,N/W,,,W/N"},
    {"W+/BG", "W/N"},
    {"B/BG,B/W", "W/N,N/W"},
    {"B/W,B/BG,,,B/W", "W/N,N/W,,,W/N"},
    {"W+/B,N/BG", "N/W,N/W"},
    {"B/BG", "N/W"},
    {"W+/BG", "N/W"},
    {"W+/B", "W+/N"},
}};

constexpr std::array<std::string_view, kHelpTopics> kHelpTitles = {
    "GENERAL INFORMATION", "FIELDS LISTS",       "BROWSE",          "CREATE / MODIFY STRUCTURE",
    "CREATE INDEX",        "OPEN DATABASE",      "FILTERS",         "OPEN INDEX",
    "SET RELATIONSHIP",    "LOCATE EXPRESSION",  "SDF / DELIMITED", "COPY",
    "SEEK EXPRESSION",     "GO TO RECORD NUMBER", "APPEND",         "FOR / WHILE",
    "SCOPE",               "DOS WINDOW",         "MEMO EDITOR",     "SKIP <n> RECORDS",
    "SAVE / RESTORE VIEW", "REPLACE"};

constexpr std::array<std::string_view, 8> kMenuTitles = {"Help", "Open",    "Create", "Save",
                                                         "Browse", "Utility", "Move", "Set"};

// The main procedure's arrays, by name and size (for the completeness check).
struct ArraySpec {
  std::string_view name;
  size_t size;
};
constexpr ArraySpec kArrays[] = {
    {"dbf", kChannels}, {"ntx1", 7},        {"ntx2", 7},        {"ntx3", 7},
    {"ntx4", 7},        {"ntx5", 7},        {"ntx6", 7},        {"expkey", 7},
    {"s_relate", 15},   {"k_relate", 15},   {"t_relate", 15},   {"field_n1", 500},
    {"field_n2", 500},  {"field_n3", 500},  {"field_n4", 500},  {"field_n5", 500},
    {"field_n6", 500},  {"field_list", 500}, {"row_a", 3},      {"row_x", 3},
    {"column", kChannels}, {"_cr1", 3},     {"_cr2", 3},        {"_cr3", 3},
    {"_cr4", 3},        {"_cr5", 3},        {"_cr6", 3},        {"_el1", 3},
    {"_el2", 3},        {"_el3", 3},        {"_el4", 3},        {"_el5", 3},
    {"_el6", 3},
};

Value text_array(size_t n) {
  Value a = Value::array(n);
  for (Value& e : *a.arr()) e = Value::text("");
  return a;
}

Value texts(std::initializer_list<std::string_view> items) {
  Value a = Value::array(items.size());
  size_t i = 0;
  for (std::string_view s : items) (*a.arr())[i++] = Value::text(s);
  return a;
}

Value numbers(std::initializer_list<double> items) {
  Value a = Value::array(items.size());
  size_t i = 0;
  for (double d : items) (*a.arr())[i++] = Value::number(d);
  return a;
}

}  // namespace

void create_public_vars() {
  for (std::string_view name : kPublics) create_public(name, Value::logic(false));
}

void set_colors(bool colour) {
  for (int n = 1; n <= 12; ++n)
    set_var("color" + std::to_string(n), Value::text(color_set_entry(n, colour)));
}

void set_frames() {
  const ProgramVars& v = pv();
  v.more_up.set("\x18");
  v.more_down.set("\x19");
  v.frame.set(kFrame);
  create_private("lframe", Value::text(kLFrame));
  create_private("mframe", Value::text(kMFrame));
  v.sframe.set(kSFrame);
}

void init_program_values() {
  const ProgramVars& v = pv();
  v.need_field.set(false);
  v.need_ntx.set(false);
  v.need_relat.set(false);
  v.need_filtr.set(false);
  v.box_open.set(false);
  for (int i = 1; i <= kChannels; ++i) set_var("kf" + std::to_string(i), Value::text(""));
  v.help_code.set(0);
  v.curs_on.set(false);
  v.cur_dir.set("");
  v.cur_dbf.set("");
  v.cur_ntx.set("");
  v.cur_fields.set("");
  v.cur_area.set(0);
  v.page.set(1);
  v.n_files.set(0);
  create_private("view_file", Value::text(""));
  v.view_err.set("");
}

void create_view_arrays() {
  create_private("dbf", text_array(kChannels));
  for (int i = 1; i <= kChannels; ++i) create_private("ntx" + std::to_string(i), text_array(7));
  create_private("expkey", Value::array(7));
  create_private("s_relate", text_array(15));
  create_private("k_relate", text_array(15));
  create_private("t_relate", text_array(15));
  for (int i = 1; i <= kChannels; ++i)
    create_private("field_n" + std::to_string(i), text_array(500));
  create_private("field_list", text_array(500));
  create_private("row_a", numbers({6, 10, 16}));
  create_private("row_x", numbers({6, 12, 22}));
  create_private("column", Value::array(kChannels));
  for (int i = 1; i <= kChannels; ++i) create_private("_cr" + std::to_string(i), Value::array(3));
  for (int i = 1; i <= kChannels; ++i) create_private("_el" + std::to_string(i), Value::array(3));
  Value titles = Value::array(kMenuTitles.size());
  for (size_t i = 0; i < kMenuTitles.size(); ++i) (*titles.arr())[i] = Value::text(kMenuTitles[i]);
  create_private("func_title", titles);
  create_private("menu_deflt", numbers({1, 1, 1, 1, 1, 1, 1, 1}));
  create_private("help_title", text_array(kHelpTopics));
}

void create_menu_tables() {
  pv().exit_str.set("356");

  create_private("help_m", texts({"Help"}));
  Value help_b = Value::array(1);
  (*help_b.arr())[0] = Value::logic(true);
  create_private("help_b", help_b);

  create_private("open_m", texts({"Database", "Index", "Tags", "Tela"}));
  create_private("open_b", texts({"sysfunc = 0 .AND. .NOT. box_open",
                                  "sysfunc = 0 .AND. .NOT. box_open .AND. .NOT. EMPTY(cur_dbf)",
                                  "sysfunc = 0 .AND. .NOT. box_open"}));

  create_private("create_m", texts({"Database", "Index"}));
  create_private("create_b", texts({"sysfunc = 0", "sysfunc = 0 .AND. .NOT. EMPTY(cur_dbf)"}));

  create_private("save_m", texts({"View", "Struct"}));
  create_private("save_b", texts({"sysfunc = 0 .AND. .NOT. box_open",
                                  "sysfunc = 3 .AND. func_sel = 1 .AND. .NOT. box_open"}));

  create_private("browse_m", texts({"Database", "View"}));
  create_private("browse_b", texts({"sysfunc = 0 .AND. .NOT. EMPTY(cur_dbf)",
                                    "sysfunc = 0 .AND. .NOT. EMPTY(dbf[1])"}));

  constexpr std::string_view kUtil = "sysfunc = 0 .AND. .NOT. EMPTY(cur_dbf)";
  create_private("utility_m", texts({"Copy", "Append", "Replace", "Pack", "Zap", "Run"}));
  create_private("utility_b", texts({kUtil, kUtil, kUtil, kUtil, kUtil, "sysfunc = 0"}));

  // Move: every element gets the shorter text, then the first (Seek) also needs a controlling
  // index.
  constexpr std::string_view kMove = "sysfunc = 5 .AND. .NOT. box_open";
  create_private("move_m", texts({"Seek", "Goto", "Locate", "Skip"}));
  Value& move_b = create_private("move_b", texts({kMove, kMove, kMove, kMove}));
  (*move_b.arr())[0].str() += " .AND. .NOT. EMPTY(cur_ntx)";

  create_private("set_m", texts({"Relation", "Filter", "Fields"}));
  create_private("set_b", texts({"sysfunc = 0 .AND. .NOT. box_open .AND. .NOT. EMPTY(dbf[2])",
                                 "sysfunc = 0 .AND. .NOT. box_open .AND. .NOT. EMPTY(cur_dbf)",
                                 "sysfunc = 0 .AND. .NOT. box_open .AND. .NOT. EMPTY(cur_dbf)"}));
}

void set_help_titles() {
  Array& t = pv().help_title.get();
  for (int n = 1; n <= kHelpTopics && size_t(n) <= t.size(); ++n)
    t[size_t(n - 1)] = Value::text(kHelpTitles[size_t(n - 1)]);
}

void create_file_lists(std::string_view ntx_mask) {
  struct List {
    std::string_view name;
    std::string mask;
  };
  const List lists[] = {{"dbf_list", "*.DBF"}, {"ntx_list", std::string(ntx_mask)}, {"vew_list", "*.VEW"}};
  for (const List& l : lists) {
    Value& v = create_private(l.name, text_array(size_t(pick_list_size(l.mask))));
    ARRAY_DIR(l.mask, *v.arr());
  }
}

void init_menu_state() {
  const ProgramVars& v = pv();
  v.local_func.set(0);
  v.local_sel.set(1);
  v.keystroke.set(0);
  v.lkey.set(0);
  v.sysfunc.set(0);
  v.func_sel.set(1);
}

void create_program_state(bool colour) {
  // The order of the main procedure's start-up; the drawing steps and the command line are its own.
  create_public_vars();
  set_colors(colour);
  set_frames();
  init_program_values();
  pv().helpfile.set(find_help_file());
  pv().com_line.set("");
  create_view_arrays();
  create_menu_tables();
  set_help_titles();
  create_file_lists();
  init_menu_state();
}

std::string_view help_topic_title(int n) {
  if (n < 1 || n > kHelpTopics) return {};
  return kHelpTitles[size_t(n - 1)];
}

std::string_view color_set_entry(int n, bool colour) {
  if (n < 1 || n > 12) return {};
  return kColors[size_t(n - 1)][colour ? 0 : 1];
}

const ProgramVars& pv() {
  static const ProgramVars* v = new ProgramVars;  // lives to the end, like the variables
  return *v;
}

const std::string& color(int n) {
  static const std::array<TextVar, 12> handles = {
      TextVar{"color1"}, TextVar{"color2"}, TextVar{"color3"},  TextVar{"color4"},
      TextVar{"color5"}, TextVar{"color6"}, TextVar{"color7"},  TextVar{"color8"},
      TextVar{"color9"}, TextVar{"color10"}, TextVar{"color11"}, TextVar{"color12"}};
  if (n < 1 || n > 12) throw EvalError("no colour " + std::to_string(n));
  return handles[size_t(n - 1)].get();
}

std::span<const std::string_view> public_var_names() { return kPublics; }

bool program_state_complete(std::string* missing) {
  auto check = [&](std::string_view name) {
    if (find_var(name)) return true;
    if (missing) *missing = std::string(name);
    return false;
  };
  for (std::string_view n : kPublics)
    if (!check(n)) return false;
  for (const ArraySpec& a : kArrays)
    if (!check(a.name)) return false;
  static constexpr std::string_view kOthers[] = {
      "lframe",   "mframe",    "view_file", "func_title", "menu_deflt", "help_title",
      "help_m",   "help_b",   "open_m",    "open_b",    "create_m",   "create_b",   "save_m",
      "save_b",   "browse_m", "browse_b",  "utility_m", "utility_b",  "move_m",     "move_b",
      "set_m",    "set_b",    "dbf_list",  "ntx_list",  "vew_list"};
  for (std::string_view n : kOthers)
    if (!check(n)) return false;
  return true;
}

}  // namespace dv
