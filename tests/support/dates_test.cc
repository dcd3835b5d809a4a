/*
 * Checks the date conversions: "mm-dd-yyyy" to the short file form and on to display text, to and
 * from day numbers, and the calendar comparison.
 */
#include "support/dates.h"

#include <gtest/gtest.h>

namespace mailvane {
namespace {

TEST(DatesTest, FileForms) {
  Trace trace;
  EXPECT_EQ(ConvDateFile(trace, "12-21-1995"), "951221");
  EXPECT_EQ(ConvDateFile(trace, "01-05-2001"), "010105");
  const std::string slots = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec ";
  // The month picks a slot of four characters: 12 starts at offset 44, "Dec ". Month 13 lies past
  // the 48 characters and gives an empty name, hence "05--96".
  EXPECT_EQ(ConvFileDateText(trace, "951221", slots), "21-Dec-95");
  EXPECT_EQ(ConvFileDateText(trace, "960105", slots), "05-Jan-96");
  EXPECT_EQ(ConvFileDateText(trace, "961305", slots), "05--96");
}

// Day 1 is 01-01-1980. That year has 366 days, so the next one starts at 367. For 03-01-2000, 20
// years of 365 days and 5 leap days make 7305, January and February add 60, and the day itself
// makes 7366.
TEST(DatesTest, DayNumbers) {
  Trace trace;
  EXPECT_EQ(ConvDateNum(trace, "01-01-1980"), 1);
  EXPECT_EQ(ConvDateNum(trace, "01-01-1981"), 367);
  EXPECT_EQ(ConvDateNum(trace, "03-01-2000"), 7366);
  // A text of another length is read as day 1, and the caller's text is
  // left alone.
  const std::string unreadable = "1-1-95";
  EXPECT_EQ(ConvDateNum(trace, unreadable), 1);
  EXPECT_EQ(unreadable, "1-1-95");
  EXPECT_EQ(ConvDateNum(trace, ""), 1);
  EXPECT_EQ(ReadableDate(""), "01-01-1980");
  EXPECT_EQ(ReadableDate("1-1-95"), "01-01-1980");
  EXPECT_EQ(ReadableDate("12-22-2026"), "12-22-2026");
  EXPECT_EQ(ConvNumDate(trace, 0), "12-31-1979");
  EXPECT_EQ(ConvNumDate(trace, 60), "02-29-1980");
}

TEST(DatesTest, DayNumbersRoundTripFrom1980To2099) {
  Trace trace;
  int32_t expected = 1;
  for (int32_t n = 1; ConvNumDate(trace, n) != "01-01-2100"; ++n) {
    std::string date = ConvNumDate(trace, n);
    ASSERT_EQ(ConvDateNum(trace, date), n) << date;
    ++expected;
  }
  // The years 1980 to 2099 hold 30 leap days, 2000 included. The count starts at 1 and grows once
  // a round, so it ends at 43831, the number of 01-01-2100.
  EXPECT_EQ(expected, 120 * 365 + 30 + 1);
}

// The year decides first; as plain text "01-02-2000" would sort before "12-31-1999". An unreadable
// date sorts before the real one here.
TEST(DatesTest, CalendarOrder) {
  EXPECT_GT(CompareDates("01-02-2000", "12-31-1999"), 0);
  EXPECT_EQ(CompareDates("12-22-2026", "12-22-2026"), 0);
  EXPECT_LT(CompareDates("12-21-2026", "01-01-2027"), 0);
  EXPECT_GT(CompareDates("12-22-2026", "garbage"), 0);
}

}  // namespace
}  // namespace mailvane
