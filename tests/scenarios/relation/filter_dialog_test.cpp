// The filter dialog: its box, setting, changing and clearing a channel's filter with the rules
// for need_filtr and the work area, and the refusal of a condition that is not logical.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/expr.h"
#include "platform/keyboard.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "relation_support.h"
#include "app/kyt.h"
#include "shell/state.h"
#include "view/relation.h"
#include "view/setup.h"

namespace dv {
namespace {

using test::Scenario;

struct FilterRun {
  std::string before_filter;  // the channel's filter at the start, also set in its work area
  bool need_before = false;
  int channel = 1;  // the current channel: 1 CUST, 2 ORDERS (channel 1 then has a filter too)
  std::function<void()> after{};  // inside the run, once the dialog has closed
};

constexpr const char* kNeighbour = "CUSTNO > 1";  // channel 1's filter while channel 2 is current

void set_filter(int ch, const std::string& cond) {
  var("kf" + std::to_string(ch)) = Value::text(cond);
  if (cond.empty()) return;
  tables().select(ch);
  tables().current().set_filter(*Expr::compile(cond, Origin::User));
}

test::RunResult run_dialog(Scenario& sc, const test::Script& script, const FilterRun& run) {
  test::CloseTablesAtEnd closer;
  return sc.run(script, [&] {
    KYT_START(std::vector<std::string>{});
    test::open_view({"CUST.DBF", "ORDERS.DBF"});
    const ProgramVars& v = pv();
    v.need_filtr.set(run.need_before);
    if (run.channel != 1) set_filter(1, kNeighbour);
    set_filter(run.channel, run.before_filter);
    v.cur_area.set(run.channel);
    v.cur_dbf.set(test::element("dbf", size_t(run.channel)));
    tables().select(1);
    v.help_code.set(1);
    PrivateFrame frame;
    create_private("bar_line", Value::text(""));
    create_private("empty_line", Value::text(""));
    BLINE(2);
    GET_FILTER();
    if (run.after) run.after();
  });
}

struct After {
  std::string kf1;  // the current channel's filter
  bool need = false;
  std::string area_filter;  // the filter text of the current channel's work area
  std::string neighbour;    // the filter texts of channel 1, kf1 and its work area's, with ch 2 current
  double help = -1;
  bool box_open = true;
};

std::function<void()> record(After& a, int ch = 1) {
  return [&a, ch] {
    a.kf1 = test::text_var("kf" + std::to_string(ch));
    a.need = test::logic_var("need_filtr");
    a.area_filter = tables().area(ch).filter_text();
    if (ch != 1) a.neighbour = test::text_var("kf1") + "|" + tables().area(1).filter_text();
    a.help = test::num_var("help_code");
    a.box_open = test::logic_var("box_open");
  };
}

void make_tables() {
  test::make_cust();
  test::make_orders("");
}

TEST(FilterDialog, BoxLayoutAndTitle) {
  Scenario sc;
  make_tables();
  auto r = run_dialog(sc, "snapshot Esc", {"CUSTNO > 1"});
  ASSERT_EQ(r.snapshots.size(), 1u);
  const test::Snapshot& s = r.snapshots[0];
  EXPECT_EQ(s.text(7, 17, 1), "╒");
  EXPECT_EQ(s.text(13, 69, 1), "╛");
  EXPECT_EQ(s.text(8, 19, 29), "Set filter for CUST.DBF to...");
  EXPECT_EQ(s.text(10, 19, 12), "Condition   ");
  EXPECT_EQ(s.text(10, 31, 30), "CUSTNO > 1                    ");
  EXPECT_EQ(s.text(12, 25, 4), " Ok ");
  EXPECT_EQ(s.text(12, 34, 8), " Cancel ");
  // The current table's name is lit on the set-up screen while the dialog is open.
  EXPECT_EQ(s.text(6, 23, 4), "CUST");
  EXPECT_EQ(s.attr(6, 23), parse_color(color(2))->standard());
  EXPECT_EQ(r.final.attr(6, 23), parse_color(color(1))->standard());
}

TEST(FilterDialog, TitleShowsTheFileNameWithoutItsDirectory) {
  Scenario sc;
  make_tables();
  std::string title;
  test::CloseTablesAtEnd closer;
  sc.run("", [&] {
    KYT_START(std::vector<std::string>{});
    pv().cur_dbf.set("C:\\DATA\\ORDERS.DBF");
    // The title item writes at the top of a box; a frame of its own stands in for the engine's.
    PrivateFrame frame;
    create_private("wt", Value::number(7));
    create_private("wl", Value::number(17));
    FLTR_TITLE(1);
    title = test::Snapshot::of(term()).text(8, 19, 33);
  });
  EXPECT_EQ(title, "Set filter for ORDERS.DBF to...  ");
}

TEST(FilterDialog, SetChangeAndClear) {
  const std::string long_cond =
      "CUSTNO=1.OR.CUSTNO=1.OR.CUSTNO=1.OR.CUSTNO=1.OR.CUSTNO=1.OR.CUSTNO=1.OR.CUSTNO=1.OR.CUSTNO=1"
      ".OR.CUSTNO=1.OR.CUSTNO=1.OR.NAME=''";
  ASSERT_EQ(long_cond.size(), 127u);
  struct Case {
    const char* label;
    std::string keys;
    FilterRun run;
    std::string kf1;
    bool need;
    std::string area_filter;
  } cases[] = {
      // A new condition waits for SETUP: the work area keeps no filter yet.
      {"new", "\"CUSTNO > 1\" Enter Enter", {""}, "CUSTNO > 1", true, ""},
      {"changed", "\"CUSTNO = 3\" Enter Enter", {"CUSTNO > 1"}, "CUSTNO = 3", true, "CUSTNO > 1"},
      // A full entry moves on to Ok by itself.
      {"127 characters", "\"" + long_cond + "\" Enter", {""}, long_cond, true, ""},
      {"128 typed", "\"" + long_cond + "X\" Enter", {""}, long_cond, true, ""},
      // Typed faster than the dialog reads: every letter reaches the entry.
      {"one burst", "burst \"NAME = 'BAKER'\" Enter Enter", {""}, "NAME = 'BAKER'", true, ""},
      // The same text: nothing changes.
      {"unchanged", "Down Enter", {"CUSTNO > 1"}, "CUSTNO > 1", false, "CUSTNO > 1"},
      {"retyped", "\"CUSTNO > 1\" Enter Enter", {"CUSTNO > 1"}, "CUSTNO > 1", false, "CUSTNO > 1"},
      // Emptied: cleared in the work area at once; the flag is left as it was.
      {"emptied", "\" \" Enter Enter", {"CUSTNO > 1"}, "", false, ""},
      {"emptied, flag up", "\" \" Enter Enter", {"CUSTNO > 1", true}, "", true, ""},
      {"empty stays empty", "Down Enter", {""}, "", false, ""},
      // Esc in the entry abandons the edit only; Cancel and Esc leave the filter.
      {"esc in edit", "\"CUSTNO = 3\" Esc Down Enter", {"CUSTNO > 1"}, "CUSTNO > 1", false, "CUSTNO > 1"},
      {"cancel", "\"CUSTNO = 3\" Enter Right Enter", {"CUSTNO > 1"}, "CUSTNO > 1", false, "CUSTNO > 1"},
      {"esc", "\"CUSTNO = 3\" Enter Esc", {"CUSTNO > 1"}, "CUSTNO > 1", false, "CUSTNO > 1"},
      // The current channel's filter, its type taken in its own work area (ITEM is ORDERS');
      // the other channel's filter is left alone.
      {"channel 2 new", "\"ITEM = 'PEN'\" Enter Enter", {"", false, 2}, "ITEM = 'PEN'", true, ""},
      {"channel 2 emptied", "\" \" Enter Enter", {"ITEM = 'PEN'", false, 2}, "", false, ""},
  };
  for (const Case& c : cases) {
    Scenario sc;
    make_tables();
    After a;
    FilterRun run = c.run;
    run.after = record(a, run.channel);
    auto r = run_dialog(sc, test::keys(c.keys), run);
    EXPECT_FALSE(r.script_used_up) << c.label;
    EXPECT_EQ(a.kf1, c.kf1) << c.label;
    EXPECT_EQ(a.need, c.need) << c.label;
    EXPECT_EQ(a.area_filter, c.area_filter) << c.label;
    EXPECT_EQ(a.help, 1) << c.label;
    EXPECT_FALSE(a.box_open) << c.label;
    EXPECT_EQ(a.neighbour, run.channel == 1 ? "" : std::string(kNeighbour) + "|" + kNeighbour) << c.label;
  }
}

TEST(FilterDialog, ConditionMustBeLogical) {
  for (const char* cond : {"CUSTNO", "NAME", "(CUSTNO > 1", "NOSUCHFIELD = 1"}) {
    Scenario sc;
    make_tables();
    After a;
    // Enter on Ok fails and keeps the box open with the text; the snapshot sees it; Esc cancels.
    auto r = run_dialog(sc, test::keys(std::string("\"") + cond + "\" Enter Enter snapshot Esc"),
                        {"CUSTNO > 1", false, 1, record(a)});
    ASSERT_EQ(r.snapshots.size(), 1u) << cond;
    const test::Snapshot& s = r.snapshots[0];
    EXPECT_EQ(s.row_text(3), "Filter must be a Logical expression") << cond;
    EXPECT_EQ(s.text(10, 31, int(std::string(cond).size())), cond) << cond;
    EXPECT_EQ(s.attr(12, 25), parse_color(color(10))->standard()) << cond;  // the focus on Ok
    EXPECT_EQ(a.kf1, "CUSTNO > 1") << cond;
    EXPECT_FALSE(a.need) << cond;
  }
}

TEST(FilterDialog, HelpTopicWhileOpen) {
  Scenario sc;
  make_tables();
  double help = -1;
  bool open = false;
  test::CloseTablesAtEnd closer;
  sc.run("\"CUSTNO > 1\" Ctrl+F2 Esc Esc", [&] {
    KYT_START(std::vector<std::string>{});
    test::open_view({"CUST.DBF", "ORDERS.DBF"});
    bind_key(key::CtrlF2, [&] {
      help = test::num_var("help_code");
      open = test::logic_var("box_open");
    });
    GET_FILTER();
  });
  EXPECT_EQ(help, 7);
  EXPECT_TRUE(open);
}

}  // namespace
}  // namespace dv
