// Dates of Value: day numbers, their texts, the century window; the in-place setters.
#include <gtest/gtest.h>

#include "platform/value.h"

namespace dv {
namespace {

// Every day number sampled 997 apart across the calendar must turn into a year, month and day that
// turn back into the same number.
TEST(ValueDates, DayNumbersRoundTripAcrossTheCalendar) {
  EXPECT_EQ(julian_from_ymd(2000, 1, 1), 2451545);
  EXPECT_EQ(julian_from_ymd(1, 1, 1), 1721426);
  EXPECT_EQ(julian_from_ymd(9999, 12, 31), 5373484);
  for (int32_t jd = 1721426; jd <= 5373484; jd += 997) {
    int y, m, d;
    ymd_from_julian(jd, y, m, d);
    ASSERT_EQ(julian_from_ymd(y, m, d), jd) << y << "-" << m << "-" << d;
  }
}

// julian_from_ymd answers 0 for a date that does not exist. Examples are day 29 of February in
// 2023 or 1900, month 13, day 0, and the years 0 and 10000.
TEST(ValueDates, ImpossibleDatesGiveZero) {
  struct Case { int y, m, d; bool valid; } cases[] = {
      {2024, 2, 29, true},  {2023, 2, 29, false}, {1900, 2, 29, false}, {2000, 2, 29, true},
      {2024, 4, 31, false}, {2024, 13, 1, false}, {2024, 0, 10, false}, {0, 1, 1, false},
      {10000, 1, 1, false}, {2024, 12, 31, true}, {2024, 1, 0, false},
  };
  for (auto c : cases) EXPECT_EQ(julian_from_ymd(c.y, c.m, c.d) != 0, c.valid) << c.y << "-" << c.m << "-" << c.d;
}

TEST(ValueDates, StoredFormDtos) {
  int32_t jd = julian_from_ymd(1999, 12, 31);
  EXPECT_EQ(dtos(jd), "19991231");
  EXPECT_EQ(julian_from_dtos("19991231"), jd);
  // Day 0 is the empty date, stored as eight blanks. Stored texts of the wrong length, with a
  // non-digit or with an impossible day read back as 0.
  EXPECT_EQ(dtos(0), "        ");
  for (const char* bad : {"        ", "1999123", "19991232", "1999123X", "", "199912310"})
    EXPECT_EQ(julian_from_dtos(bad), 0) << bad;
}

// A two-digit year falls in the hundred years starting at the window. With 1930, "29" gives 2029
// and "30" gives 1930. Four-digit years are taken as written.
TEST(ValueDates, DisplayFormAndCenturyWindow) {
  ASSERT_EQ(century_window(), 1930);
  EXPECT_EQ(dtoc(julian_from_ymd(2024, 3, 5)), "03/05/24");
  EXPECT_EQ(dtoc(0), "  /  /  ");
  struct Case { const char* text; int y, m, d; } cases[] = {
      {"12/31/29", 2029, 12, 31}, {"01/01/30", 1930, 1, 1}, {"06/15/99", 1999, 6, 15},
      {"02/29/00", 2000, 2, 29},  {"1/2/2024", 2024, 1, 2}, {"12-31-1899", 1899, 12, 31},
      {" 7/ 4/76", 1976, 7, 4},
  };
  for (auto c : cases) EXPECT_EQ(ctod(c.text), julian_from_ymd(c.y, c.m, c.d)) << c.text;
  for (const char* bad : {"", "  /  /  ", "13/01/99", "02/30/99", "12/31", "abc", "123/1/99"})
    EXPECT_EQ(ctod(bad), 0) << bad;

  set_century_window(1950);
  EXPECT_EQ(ctod("01/01/49"), julian_from_ymd(2049, 1, 1));
  EXPECT_EQ(ctod("01/01/50"), julian_from_ymd(1950, 1, 1));
  // The window is shared state, so it is put back for later tests.
  set_century_window(1930);
}

TEST(ValueDates, DayOfWeek) {
  // Weekdays run from 1 for Sunday to 7 for Saturday. The empty date gives 0.
  EXPECT_EQ(day_of_week(julian_from_ymd(2000, 1, 1)), 7);  // a Saturday
  EXPECT_EQ(day_of_week(julian_from_ymd(2024, 6, 2)), 1);  // a Sunday
  EXPECT_EQ(day_of_week(0), 0);
}

// The text buffer survives set_number and is reused by set_text, as the equal data pointer shows.
// set_logic drops the array the value held.
TEST(ValueSetters, KeepTheTextBufferAndDropSharedParts) {
  Value v = Value::text(std::string(100, 'x'));
  const char* buf = v.str().data();
  v.set_number(5, 3, 0);
  EXPECT_TRUE(v.is_num());
  EXPECT_EQ(v.width(), 3);
  v.set_text("short");
  EXPECT_EQ(v.str(), "short");
  EXPECT_EQ(v.str().data(), buf);  // no new allocation
  v = Value::array(2);
  v.set_logic(true);
  EXPECT_EQ(v.arr(), nullptr);
  EXPECT_EQ(v.type_letter(), 'L');
}

}  // namespace
}  // namespace dv
