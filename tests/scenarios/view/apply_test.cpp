// Applying the view: SETUP's four steps under their flags, its stops and retries, ALL_FIELDS,
// the key of the order that will control a channel, and HI_CUR / DEHI_CUR.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/table.h"
#include "platform/terminal.h"
#include "support/scenario_view.h"

namespace dv {
namespace {

using test::make_index;
using test::Scenario;
using test::set_list;
using test::set_relations;
using test::used;

using Strings = std::vector<std::string>;

// The tag names of a work area's orders, in order.
Strings orders(int area) {
  Strings out;
  const WorkArea& a = tables().area(area);
  for (int n = 1; n <= a.order_count(); ++n) out.push_back(a.order_name(n));
  return out;
}

// CUST (structural index CUST.CDX on NAME) in channel 1, ORDERS in channel 2; index files
// NAMES.CDX, DATES.CDX, CODES.CDX on CUST and ORDCUST.CDX, ORDNO.CDX on ORDERS.
struct SetupTest : ::testing::Test {
  Scenario sc;
  test::CloseTablesAtEnd close;
  void SetUp() override {
    tables().install();  // the index keys are evaluated over the tables
    test::make_cust();
    test::make_orders();
    make_index("CUST.DBF", "CUST.CDX", "NAME");
    make_index("CUST.DBF", "NAMES.CDX", "NAME");
    make_index("CUST.DBF", "DATES.CDX", "STR(BALANCE, 10, 2)");
    make_index("CUST.DBF", "CODES.CDX", "CUSTNO");
    make_index("ORDERS.DBF", "ORDCUST.CDX", "CUSTNO");
    make_index("ORDERS.DBF", "ORDNO.CDX", "ORDERNO");
    std::filesystem::copy_file("ORDNO.CDX", "ORDNO.KEEP");
  }
  // The view of both tables with flags down and view_err empty.
  void open_view() {
    test::start_empty();
    test::open_channel(1, "CUST.DBF");
    test::open_channel(2, "ORDERS.DBF");
    test::set_flags(false);
    pv().view_err.set("");
  }
};

TEST_F(SetupTest, FieldListOfTheWholeView) {
  sc.run("", [&] {
    open_view();
    set_list("field_n1", {"NAME", "CUSTNO"});
    set_list("field_n2", {"AMOUNT"});
    pv().need_field.set(true);
    SETUP();
    EXPECT_EQ(used("field_list"), (Strings{"NAME", "CUSTNO", "ORDERS->AMOUNT"}));
    EXPECT_FALSE(test::logic_var("need_field"));

    // A list that shrinks leaves no old entries behind.
    set_list("field_n1", {"NAME"});
    set_list("field_n2", {});
    pv().need_field.set(true);
    SETUP();
    EXPECT_EQ(used("field_list"), Strings{"NAME"});
    EXPECT_EQ(test::text_var("view_err"), "");
  });
}

// Six channels of 200 fields: the first 500 fields are taken, channel by channel.
TEST_F(SetupTest, FieldListHoldsAtMost500) {
  sc.run("", [&] {
    test::start_empty();
    for (int ch = 1; ch <= 6; ++ch) {
      pv().dbf.at(size_t(ch)) = Value::text("T" + std::to_string(ch) + ".DBF");
      Strings names;
      for (int i = 1; i <= 200; ++i) names.push_back("F" + std::to_string(i));
      set_list("field_n" + std::to_string(ch), names);
    }
    pv().need_field.set(true);
    SETUP();
    Strings list = used("field_list");
    ASSERT_EQ(list.size(), 500u);
    EXPECT_EQ(list[0], "F1");
    EXPECT_EQ(list[200], "T2->F1");
    EXPECT_EQ(list[499], "T3->F100");
  });
}

TEST_F(SetupTest, IndexListsOpenInListOrderAfterTheStructuralIndex) {
  sc.run("", [&] {
    open_view();
    set_list("ntx1", {"NAMES.CDX", "DATES.CDX", "codes.cdx"});
    set_list("ntx2", {"ORDCUST.CDX"});
    pv().need_ntx.set(true);
    SETUP();
    EXPECT_EQ(test::text_var("view_err"), "");
    EXPECT_EQ(orders(1), (Strings{"CUST", "NAMES", "DATES", "CODES"}));
    EXPECT_EQ(tables().area(1).order(), 1);  // the structural index's first tag controls
    EXPECT_EQ(orders(2), Strings{"ORDCUST"});
    EXPECT_EQ(tables().area(2).order(), 1);
    EXPECT_EQ(tables().area(2).order_key(1), "CUSTNO");
    EXPECT_FALSE(test::logic_var("need_ntx"));

    // Applied again with a shorter list: the listed files are replaced, the structural one stays.
    set_list("ntx1", {"CODES.CDX"});
    pv().need_ntx.set(true);
    SETUP();
    EXPECT_EQ(orders(1), (Strings{"CUST", "CODES"}));
  });
}

// A listed file that is missing (or exists but is no index file) stops SETUP: the message waits
// in view_err, the later steps keep their flags, and the next SETUP starts again from channel 1.
TEST_F(SetupTest, MissingIndexFileStopsAndIsTriedAgain) {
  for (const bool garbage : {false, true}) {
    sc.run("", [&] {
      test::CloseTablesAtEnd closer;
      std::filesystem::remove("ORDNO.CDX");
      if (garbage) std::ofstream("ORDNO.CDX") << "not an index file";
      open_view();
      set_list("ntx1", {"NAMES.CDX"});
      set_list("ntx2", {"ORDCUST.CDX", "ORDNO.CDX"});
      set_relations({"ACUST|CUSTNO|BORDERS"});
      set_var("kf2", Value::text("AMOUNT > 15"));
      test::set_flags(true);
      SETUP();
      EXPECT_EQ(test::text_var("view_err"), "Can't open index file ORDNO.CDX") << garbage;
      EXPECT_EQ(test::Snapshot::of(term()).row_text(3).substr(0, 12), "Setting View");
      EXPECT_TRUE(test::logic_var("need_ntx"));
      EXPECT_TRUE(test::logic_var("need_relat"));
      EXPECT_TRUE(test::logic_var("need_filtr"));
      EXPECT_FALSE(test::logic_var("need_field"));
      EXPECT_EQ(orders(1), (Strings{"CUST", "NAMES"}));
      if (!garbage) {
        EXPECT_EQ(orders(2), Strings{});  // this channel keeps what it had
      }
      EXPECT_TRUE(tables().area(1).relations().empty());
      EXPECT_FALSE(tables().area(2).has_filter());

      std::filesystem::remove("ORDNO.CDX");
      std::filesystem::copy_file("ORDNO.KEEP", "ORDNO.CDX");
      pv().view_err.set("");
      SETUP();
      EXPECT_EQ(test::text_var("view_err"), "");
      EXPECT_EQ(orders(2), (Strings{"ORDCUST", "ORDNO"}));
      EXPECT_EQ(tables().area(1).relations().size(), 1u);
      EXPECT_EQ(tables().area(2).filter_text(), "AMOUNT > 15");
      for (const char* f : {"need_field", "need_ntx", "need_relat", "need_filtr"}) EXPECT_FALSE(test::logic_var(f)) << f;
      EXPECT_EQ(test::Snapshot::of(term()).row_text(3), "");
    });
  }
}

// Each flag alone makes its own step run and no other; all four together apply the whole view.
TEST_F(SetupTest, EachFlagServesItsOwnStep) {
  struct Case {
    const char* flag;
    bool fields, indexes, relation, filter;
  } cases[] = {
      {"need_field", true, false, false, false},
      {"need_ntx", false, true, false, false},
      {"need_relat", false, false, true, false},
      {"need_filtr", false, false, false, true},
      {"", false, false, false, false},
  };
  for (const Case& c : cases) {
    sc.run("", [&] {
      test::CloseTablesAtEnd closer;
      open_view();
      WorkArea& orders_area = tables().area(2);  // as an earlier SETUP left it
      ASSERT_TRUE(orders_area.open_index("ORDCUST.CDX"));
      orders_area.set_order(1);
      set_list("field_list", {"OLD"});
      set_list("ntx2", {"ORDNO.CDX"});
      set_relations({"ACUST|CUSTNO|BORDERS"});
      set_var("kf1", Value::text("BALANCE > 1000"));
      if (*c.flag) set_var(c.flag, Value::logic(true));
      SETUP();
      EXPECT_EQ(used("field_list")[0] != "OLD", c.fields) << c.flag;
      EXPECT_EQ(orders(2) == Strings{"ORDNO"}, c.indexes) << c.flag;
      EXPECT_EQ(tables().area(1).relations().size() == 1, c.relation) << c.flag;
      EXPECT_EQ(tables().area(1).has_filter(), c.filter) << c.flag;
      EXPECT_EQ(test::text_var("view_err"), "") << c.flag;
    });
  }
  sc.run("", [&] {
    open_view();
    set_list("ntx2", {"ORDCUST.CDX"});
    set_relations({"ACUST|CUSTNO|BORDERS"});
    set_var("kf1", Value::text("BALANCE > 1000"));
    test::set_flags(true);
    SETUP();
    // CUST in record order under its filter: its first record (C0002, balance 2500) is current,
    // and ORDERS follows it through its controlling order.
    WorkArea& cust = tables().area(1);
    EXPECT_EQ(cust.recno(), 1u);
    EXPECT_EQ(tables().area(2).recno(), 3u);
    cust.skip();
    EXPECT_EQ(cust.recno(), 3u);  // C0001 (500) is passed over
    EXPECT_EQ(tables().area(2).recno(), 1u);
  });
}

// Every channel's filter is set, the last channel's too, and each table then stands on its first
// record that passes it.
TEST_F(SetupTest, FiltersOfEveryChannelStartOnTheFirstPassingRecord) {
  sc.run("", [&] {
    test::make_tables();
    test::make_simple(test::kTables[5], {{"A", "1"}, {"B", "5"}, {"C", "9"}});
    test::start_empty();
    for (int ch = 1; ch <= 6; ++ch) test::open_channel(ch, test::kTables[ch - 1]);
    test::set_flags(false);
    pv().view_err.set("");
    set_var("kf1", Value::text("QTY >= 0"));
    set_var("kf6", Value::text("QTY > 3"));
    set_var("need_filtr", Value::logic(true));
    SETUP();
    EXPECT_EQ(test::text_var("view_err"), "");
    EXPECT_TRUE(tables().area(1).has_filter());
    for (int ch = 2; ch <= 5; ++ch) EXPECT_FALSE(tables().area(ch).has_filter()) << ch;
    WorkArea& last = tables().area(6);
    ASSERT_TRUE(last.has_filter());
    EXPECT_EQ(last.filter_text(), "QTY > 3");
    EXPECT_EQ(last.recno(), 2u);  // B: A is passed over without a skip
  });
}

// Keys and filters that cannot be applied stop SETUP with a message and keep their flag raised.
// They are compiled as user texts: a program routine is refused.
TEST_F(SetupTest, BadKeysAndFiltersAreReported) {
  struct Case {
    const char* key;     // relation key ("" for none)
    const char* filter;  // filter of channel 1
    const char* error;
    const char* flag;
  } cases[] = {
      {"CUSTNO +", "", "Invalid relation key CUSTNO +", "need_relat"},
      {"NOSUCH", "", "Invalid relation key NOSUCH", "need_relat"},
      {"SETUP()", "", "Invalid relation key SETUP()", "need_relat"},
      {"", "NAME", "Invalid filter NAME", "need_filtr"},
      {"", "BALANCE >", "Invalid filter BALANCE >", "need_filtr"},
      {"", "SETUP() = 0", "Invalid filter SETUP() = 0", "need_filtr"},
  };
  for (const Case& c : cases) {
    sc.run("", [&] {
      test::CloseTablesAtEnd closer;
      open_view();
      if (*c.key) set_relations({std::string("ACUST|") + c.key + "|BORDERS"});
      set_var("kf1", Value::text(c.filter));
      test::set_flags(true);
      SETUP();
      EXPECT_EQ(test::text_var("view_err"), c.error);
      EXPECT_TRUE(test::logic_var(c.flag)) << c.error;
      EXPECT_TRUE(tables().area(1).relations().empty()) << c.error;
      EXPECT_FALSE(tables().area(1).has_filter()) << c.error;
    });
  }
}

TEST_F(SetupTest, AllFieldsListsTheTable) {
  sc.run("", [&] {
    open_view();
    Value list = Value::array(3);
    (*list.arr())[2] = Value::text("STALE");
    ALL_FIELDS(2, *list.arr());
    EXPECT_EQ((*list.arr())[0].str(), "ORDERNO");
    EXPECT_EQ((*list.arr())[2].str(), "AMOUNT");
    Value longer = Value::array(5);
    (*longer.arr())[4] = Value::text("STALE");
    ALL_FIELDS(1, *longer.arr());
    EXPECT_EQ((*longer.arr())[3].str(), "");
    EXPECT_EQ((*longer.arr())[4].str(), "");
    EXPECT_TRUE(test::logic_var("need_field"));
    EXPECT_EQ(tables().selected(), 1);
  });
}

// The key of the order that will control a channel: read from the index files while need_ntx is
// raised (compound index files keep no key at byte 24 of their header), from the work area once
// the view is applied.
TEST_F(SetupTest, ControllingKeyBeforeAndAfterTheView) {
  sc.run("", [&] {
    open_view();
    EXPECT_EQ(controlling_key(2), "");  // nothing listed, nothing controlling
    set_list("ntx2", {"ORDNO.CDX", "ORDCUST.CDX"});
    set_list("ntx1", {"CODES.CDX"});
    pv().need_ntx.set(true);
    EXPECT_EQ(controlling_key(2), "ORDERNO");  // the first listed file
    EXPECT_EQ(controlling_key(1), "NAME");     // the structural index comes first
    set_list("ntx2", {"MISSING.CDX"});
    EXPECT_EQ(controlling_key(2), "");
    set_list("ntx2", {"ORDCUST.CDX"});
    SETUP();
    EXPECT_EQ(controlling_key(2), "CUSTNO");
    tables().area(2).set_order(0);
    EXPECT_EQ(controlling_key(2), "");  // need_ntx down: the work area as it is
    EXPECT_EQ(controlling_key(0), "");
    EXPECT_EQ(controlling_key(7), "");
  });
}

TEST_F(SetupTest, HiCurLightsTheCurrentTableName) {
  sc.run("", [&] {
    open_view();
    HI_CUR();  // cur_area 0: nothing
    EXPECT_EQ(test::Snapshot::of(term()).row_text(6), "");
    Array& column = *var("column").arr();
    column[0] = Value::number(14);
    column[1] = Value::number(27);
    pv().cur_area.set(2);
    pv().cur_dbf.set("ORDERS.DBF");
    term().set_color(color(4));
    const std::string before = term().color();
    HI_CUR();
    test::Snapshot s = test::Snapshot::of(term());
    EXPECT_EQ(s.text(6, 29, 8), "ORDERS  ");
    EXPECT_EQ(s.attr(6, 29), parse_color(color(2))->standard());
    EXPECT_EQ(term().color(), before);
    DEHI_CUR();
    s = test::Snapshot::of(term());
    EXPECT_EQ(s.attr(6, 36), parse_color(color(1))->standard());
    pv().cur_dbf.set("VERYLONGNAME.DBF");
    HI_CUR();
    EXPECT_EQ(test::Snapshot::of(term()).text(6, 29, 9), "VERYLONG ");
  });
}

}  // namespace
}  // namespace dv
