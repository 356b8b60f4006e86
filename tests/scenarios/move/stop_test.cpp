// Esc stops a long search of the Move dialog: the Esc typed while Locate or Seek runs (queued
// behind the Enter that started it) ends the search at a record boundary; the pointer stays where
// a search that finds nothing leaves it, and the message line says the search was stopped.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/kyt.h"
#include "browse/move.h"
#include "platform/memvar.h"
#include "platform/table.h"
#include "platform/value.h"
#include "shell/state.h"
#include "support/scenario_program.h"

namespace dv {
namespace {

using test::Scenario;
using test::Script;

// NAME C10: "N00001" ... in record order; enough records that a search asks whether to stop.
constexpr int kRecords = 20000;

class StopSearch : public ::testing::Test {
 protected:
  StopSearch() : sc_(43, 150) {
    create_program_state(true);
    register_program_routines();
    tables().install();
    stop_runs_on_esc();
    pv().sysfunc.set(5);
    pv().cur_func.set(5);
    const FieldSpec fields[] = {{"NAME", 'C', 10, 0}};
    EXPECT_TRUE(Workspace::create_table("BIG.DBF", fields));
    Workspace& ws = tables();
    ws.select(1);
    EXPECT_TRUE(ws.open("BIG.DBF", Share::Exclusive));
    WorkArea& a = ws.current();
    EXPECT_TRUE(a.begin_bulk());
    for (int n = 1; n <= kRecords; ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "N%05d", n);
      EXPECT_TRUE(a.append_blank());
      EXPECT_TRUE(a.put(0, Value::text(name)));
    }
    EXPECT_TRUE(a.end_bulk());
    EXPECT_TRUE(a.create_index("BYNAME.CDX", "NAME"));
    inputs_ = Array(4, Value::text(""));
  }
  ~StopSearch() override {
    tables().close_all();
    set_stop_check(nullptr);
  }

  Scenario sc_;
  Array inputs_;
};

TEST_F(StopSearch, EscStopsLocateAndSeek) {
  struct Case {
    const char* what;
    int sel;             // Move item: 1 Seek, 3 Locate
    const char* typed;
    int order;
    const char* filter;  // "" none: a filter that hides every record makes the seek walk on
  };
  const Case cases[] = {
      {"locate that never holds", 3, "NAME = \"zzz\"", 0, ""},
      {"locate in an order", 3, "NAME = \"zzz\"", 1, ""},
      {"seek under a filter hiding all", 1, "N", 1, "NAME = \"zzz\""},
  };
  for (const Case& c : cases) {
    for (bool esc : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (esc ? " with Esc" : " to the end"));
      WorkArea& a = tables().area(1);
      a.set_order(c.order);
      if (*c.filter)
        a.set_filter(RecordExpr(*Expr::compile(c.filter, Origin::User)));
      else
        a.clear_filter();
      a.go_to(7);
      pv().local_sel.set(c.sel);
      pv().help_code.set(3);
      inputs_ = Array(4, Value::text(""));
      // The text, Enter to leave the entry, and Ok pressed with Esc typed right behind it.
      Script s = test::keys(std::string("'") + c.typed + "' Enter");
      s.burst(esc ? "\r\x1b" : "\r");
      test::RunResult r = sc_.run(s, [&] { MOVE_PTR(inputs_, "BIG.DBF"); });
      EXPECT_EQ(a.recno(), 7u);
      EXPECT_EQ(r.final.row_text(3), esc ? "Search stopped" : "Not found");
    }
  }
  tables().area(1).clear_filter();
}

}  // namespace
}  // namespace dv
