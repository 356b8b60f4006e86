// The tag chooser (ZN_INDEX), the screen-size chooser (ZN_TELA) and the check digit GDV1.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/kyt.h"
#include "platform/components.h"
#include "platform/expr.h"
#include "platform/keyboard.h"
#include "platform/table.h"
#include "platform/table/index/order.h"
#include "platform/terminal.h"
#include "shell/choosers.h"
#include "support/scenario_program.h"

namespace dv {
namespace {

using test::Scenario;
using test::Snapshot;

// An order that only has a name, a key and a condition: the chooser reads nothing else.
class NamedOrder : public test::InertOrder {
 public:
  NamedOrder(std::string name, std::string key, std::string cond)
      : InertOrder(std::move(name), std::move(key), std::move(cond), "", false) {}
};

struct Tag {
  std::string name, key, cond;
};

// CUST.DBF (three records) opened in work area 1 with the given orders, on record 2, under the
// order `controlling`.
void open_with_tags(const std::vector<Tag>& tags, int controlling = 0) {
  test::make_table("CUST.DBF", {"ADAMS", "BAKER", "CLARK"});
  Workspace& ws = tables();
  ws.select(1);
  ASSERT_TRUE(ws.open("CUST.DBF", Share::Exclusive));
  std::vector<std::unique_ptr<Order>> orders;
  for (const Tag& t : tags) orders.push_back(std::make_unique<NamedOrder>(t.name, t.key, t.cond));
  ws.current().add_orders(std::move(orders));
  ws.current().set_order(controlling);
  ws.current().go_to(2);
}

// Something on every row, the last one included, so that a restore that misses a row shows.
void fill_screen() {
  Terminal& t = term();
  for (int r = 0; r <= t.max_row(); ++r)
    t.write(r, 0, "row " + std::to_string(r) + std::string(size_t(t.max_col()), char('a' + r % 26)));
  t.set_cursor(7, 11);
}

std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

const std::vector<Tag> kThree = {
    {"ALPHA", "NAME", ""}, {"BETA", "STR(QTY,5)", "QTY > 1"}, {"GAMMA", "UPPER(NAME)+STR(QTY)", ""}};

// Three tags give four entries; each choice sets its order (record order for "Sem Tags"), Esc
// gives back the order that controlled before; the screen, the cursor and the record are put back.
TEST(TagChooser, EntriesChoicesAndScreenPutBack) {
  struct Case {
    const char* keys;
    int before, after;
  } cases[] = {
      {"Enter", 0, 1},
      {"Down Enter", 0, 2},
      {"Down Down Enter", 1, 3},
      {"Down Down Down Enter", 2, 0},  // "Sem Tags"
      {"Down Down Down Down Enter", 2, 0},  // the bar stops on the last entry
      {"Esc", 3, 3},
      {"Down Esc", 2, 2},
      // Home and End: the first and the last entry, as in every list.
      {"End Enter", 2, 0},
      {"End Up Home Down Enter", 0, 2},
  };
  for (const Case& c : cases) {
    Scenario sc(43, 150);
    test::CloseTablesAtEnd close;
    open_with_tags(kThree, c.before);
    fill_screen();
    const Snapshot before = Snapshot::of(term());
    auto run = sc.run(test::keys(std::string("snapshot ") + c.keys), [] { ZN_INDEX(); });
    ASSERT_EQ(run.snapshots.size(), 1u) << c.keys;
    const Snapshot& list = run.snapshots[0];
    EXPECT_EQ(list.text(4, 1, 78), pad("01-ALPHA   -" + pad("NAME", 40) + "-", 78)) << c.keys;
    EXPECT_EQ(list.text(5, 1, 78), pad("02-BETA    -" + pad("STR(QTY,5)", 40) + "-QTY > 1", 78));
    EXPECT_EQ(list.text(6, 1, 78), pad("03-GAMMA   -" + pad("UPPER(NAME)+STR(QTY)", 40) + "-", 78));
    EXPECT_EQ(list.text(7, 1, 78), pad("Sem Tags", 78)) << c.keys;
    // The box: from row 3 to row 5 + 4 entries, over the whole width, titles on its top line.
    EXPECT_EQ(list.text(3, 0, 1), "┌");
    EXPECT_EQ(list.text(3, 5, 5), "Ordem");
    EXPECT_EQ(list.text(3, 25, 3), "Key");
    EXPECT_EQ(list.text(3, 149, 1), "┐");
    EXPECT_EQ(list.text(9, 0, 1), "└");
    EXPECT_EQ(list.text(9, 149, 1), "┘");
    EXPECT_EQ(list.row_text(8), "│" + std::string(148 * 1, ' ') + "│");
    EXPECT_EQ(list.row_text(10), "");  // cleared below the box
    EXPECT_EQ(list.row_text(2), before.row_text(2));  // rows above 3 stay

    EXPECT_EQ(tables().area(1).order(), c.after) << c.keys;
    EXPECT_EQ(tables().area(1).recno(), 2u) << c.keys;
    const Snapshot after = Snapshot::of(term());
    EXPECT_TRUE(after.cells == before.cells) << c.keys << "\n" << after.screen_text();
    EXPECT_EQ(after.cursor_row, 7);
    EXPECT_EQ(after.cursor_col, 11);
  }
}

// The long field names are shortened, CODIGO_ALV only in the key; an entry longer than the list
// is cut at column 78; a key longer than 40 columns is cut to 40.
TEST(TagChooser, Abbreviations) {
  Scenario sc(25, 80);
  test::CloseTablesAtEnd close;
  const std::string long_key = "FIELD->COD_BASE+" + std::string(40, 'K');
  open_with_tags({{"EMPALV", "FIELD->COD_EMPRES+FIELD->CODIGO_ALV",
                   "CODIGO_ALV > 0 .AND. FIELD->COD_BASE = 1 .AND. COD_EMPRES # 2"},
                  {"LONGKEY", long_key, "FIELD->COD_EMPRES = 1"}});
  auto run = sc.run("snapshot Esc", [] { ZN_INDEX(); });
  ASSERT_EQ(run.snapshots.size(), 1u);
  const Snapshot& s = run.snapshots[0];
  const std::string first = "01-EMPALV  -" + pad("C_EMP+C_ALV", 40) +
                            "-CODIGO_ALV > 0 .AND. C_BAS = 1 .AND. C_EMP # 2";
  EXPECT_EQ(s.text(4, 1, 78), first.substr(0, 78));
  EXPECT_EQ(s.text(4, 79, 1), "│");  // the rest of the entry is cut at the list's edge
  EXPECT_EQ(s.text(5, 1, 78), pad("02-LONGKEY -" + ("C_BAS+" + std::string(34, 'K')) + "-C_EMP = 1", 78));
  EXPECT_EQ(s.text(6, 0, 9), "│Sem Tags");
}

// The list ends at an order whose name, cut to 8 columns, repeats the one before; a table without
// index has the one entry "Sem Tags"; with no table nothing is shown.
TEST(TagChooser, ShortLists) {
  {
    Scenario sc(25, 80);
    test::CloseTablesAtEnd close;
    open_with_tags({{"CUSTOMER1", "NAME", ""}, {"CUSTOMER2", "QTY", ""}, {"OTHER", "QTY", ""}}, 3);
    auto run = sc.run("snapshot Down Enter", [] { ZN_INDEX(); });
    ASSERT_EQ(run.snapshots.size(), 1u);
    EXPECT_EQ(run.snapshots[0].row_text(4), "│01-CUSTOMER-" + pad("NAME", 40) + "-" + std::string(25, ' ') + "│");
    EXPECT_EQ(run.snapshots[0].text(5, 1, 8), "Sem Tags");
    EXPECT_EQ(run.snapshots[0].text(7, 0, 1), "└");
    EXPECT_EQ(tables().area(1).order(), 0);
  }
  {
    Scenario sc(25, 80);
    test::CloseTablesAtEnd close;
    open_with_tags({});
    auto run = sc.run("snapshot Enter", [] { ZN_INDEX(); });
    ASSERT_EQ(run.snapshots.size(), 1u);
    EXPECT_EQ(run.snapshots[0].text(4, 1, 8), "Sem Tags");
    EXPECT_EQ(run.snapshots[0].text(6, 0, 1), "└");
    EXPECT_EQ(tables().area(1).order(), 0);
  }
  {
    Scenario sc(25, 80);
    fill_screen();
    tables().select(5);
    const Snapshot before = Snapshot::of(term());
    auto run = sc.run("", [] { ZN_INDEX(); });
    EXPECT_FALSE(run.script_used_up);  // no key was read
    EXPECT_TRUE(run.final.cells == before.cells);
    tables().select(1);
  }
}

// 25 orders and more: entries 1 to 25 and no "Sem Tags". On a 25-row screen the box ends on the
// last row and the list scrolls inside it; entry 25 selects order 25.
TEST(TagChooser, LongListStaysOnScreen) {
  std::vector<Tag> tags;
  for (int n = 1; n <= 27; ++n) tags.push_back({"TAG" + std::to_string(n), "NAME", ""});
  for (int rows : {25, 43}) {
    Scenario sc(rows, 80);
    test::CloseTablesAtEnd close;
    open_with_tags(tags, 26);
    fill_screen();
    const Snapshot before = Snapshot::of(term());
    auto run = sc.run("snapshot Ctrl+PgDn snapshot Enter", [] { ZN_INDEX(); });
    ASSERT_EQ(run.snapshots.size(), 2u);
    const Snapshot& top = run.snapshots[0];
    const Snapshot& bottom = run.snapshots[1];
    const int box_bottom = rows == 25 ? 24 : 30;  // 5 + 25 entries fits in 43 rows
    EXPECT_EQ(top.text(box_bottom, 0, 1), "└") << rows;
    EXPECT_EQ(top.text(4, 1, 11), "01-TAG1    ") << rows;
    // The last entry is shown on the list's last row (the row above the box's bottom on the short
    // screen, the row after entry 24 on the tall one); no "Sem Tags" anywhere.
    const int last_entry_row = rows == 25 ? 23 : 28;
    EXPECT_EQ(bottom.text(last_entry_row, 1, 11), "25-TAG25   ") << rows << "\n" << bottom.screen_text();
    EXPECT_EQ(bottom.screen_text().find("Sem Tags"), std::string::npos);
    EXPECT_EQ(tables().area(1).order(), 25) << rows;
    EXPECT_TRUE(Snapshot::of(term()).cells == before.cells) << rows;
  }
}

// Ctrl+F2 opens the chooser from any component wait (start-up binds it for the whole run); inside
// the chooser's own list Ctrl+F2 does not open a second chooser.
TEST(TagChooser, CtrlF2BindingDoesNotNest) {
  Scenario sc(43, 150);
  test::CloseTablesAtEnd close;
  int order_in_entry = -1;
  EntryResult entry;
  auto run = sc.run("Ctrl+F2 snapshot Ctrl+F2 snapshot Down Enter snapshot Esc", [&] {
    KYT_START(std::vector<std::string>{});
    open_with_tags(kThree, 3);
    EntryField f;
    f.row = 30;
    f.col = 10;
    f.value = Value::text("abc");
    entry = read_entry(f);
    order_in_entry = tables().area(1).order();
  });
  ASSERT_EQ(run.snapshots.size(), 3u);
  EXPECT_TRUE(run.snapshots[1].cells == run.snapshots[0].cells) << run.snapshots[1].screen_text();
  EXPECT_EQ(run.snapshots[0].text(5, 1, 7), "02-BETA");
  EXPECT_EQ(run.snapshots[2].text(30, 10, 3), "abc");  // back in the entry, the chooser gone
  EXPECT_EQ(run.snapshots[2].row_text(5).find("02-BETA"), std::string::npos);
  EXPECT_EQ(entry.key, key::Esc);
  EXPECT_EQ(order_in_entry, 2);
}

// Ctrl+F2 while a pick list waits (the size chooser's): the tag chooser comes over it, and the
// list underneath is back as it was and still takes its keys afterwards.
TEST(TagChooser, CtrlF2InsideAPickList) {
  Scenario sc(43, 150);
  test::CloseTablesAtEnd close;
  auto run = sc.run("snapshot Ctrl+F2 Down Down Enter snapshot Esc", [&] {
    KYT_START(std::vector<std::string>{});
    open_with_tags(kThree, 1);
    ZN_TELA();
  });
  ASSERT_EQ(run.snapshots.size(), 2u);
  EXPECT_TRUE(run.snapshots[1].cells == run.snapshots[0].cells) << run.snapshots[1].screen_text();
  EXPECT_EQ(run.snapshots[0].text(10, 30, 25), "1 25 Linhas x  80 Colunas");
  EXPECT_EQ(tables().area(1).order(), 3);
  EXPECT_EQ(term().rows(), 43);  // Esc in the size chooser
  EXPECT_EQ(term().cols(), 150);
}

// The six sizes at rows 10 to 15 (row 16 blank), columns 30 on; a choice sets the grid, Esc keeps
// it; the top-left 25 by 80 block comes back either way and the rest of the screen is blank.
TEST(ScreenSizeChooser, SizesAndBlockPutBack) {
  struct Case {
    const char* keys;
    int rows, cols;
  } cases[] = {
      {"Enter", 25, 80},
      {"Down Down Enter", 25, 132},
      {"Down Down Down Down Down Enter", 43, 132},
      {"Ctrl+PgDn Up Enter", 43, 100},
      {"End Up Enter", 43, 100},
      {"End Home Down Enter", 25, 100},
      {"Esc", 43, 150},
  };
  for (const Case& c : cases) {
    Scenario sc(43, 150);
    fill_screen();
    const ScreenImage block = term().save(0, 0, 24, 79);
    auto run = sc.run(test::keys(std::string("snapshot ") + c.keys), [] { ZN_TELA(); });
    ASSERT_EQ(run.snapshots.size(), 1u);
    const Snapshot& list = run.snapshots[0];
    const char* texts[] = {"1 25 Linhas x  80 Colunas", "2 25 Linhas x 100 Colunas",
                           "3 25 Linhas x 132 Colunas", "4 43 Linhas x  80 Colunas",
                           "5 43 Linhas x 100 Colunas", "6 43 Linhas x 132 Colunas"};
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(list.row_text(10 + i), std::string(30, ' ') + texts[i]) << c.keys;
    for (int r : {0, 9, 16, 24, 42}) EXPECT_EQ(list.row_text(r), "") << c.keys << " row " << r;

    Terminal& t = term();
    EXPECT_EQ(t.rows(), c.rows) << c.keys;
    EXPECT_EQ(t.cols(), c.cols) << c.keys;
    for (int r = 0; r < 25; ++r)
      for (int col = 0; col < 80; ++col)
        ASSERT_EQ(t.cell(r, col), block.at(r, col)) << c.keys << " " << r << "," << col;
    for (int r = 0; r < t.rows(); ++r)
      for (int col = 0; col < t.cols(); ++col)
        if (r >= 25 || col >= 80) {
          ASSERT_EQ(t.cell(r, col).ch, ' ') << c.keys << " " << r << "," << col;
        }
  }
}

// The check digit, called directly and from a text the user typed.
TEST(CheckDigit, Examples) {
  register_chooser_routines();
  struct Case {
    const char* text;
    const char* digit;
  } cases[] = {
      {"123", "6"},          // 3*2 + 2*3 + 1*4 = 16, r 5
      {"19", "1"},           // 21, r 10
      {"", "0"},
      {"12345678", "9"},     // 156, r 2
      {"00000000191", "0"},  // 33, r 0
      {"ABCDEFG", "0"},
      {"1A1", "5"},            // 1*2 + 0*3 + 1*4 = 6, r 6
      {"1000000000000", "8"},  // weight 14 (no restart after 9): r 3
  };
  for (const Case& c : cases) {
    const std::string expected = c.digit;
    EXPECT_EQ(GDV1(c.text), expected) << c.text;
    SyntaxError err;
    auto e = Expr::compile(std::string("GDV1(\"") + c.text + "\")", Origin::User, &err);
    ASSERT_TRUE(e) << err.message;
    Value v = e->eval();
    ASSERT_TRUE(v.is_text());
    EXPECT_EQ(v.str(), expected) << c.text;
  }
  // The type query runs it like a library function, so conditions and keys that call it type.
  struct Typed {
    const char* text;
    const char* type;
  } typed[] = {
      {"GDV1(\"123\")", "C"},
      {"GDV1(\"123\") = \"6\"", "L"},
      {"VAL(GDV1(\"19\")) + 1", "N"},
      {"GDV1(123)", "U"},
      {"ZN_INDEX()", "UI"},
  };
  for (const Typed& t : typed) EXPECT_EQ(type_of(t.text, Origin::User), t.type) << t.text;
  // A text that is not a text is an error of the expression, not a crash.
  auto bad = Expr::compile("GDV1(123)", Origin::User);
  ASSERT_TRUE(bad);
  EXPECT_THROW(bad->eval(), EvalError);
  // The choosers themselves are not for the user's texts.
  auto chooser = Expr::compile("ZN_INDEX()", Origin::User);
  if (chooser) {
    EXPECT_THROW(chooser->eval(), EvalError);
  }
}

}  // namespace
}  // namespace dv
