// The program-wide state after start-up: every variable with its initial value, the screen style
// in both sets, the menu tables with their conditions, the help titles and the file pick lists.
#include <fstream>

#include "platform/expr.h"
#include "shell_test_util.h"

namespace dv::test {
namespace {

// Returns the variable's text, or a marker for any other type, so a wrong type shows up as a
// failed string comparison instead of a crash on str().
std::string text_of(std::string_view name) {
  const Value& v = var(name);
  return v.is_text() ? v.str() : "<not text>";
}

// Turns an array variable into strings so that a whole table can be checked with one EXPECT_EQ.
// Text is kept as it is, logicals become ".T." or ".F.", and anything else becomes "<other>". The
// named variable must hold an array, because arr() is dereferenced.
std::vector<std::string> texts_of(std::string_view name) {
  std::vector<std::string> out;
  for (const Value& v : *var(name).arr()) out.push_back(v.is_text() ? v.str() : v.is_logic() ? (v.logic_value() ? ".T." : ".F.") : "<other>");
  return out;
}

TEST(ProgramState, EveryVariableExistsWithItsSizeAndInitialValue) {
  Scenario s;
  fresh_state();
  std::string missing;
  // On failure, program_state_complete writes the absent names into missing, and the stream
  // operator shows them in the message.
  EXPECT_TRUE(program_state_complete(&missing)) << missing;
  EXPECT_EQ(public_var_names().size(), 48u);

  struct Num {
    const char* name;
    double value;
  };
  for (Num n : {Num{"n_files", 0}, Num{"keystroke", 0}, Num{"lkey", 0}, Num{"help_code", 0}, Num{"cur_area", 0},
                Num{"page", 1}, Num{"sysfunc", 0}, Num{"func_sel", 1}, Num{"local_func", 0},
                Num{"local_sel", 1}}) {
    // ASSERT comes before the value check so that num() is never read from a variable that is not
    // a number.
    ASSERT_TRUE(var(n.name).is_num()) << n.name;
    EXPECT_EQ(var(n.name).num(), n.value) << n.name;
  }
  for (const char* t : {"cur_dir", "kf1", "kf6", "view_err", "cur_dbf", "cur_ntx", "cur_fields", "view_file"})
    EXPECT_EQ(text_of(t), "") << t;
  for (const char* l : {"need_field", "need_ntx", "need_relat", "need_filtr", "box_open", "curs_on"}) {
    ASSERT_TRUE(var(l).is_logic()) << l;
    EXPECT_FALSE(var(l).logic_value()) << l;
  }
  EXPECT_EQ(text_of("exit_str"), "356");

  struct Arr {
    const char* name;
    size_t size;
  };
  // The pick lists have size 20 here because the fresh scenario directory holds no matching files,
  // so only the 20 free entries exist. The last test shows this count growing with each match.
  for (Arr a : {Arr{"dbf", 6}, Arr{"ntx1", 7}, Arr{"ntx6", 7}, Arr{"expkey", 7}, Arr{"s_relate", 15},
                Arr{"k_relate", 15}, Arr{"t_relate", 15}, Arr{"field_n1", 500}, Arr{"field_n6", 500},
                Arr{"field_list", 500}, Arr{"column", 6}, Arr{"_cr1", 3}, Arr{"_el6", 3}, Arr{"func_title", 8},
                Arr{"menu_deflt", 8}, Arr{"help_title", 22}, Arr{"dbf_list", 20}, Arr{"ntx_list", 20},
                Arr{"vew_list", 20}}) {
    ASSERT_TRUE(var(a.name).is_array()) << a.name;
    EXPECT_EQ(var(a.name).arr()->size(), a.size) << a.name;
  }
  // ntx3 and field_n2 are not in the size table above, but their elements are still checked here
  // to be empty text.
  for (const char* a : {"dbf", "ntx3", "s_relate", "field_n2", "field_list"})
    for (const Value& e : *var(a).arr()) ASSERT_TRUE(e.is_text() && e.str().empty()) << a;
  // Unlike dbf, whose elements start as empty text, expkey and column start with nil in their
  // first element.
  EXPECT_TRUE((*var("expkey").arr())[0].is_nil());
  EXPECT_TRUE((*var("column").arr())[0].is_nil());
  // These are C++ indexes from zero, so [2] is the third element of row_a and [1] is the second of
  // row_x.
  EXPECT_EQ((*var("row_a").arr())[2].num(), 16);
  EXPECT_EQ((*var("row_x").arr())[1].num(), 12);
  for (const Value& e : *var("menu_deflt").arr()) EXPECT_EQ(e.num(), 1);
  EXPECT_EQ(texts_of("func_title"),
            (std::vector<std::string>{"Help", "Open", "Create", "Save", "Browse", "Utility", "Move", "Set"}));
}

TEST(ProgramState, ScreenStyleInBothSets) {
  Scenario s;
  struct Case {
    int n;
    const char* colour;
    const char* mono;
  };
  const Case cases[] = {
      {1, "W+/B,N/W,B", "W/N,N/W"},          {2, "B/W", "N/W"},
      {3, "W+/R", "W+/N"},                   {4, "W+/B,B/W,,,W+/B", "W/N,N/W,,,W/N"},
      {5, "B/BG,B/W,,,W/BG", "W+/N,N/W,,,W/N"}, {6, "W+/BG", "W/N"},
      {7, "B/BG,B/W", "W/N,N/W"},            {8, "B/W,B/BG,,,B/W", "W/N,N/W,,,W/N"},
      {9, "W+/B,N/BG", "N/W,N/W"},           {10, "B/BG", "N/W"},
      {11, "W+/BG", "N/W"},                  {12, "W+/B", "W+/N"},
  };
  // The state is built twice, first in colour and then in mono. In each set, every style must
  // equal its expected text and must also be accepted by parse_color, including the forms with
  // empty ",,," slots.
  for (bool colour : {true, false}) {
    fresh_state(colour);
    for (const Case& c : cases) {
      EXPECT_EQ(color(c.n), colour ? c.colour : c.mono) << "color" << c.n;
      EXPECT_TRUE(parse_color(color(c.n))) << c.n;
    }
  }
  EXPECT_EQ(text_of("frame"), "\xD5\xCD\xB8\xB3\xBE\xCD\xD4\xB3");
  EXPECT_EQ(text_of("lframe"), "\xD1\xCD\xB8\xB3\xBE\xCD\xCF\xB3");
  EXPECT_EQ(text_of("mframe"), "\xC2\xC4\xC2\xB3\xD9\xC4\xC0\xB3");
  EXPECT_EQ(text_of("sframe"), "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3");
  EXPECT_EQ(text_of("more_up"), "\x18");
  EXPECT_EQ(text_of("more_down"), "\x19");
}

TEST(ProgramState, MenuTables) {
  Scenario s;
  fresh_state();
  struct Menu {
    const char* items;
    std::vector<std::string> item_texts;
    const char* conds;
    std::vector<std::string> cond_texts;
  };
  // These shared conditions are reused across several menus; set is the open condition with an
  // extra check that a table is named.
  const std::string util = "sysfunc = 0 .AND. .NOT. EMPTY(cur_dbf)";
  const std::string move = "sysfunc = 5 .AND. .NOT. box_open";
  const std::string set = "sysfunc = 0 .AND. .NOT. box_open .AND. .NOT. EMPTY(cur_dbf)";
  const Menu menus[] = {
      {"help_m", {"Help"}, "help_b", {".T."}},
      {"open_m",
       {"Database", "Index", "Tags", "Tela"},
       "open_b",
       {"sysfunc = 0 .AND. .NOT. box_open", set, "sysfunc = 0 .AND. .NOT. box_open"}},
      {"create_m", {"Database", "Index"}, "create_b", {"sysfunc = 0", "sysfunc = 0 .AND. .NOT. EMPTY(cur_dbf)"}},
      {"save_m",
       {"View", "Struct"},
       "save_b",
       {"sysfunc = 0 .AND. .NOT. box_open", "sysfunc = 3 .AND. func_sel = 1 .AND. .NOT. box_open"}},
      {"browse_m",
       {"Database", "View"},
       "browse_b",
       {util, "sysfunc = 0 .AND. .NOT. EMPTY(dbf[1])"}},
      {"utility_m", {"Copy", "Append", "Replace", "Pack", "Zap", "Run"}, "utility_b",
       {util, util, util, util, util, "sysfunc = 0"}},
      {"move_m", {"Seek", "Goto", "Locate", "Skip"}, "move_b",
       {move + " .AND. .NOT. EMPTY(cur_ntx)", move, move, move}},
      {"set_m",
       {"Relation", "Filter", "Fields"},
       "set_b",
       {"sysfunc = 0 .AND. .NOT. box_open .AND. .NOT. EMPTY(dbf[2])", set, set}},
  };
  for (const Menu& m : menus) {
    EXPECT_EQ(texts_of(m.items), m.item_texts) << m.items;
    EXPECT_EQ(texts_of(m.conds), m.cond_texts) << m.conds;
    // Every condition compiles as the program's own text and gives a logical value.
    for (const Value& c : *var(m.conds).arr()) {
      // Entries that are not text have no expression to compile, so they are passed over.
      if (!c.is_text()) continue;
      // The compiled expression is evaluated against the fresh state, so every variable it names
      // must already exist and the result must be logical.
      auto e = Expr::compile(c.str(), Origin::Program);
      ASSERT_TRUE(e) << c.str();
      EXPECT_TRUE(e->eval().is_logic()) << c.str();
    }
  }
}

TEST(ProgramState, HelpTitles) {
  Scenario s;
  fresh_state();
  const std::vector<std::string> titles = texts_of("help_title");
  ASSERT_EQ(titles.size(), 22u);
  EXPECT_EQ(titles[0], "GENERAL INFORMATION");
  EXPECT_EQ(titles[8], "SET RELATIONSHIP");
  EXPECT_EQ(titles[19], "SKIP <n> RECORDS");
  EXPECT_EQ(titles[21], "REPLACE");
  // help_topic_title counts from 1, so topic n is compared with titles[n-1]. Topic 0 and topic 23
  // fall outside the 22 topics and give "".
  for (int n = 1; n <= 22; ++n) EXPECT_EQ(titles[size_t(n - 1)], help_topic_title(n));
  EXPECT_EQ(help_topic_title(0), "");
  EXPECT_EQ(help_topic_title(23), "");
}

TEST(ProgramState, FilePickListsHoldTheMatchingFilesAndTwentyFreeEntries) {
  Scenario s;
  // Each file gets 100 bytes. The pattern matching ignores case, so ORDERS.DBF is listed, while
  // notes.txt and x.cdxx match no list.
  for (const char* f : {"cust.dbf", "ORDERS.DBF", "cust.cdx", "items.idx", "sales.vew", "notes.txt", "x.cdxx"})
    std::ofstream(s.dir() / f) << std::string(100, 'x');
  fresh_state();
  const Array& d = *var("dbf_list").arr();
  // The count is 2 matching tables plus 20 free entries, which gives 22.
  ASSERT_EQ(d.size(), 22u);
  // Each name is upper-cased and padded to 12 characters before the size part. For example,
  // "CUST.DBF" takes 4 blanks and "ORDERS.DBF" takes 2.
  EXPECT_EQ(d[0].str(), "CUST.DBF    -000000K");
  EXPECT_EQ(d[1].str(), "ORDERS.DBF  -000000K");
  // The first entry after the matches is one of the free entries, so it is empty text.
  EXPECT_EQ(d[2].str(), "");
  const Array& n = *var("ntx_list").arr();
  ASSERT_EQ(n.size(), 22u);
  EXPECT_EQ(n[0].str(), "CUST.CDX    -000000K");
  EXPECT_EQ(n[1].str(), "ITEMS.IDX   -000000K");
  // Only sales.vew matches, so the view list holds 1 match plus 20 free entries, which is 21.
  EXPECT_EQ(var("vew_list").arr()->size(), 21u);

  // The command window makes them again with the index extension of the table layer.
  create_file_lists("*.cdx");
  // With only "*.cdx", items.idx no longer matches, leaving cust.cdx plus 20 free entries, which
  // is 21.
  EXPECT_EQ(var("ntx_list").arr()->size(), 21u);
}

}  // namespace
}  // namespace dv::test
