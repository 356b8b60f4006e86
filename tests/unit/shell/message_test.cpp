// The message line: status texts, error texts and their clearing, and yes/no questions.
#include "shell_test_util.h"

namespace dv::test {
namespace {

class MessageLine : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_state();
    // Something on row 3 beyond column 80, to see what each routine leaves.
    term().write(3, 0, std::string(150, '#'), "W/N");
  }
  Scenario s_{43, 150};
};

TEST_F(MessageLine, StatusTextFillsEightyColumnsAndLeavesTheRest) {
  const std::string colour_before = term().color();
  STAT_MSG(std::string(100, 'a'));
  Snapshot snap = Snapshot::of(term());
  EXPECT_EQ(snap.text(3, 0, 80), std::string(80, 'a'));
  EXPECT_EQ(snap.text(3, 80, 70), std::string(70, '#'));
  EXPECT_EQ(snap.color(3, 0), "W+/B");
  EXPECT_EQ(snap.color(3, 80), "W/N");
  EXPECT_FALSE(pv().error_on.get());

  STAT_MSG("");
  snap = Snapshot::of(term());
  EXPECT_EQ(snap.text(3, 0, 80), std::string(80, ' '));
  EXPECT_EQ(snap.text(3, 80, 1), "#");
  EXPECT_EQ(term().color(), colour_before);  // the colour in force is kept
}

TEST_F(MessageLine, ErrorTextClearsTheWholeRowAndStaysUntilAKeyReadThatWaits) {
  ERROR_MSG("Bad thing");
  Snapshot snap = Snapshot::of(term());
  EXPECT_EQ(snap.row_text(3), "Bad thing");
  EXPECT_EQ(snap.color(3, 0), "W+/R");
  EXPECT_EQ(snap.color(3, 9), "W+/B");
  EXPECT_EQ(snap.color(3, 149), "W+/B");
  EXPECT_EQ(snap.cursor_row, 3);
  EXPECT_EQ(snap.cursor_col, 9);
  EXPECT_TRUE(pv().error_on.get());

  // A status text written meanwhile does not lower the flag: the next read clears the whole row.
  STAT_MSG("status");
  EXPECT_TRUE(pv().error_on.get());
  RunResult r = s_.run("x snapshot x", [] {
    EXPECT_TRUE(KEY_READY());  // a key already waiting: the message stays
    EXPECT_EQ(term().row_text(3).substr(0, 6), "status");
    EXPECT_EQ(READ_KEY(), 'x');
  });
  EXPECT_EQ(r.final.row_text(3), "");
  EXPECT_EQ(r.final.color(3, 100), "W+/B");
  EXPECT_FALSE(pv().error_on.get());
}

TEST_F(MessageLine, RawKeyClearsAStandingErrorAfterItsKey) {
  ERROR_MSG("Oops");
  RunResult r = s_.run("snapshot Q", [] { EXPECT_EQ(RAW_KEY(), 'Q'); });
  ASSERT_EQ(r.snapshots.size(), 1u);
  EXPECT_EQ(r.snapshots[0].row_text(3), "Oops");
  EXPECT_EQ(r.final.row_text(3), "");
  EXPECT_EQ(r.final.cursor_row, 3);
  EXPECT_EQ(r.final.cursor_col, 0);
  EXPECT_FALSE(pv().error_on.get());
  EXPECT_EQ(pv().keystroke.get(), 0);  // RAW_KEY leaves keystroke alone
}

TEST_F(MessageLine, TableNoticeShowsAsAnErrorTextAtTheNextKeyRead) {
  while (tables().has_notice()) tables().take_notice();
  tables().post_notice("T.CDX: index does not match the table; rebuild it");
  term().set_cursor(10, 20);
  RunResult r = s_.run("snapshot Q snapshot R", [] {
    EXPECT_EQ(RAW_KEY(), 'Q');
    EXPECT_EQ(RAW_KEY(), 'R');
  });
  ASSERT_EQ(r.snapshots.size(), 2u);
  EXPECT_EQ(r.snapshots[0].row_text(3), "T.CDX: index does not match the table; rebuild it");
  EXPECT_EQ(r.snapshots[0].color(3, 0), "W+/R");
  EXPECT_EQ(r.snapshots[0].cursor_row, 10);  // the cursor stays where the screen had it
  EXPECT_EQ(r.snapshots[1].row_text(3), "");  // shown once
  EXPECT_FALSE(tables().has_notice());
}

// While keys wait in the queue (put back by the program, or typed ahead), the notice waits too:
// the screen those keys lead to would wipe it unseen. The first read that waits shows it.
TEST_F(MessageLine, TableNoticeWaitsForAReadThatWaits) {
  while (tables().has_notice()) tables().take_notice();
  tables().post_notice("Structural index T.CDX not found");
  RunResult r = s_.run("snapshot R", [] {
    put_keys({'Q'});
    EXPECT_EQ(RAW_KEY(), 'Q');
    EXPECT_TRUE(tables().has_notice());
    EXPECT_EQ(RAW_KEY(), 'R');
  });
  ASSERT_EQ(r.snapshots.size(), 1u);
  EXPECT_EQ(r.snapshots[0].row_text(3), "Structural index T.CDX not found");
  EXPECT_FALSE(tables().has_notice());
}

TEST_F(MessageLine, QuestionAcceptsOnlyYNOrEsc) {
  struct Case {
    const char* script;
    std::string answer;
  };
  const Case cases[] = {
      {"y", "Y"},
      {"N", "N"},
      {"n", "N"},
      {"Esc", "\x1B"},
      {"5 a Right F2 Enter Y", "Y"},
      {"#345 #-167 #1102 n", "N"},  // codes beyond a byte whose low byte is "Y" or "Y"-like
  };
  for (const Case& c : cases) {
    std::string got;
    RunResult r = s_.run(c.script, [&] { got = RSVP("Pack CUST.DBF? (Y/N)"); });
    EXPECT_EQ(got, c.answer) << c.script;
    EXPECT_EQ(r.steps_left, 0u) << c.script;
    EXPECT_EQ(r.final.row_text(3), "") << c.script;
    EXPECT_FALSE(pv().error_on.get());
  }
}

TEST_F(MessageLine, QuestionShowsItsTextAndCursor) {
  const std::string q = "Exit to DOS? (Y/N)";  // 18 characters
  pv().curs_on.set(false);
  RunResult r = s_.run("snapshot x snapshot Y", [&] { RSVP(q); });
  ASSERT_EQ(r.snapshots.size(), 2u);
  for (const Snapshot& snap : r.snapshots) {
    EXPECT_EQ(snap.row_text(3), q);
    EXPECT_EQ(snap.color(3, 0), "W+/R");
    EXPECT_EQ(snap.color(3, 19), "W+/R");  // the two blanks belong to the question
    EXPECT_EQ(snap.color(3, 20), "W+/B");
    EXPECT_EQ(snap.cursor_row, 3);
    EXPECT_EQ(snap.cursor_col, 19);
    EXPECT_EQ(snap.cursor_shape, CursorShape::Normal);
  }
  EXPECT_EQ(r.final.cursor_shape, CursorShape::Hidden);

  pv().curs_on.set(true);
  r = s_.run("N", [&] { RSVP(std::string(20, 'q')); });
  EXPECT_EQ(r.final.cursor_shape, CursorShape::Normal);
}

}  // namespace
}  // namespace dv::test
