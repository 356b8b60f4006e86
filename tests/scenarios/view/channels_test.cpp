// Channel maintenance: CLEAR_DBF clearing, inserting and deleting channels with everything that
// moves or leaves with a table; NOT_TARGET; DUP_NTX.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/expr.h"
#include "platform/table.h"
#include "support/scenario_view.h"

namespace dv {
namespace {

using test::kTables;
using test::make_tables;
using test::relations;
using test::Scenario;
using test::set_list;
using test::set_relations;
using test::used;

using Strings = std::vector<std::string>;
using Numbers = std::vector<double>;

// A view of the first n fixture tables, each with all its fields, flags down.
void open_tables(int n) {
  // Flags are lowered only after all the opens, so every test starts with need_field, need_ntx,
  // need_relat and need_filtr down, whatever the opens set.
  test::start_empty();
  for (int ch = 1; ch <= n; ++ch) test::open_channel(ch, kTables[ch - 1]);
  test::set_flags(false);
}

// Adds index entries to a channel's list (and to n_files, as the open-index action does).
void add_indexes(int ch, const Strings& files) {
  // set_list replaces the channel's list while n_files only grows, so call this once per channel.
  // n_files also counts each open table: four tables plus 2+1+1 index files give the 8 checked
  // below.
  set_list("ntx" + std::to_string(ch), files);
  pv().n_files.set(pv().n_files.get() + double(files.size()));
}

// Only the first three entries of _crN and _elN are written; both variables must already hold
// arrays of at least three entries, and rows and elems need three values each.
void set_cursor(int ch, Numbers rows, Numbers elems) {
  Array& r = *var("_cr" + std::to_string(ch)).arr();
  Array& e = *var("_el" + std::to_string(ch)).arr();
  for (size_t i = 0; i < 3; ++i) {
    r[i] = Value::number(rows[i]);
    e[i] = Value::number(elems[i]);
  }
}

// An entry that is not a number reads as -1, so a nil or text entry cannot pass for any cursor row
// or element.
Numbers numbers(const std::string& name) {
  Numbers out;
  for (const Value& v : *var(name).arr()) out.push_back(v.is_num() ? v.num() : -1);
  return out;
}

std::string kf(int ch) { return test::text_var("kf" + std::to_string(ch)); }

// The text goes both into kfN and, when not empty, into the work area compiled as user text, so a
// test can see the variable and the live filter cleared apart. This leaves channel ch selected.
void set_filter(int ch, const std::string& text) {
  set_var("kf" + std::to_string(ch), Value::text(text));
  if (text.empty()) return;
  tables().select(ch);
  std::optional<Expr> e = Expr::compile(text, Origin::User);
  ASSERT_TRUE(e) << text;
  tables().current().set_filter(RecordExpr(*e));
}

// Entries 1 to 6 of the dbf array, one per channel.
Strings all_tables() {
  Strings out;
  for (int ch = 1; ch <= 6; ++ch) out.push_back(pv().dbf.at(size_t(ch)).str());
  return out;
}

// An unused work area gives "", so the result lines up with all_tables() for channels whose table
// failed to open.
Strings open_aliases() {
  Strings out;
  for (int a = 1; a <= 6; ++a) out.push_back(tables().area(a).used() ? tables().area(a).alias() : "");
  return out;
}

struct ChannelTest : ::testing::Test {
  Scenario sc;
  test::CloseTablesAtEnd close;
  void SetUp() override { make_tables(); }
};

TEST_F(ChannelTest, DeleteMovesTheLaterChannelsBack) {
  sc.run("", [&] {
    open_tables(4);
    add_indexes(2, {"B1.CDX", "B2.CDX"});
    add_indexes(3, {"C1.CDX"});
    add_indexes(4, {"D1.CDX"});
    set_list("field_n3", {"NAME"});
    set_list("field_n4", {"QTY"});
    set_cursor(3, {6, 11, 17}, {1, 2, 2});
    set_cursor(4, {6, 12, 18}, {1, 3, 3});
    set_filter(1, "bravo->qty > 0");  // typed in lower case: still names the leaving table
    set_filter(2, "QTY > 2");
    set_filter(3, "QTY > 3");
    set_filter(4, "QTY > 4");
    set_relations({"BBRAVO|NAME|DDELTA", "CCHARLIE|NAME|DDELTA", "AALPHA|NAME|CCHARLIE"});
    ASSERT_EQ(test::num_var("n_files"), 8);

    // Deleting channel 2 (shift 2) drops BRAVO with its two index files (8 - 3 = 5 in n_files).
    // Channels 3 and 4 move back one with their lists, cursors and filters. Relations through
    // BRAVO go, and the channel letters of the rest are renumbered, so CCHARLIE|NAME|DDELTA
    // becomes BCHARLIE|NAME|CDELTA.
    EXPECT_EQ(CLEAR_DBF(2, 2), 0);

    EXPECT_EQ(all_tables(), (Strings{"ALPHA.DBF", "CHARLIE.DBF", "DELTA.DBF", "", "", ""}));
    EXPECT_EQ(test::num_var("n_files"), 5);
    EXPECT_EQ(used("ntx2"), Strings{"C1.CDX"});
    EXPECT_EQ(used("ntx3"), Strings{"D1.CDX"});
    EXPECT_EQ(used("ntx4"), Strings{});
    EXPECT_EQ(used("field_n2"), Strings{"NAME"});
    EXPECT_EQ(used("field_n3"), Strings{"QTY"});
    EXPECT_EQ(used("field_n4"), Strings{});
    EXPECT_EQ(numbers("_cr2"), (Numbers{6, 11, 17}));
    EXPECT_EQ(numbers("_el2"), (Numbers{1, 2, 2}));
    EXPECT_EQ(numbers("_cr3"), (Numbers{6, 12, 18}));
    EXPECT_EQ(numbers("_el3"), (Numbers{1, 3, 3}));
    // The channel left empty by the move takes first-row values rather than keeping the old
    // channel 4 cursor.
    EXPECT_EQ(numbers("_cr4"), (Numbers{6, 10, 16}));  // the emptied channel: first rows
    EXPECT_EQ(numbers("_el4"), (Numbers{1, 1, 1}));
    EXPECT_EQ(kf(1), "");
    EXPECT_FALSE(tables().area(1).has_filter());  // cleared in the work area at once
    EXPECT_EQ(kf(2), "QTY > 3");
    EXPECT_EQ(kf(3), "QTY > 4");
    EXPECT_EQ(kf(4), "");
    EXPECT_EQ(relations(), (Strings{"BCHARLIE|NAME|CDELTA", "AALPHA|NAME|BCHARLIE"}));
    EXPECT_EQ(open_aliases(), (Strings{"ALPHA", "CHARLIE", "DELTA", "", "", ""}));
    for (const char* f : {"need_field", "need_ntx", "need_relat", "need_filtr"}) EXPECT_TRUE(test::logic_var(f)) << f;
  });
}

TEST_F(ChannelTest, InsertIntoAFullViewPushesChannel6Out) {
  sc.run("", [&] {
    open_tables(6);
    add_indexes(3, {"C1.CDX"});
    add_indexes(6, {"F1.CDX", "F2.CDX"});
    set_cursor(3, {6, 11, 17}, {1, 2, 3});
    set_filter(1, "FOXTROT->QTY > 0");
    set_filter(2, "xfoxtrot->qty > 0");  // a plain substring test
    set_filter(3, "QTY > 3");
    set_filter(5, "QTY > 5");
    set_relations({"AALPHA|NAME|FFOXTROT", "BBRAVO|NAME|CCHARLIE", "CCHARLIE|NAME|EECHO", "AALPHA|NAME|BBRAVO"});
    ASSERT_EQ(test::num_var("n_files"), 9);

    // Inserting at channel 3 (shift 1) in a full view pushes FOXTROT out of channel 6 with its two
    // index files (9 - 3 = 6). Any filter whose text contains FOXTROT is cleared, and the relation
    // into FFOXTROT goes; EECHO becomes FECHO.
    CLEAR_DBF(3, 1);

    EXPECT_EQ(all_tables(), (Strings{"ALPHA.DBF", "BRAVO.DBF", "", "CHARLIE.DBF", "DELTA.DBF", "ECHO.DBF"}));
    EXPECT_EQ(test::num_var("n_files"), 6);
    EXPECT_EQ(used("ntx3"), Strings{});
    EXPECT_EQ(used("ntx4"), Strings{"C1.CDX"});
    EXPECT_EQ(used("ntx6"), Strings{});
    EXPECT_EQ(numbers("_cr3"), (Numbers{6, 10, 16}));
    EXPECT_EQ(numbers("_el3"), (Numbers{1, 1, 1}));
    EXPECT_EQ(numbers("_cr4"), (Numbers{6, 11, 17}));
    EXPECT_EQ(numbers("_el4"), (Numbers{1, 2, 3}));
    EXPECT_EQ(kf(1), "");
    EXPECT_EQ(kf(2), "");
    EXPECT_EQ(kf(3), "");
    EXPECT_EQ(kf(4), "QTY > 3");
    EXPECT_EQ(kf(6), "QTY > 5");
    EXPECT_EQ(relations(), (Strings{"BBRAVO|NAME|DCHARLIE", "DCHARLIE|NAME|FECHO", "AALPHA|NAME|BBRAVO"}));
    EXPECT_EQ(open_aliases(), (Strings{"ALPHA", "BRAVO", "", "CHARLIE", "DELTA", "ECHO"}));
    EXPECT_TRUE(test::logic_var("need_ntx"));
    EXPECT_TRUE(test::logic_var("need_filtr"));
    EXPECT_TRUE(test::logic_var("need_relat"));
  });
}

// Clears: shift 0, and an insert at channel 6 or a delete of the last table, which act as one.
// The other channels stay where they are; the cleared channel keeps its cursor values.
TEST_F(ChannelTest, ClearsLeaveTheOtherChannelsWhereTheyAre) {
  struct Case {
    int tables, channel, shift;
    Strings dbf_after;
    Strings relations_after;
    double n_files_after;
  } cases[] = {
      {3, 2, 0, {"ALPHA.DBF", "", "CHARLIE.DBF", "", "", ""}, {"AALPHA|QTY|CCHARLIE"}, 2},
      {6, 6, 1, {"ALPHA.DBF", "BRAVO.DBF", "CHARLIE.DBF", "DELTA.DBF", "ECHO.DBF", ""},
       {"AALPHA|QTY|CCHARLIE", "BBRAVO|QTY|CCHARLIE"}, 5},
      {3, 3, 2, {"ALPHA.DBF", "BRAVO.DBF", "", "", "", ""}, {}, 2},
      {1, 1, 2, {"", "", "", "", "", ""}, {}, 0},
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.channel) + "/" + std::to_string(c.shift);
    sc.run("", [&] {
      test::CloseTablesAtEnd closer;
      open_tables(c.tables);
      add_indexes(c.channel, {"X1.CDX", "X2.CDX"});
      set_cursor(c.channel, {6, 12, 22}, {1, 3, 7});
      set_filter(c.channel, "QTY > 0");
      // Another channel's filter names the cleared table behind an X prefix. It is cleared as
      // well, since the check is a substring test on the text.
      const int other = c.channel == 1 ? 2 : 1;
      if (c.tables > 1) set_filter(other, "X" + NAME(kTables[c.channel - 1]) + "->QTY > 0");
      Strings rels;
      if (c.tables >= 3) rels = {"AALPHA|QTY|CCHARLIE", "BBRAVO|QTY|CCHARLIE"};
      if (c.tables == 6) rels.push_back("EECHO|QTY|FFOXTROT");
      set_relations(rels);

      // Each case acts as a clear: shift 0, an insert at channel 6, or deleting the last open
      // table. No other channel changes place, so need_ntx stays down while need_field is raised.
      CLEAR_DBF(c.channel, c.shift);

      EXPECT_EQ(all_tables(), c.dbf_after) << label;
      Strings open_after;
      for (const std::string& t : c.dbf_after) open_after.push_back(t.empty() ? "" : NAME(t));
      EXPECT_EQ(open_aliases(), open_after) << label;
      EXPECT_EQ(test::num_var("n_files"), c.n_files_after) << label;
      const std::string ch = std::to_string(c.channel);
      EXPECT_EQ(used("ntx" + ch), Strings{}) << label;
      EXPECT_EQ(used("field_n" + ch), Strings{}) << label;
      EXPECT_EQ(kf(c.channel), "") << label;
      // Unlike the emptied channel of a delete, a cleared channel keeps the cursor values it had.
      EXPECT_EQ(numbers("_cr" + ch), (Numbers{6, 12, 22})) << label;
      EXPECT_EQ(numbers("_el" + ch), (Numbers{1, 3, 7})) << label;
      EXPECT_EQ(kf(other), "") << label;
      EXPECT_EQ(relations(), c.relations_after) << label;
      EXPECT_FALSE(test::logic_var("need_ntx")) << label;  // no channel moved
      EXPECT_TRUE(test::logic_var("need_field")) << label;
    });
  }
}

// A table that moves but cannot be opened again in its new work area leaves the view after the
// open's message; the tables behind it move up.
TEST_F(ChannelTest, AMovedTableThatWillNotOpenLeavesTheView) {
  // The snapshot records the open's error box before Enter dismisses it; without Enter the script
  // would end with the message still waiting.
  auto run = sc.run("snapshot Enter", [&] {
    open_tables(3);
    add_indexes(3, {"C1.CDX"});
    set_relations({"BBRAVO|QTY|CCHARLIE"});
    // With BRAVO.DBF gone, deleting channel 1 tries to reopen BRAVO in work area 1 and fails.
    // BRAVO then leaves too, CHARLIE moves to channel 1 with C1.CDX, and n_files falls from 4 to
    // 2.
    std::filesystem::remove("BRAVO.DBF");
    CLEAR_DBF(1, 2);
    EXPECT_EQ(used("dbf"), Strings{"CHARLIE.DBF"});
    EXPECT_EQ(used("ntx1"), Strings{"C1.CDX"});
    EXPECT_EQ(test::num_var("n_files"), 2);
    EXPECT_EQ(relations(), Strings{});
    EXPECT_EQ(open_aliases(), (Strings{"CHARLIE", "", "", "", "", ""}));
  });
  ASSERT_EQ(run.snapshots.size(), 1u);
  EXPECT_NE(run.snapshots[0].screen_text().find("Unable to open file"), std::string::npos)
      << run.snapshots[0].screen_text();
}

TEST_F(ChannelTest, NotTargetClearsOrDeletesTheRelationsIntoAChannel) {
  sc.run("", [&] {
    open_tables(4);
    const Strings rels = {"AALPHA|NAME|CCHARLIE", "AALPHA|NAME|BBRAVO", "BBRAVO|NAME|CCHARLIE", "CCHARLIE|NAME|DDELTA"};
    set_relations(rels);
    std::optional<Expr> key = Expr::compile("NAME", Origin::User);
    // This relation is set in work area 3 directly and is not in the relations list, so the step
    // below can show the work area cleared while the list stays as it was.
    ASSERT_TRUE(tables().area(3).set_relation(4, RecordExpr(*key)));

    // No relation ends at channel 1, so neither the list nor need_relat changes.
    NOT_TARGET(1, true);  // nothing leads into channel 1
    EXPECT_FALSE(test::logic_var("need_relat"));
    EXPECT_EQ(relations(), rels);

    // With false the list is kept; work area 3 loses its relations, need_relat is raised and
    // channel 3 is left selected.
    NOT_TARGET(3, false);
    EXPECT_TRUE(test::logic_var("need_relat"));
    EXPECT_EQ(relations(), rels);
    EXPECT_TRUE(tables().area(3).relations().empty());
    EXPECT_EQ(tables().selected(), 3);

    // With true, the list entries ending at CCHARLIE are deleted and the others stay in their
    // order.
    NOT_TARGET(3, true);
    EXPECT_EQ(relations(), (Strings{"AALPHA|NAME|BBRAVO", "CCHARLIE|NAME|DDELTA"}));
  });
}

// A listed name matches the same text, or another spelling of the same file on disk (a typed name
// gets the lower-case default extension, the pick list gives upper case).
TEST_F(ChannelTest, DupNtxFindsTheListedFile) {
  sc.run("", [&] {
    open_tables(2);
    // Only CODES.CDX exists on disk here, so a differently spelled name can find channel 2 through
    // the file. names.cdx, with no file behind it, finds nothing.
    std::ofstream("CODES.CDX").put('x');
    set_list("ntx1", {"NAMES.CDX"});
    set_list("ntx2", {"CODES.CDX", "DATES.CDX   "});
    set_list("ntx3", {"LOST.CDX"});  // no table in channel 3: not looked at
    struct Case {
      const char* name;
      int channel;
    } cases[] = {{"NAMES.CDX", 1}, {"DATES.CDX", 2}, {"NAMES.CDX  ", 1}, {"names.cdx", 0},
                 {"LOST.CDX", 0}, {"NAMES", 0}, {"", 0},
                 {"CODES.cdx", 2}, {"./codes.CDX", 2}};
    // Trailing blanks are ignored on both sides. A name with no extension, an empty name and a
    // file listed only for a channel without a table give 0.
    for (const Case& c : cases) EXPECT_EQ(DUP_NTX(c.name), c.channel) << c.name;
  });
}

}  // namespace
}  // namespace dv
