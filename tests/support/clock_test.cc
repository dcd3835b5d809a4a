// The clock taken from the environment, as the server and the post office
// tools both take it.
#include "support/clock.h"

#include <gtest/gtest.h>

#include <sstream>

namespace mailvane {
namespace {

// Takes a leap day at the last second of the day, the edge of what is valid, and expects date and
// time back unchanged with nothing reported.
TEST(ClockFromEnvironmentTest, AValidMomentFixesTheClock) {
  std::ostringstream err;
  std::unique_ptr<Clock> clock = ClockFromEnvironment("02-29-2028 23:59:59", "mailvane", err);
  // ASSERT ends the test here, since the next lines would dereference a null clock.
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock->Now().date, "02-29-2028");
  EXPECT_EQ(clock->Now().time, "23:59:59");
  EXPECT_EQ(err.str(), "");
}

// Unset is a null pointer, which is not the same as the empty text refused in the next test. The
// system time varies, so just the form of the date is checked.
TEST(ClockFromEnvironmentTest, UnsetGivesTheSystemClock) {
  std::ostringstream err;
  std::unique_ptr<Clock> clock = ClockFromEnvironment(nullptr, "mailvane", err);
  ASSERT_NE(clock, nullptr);
  EXPECT_TRUE(IsDateText(clock->Now().date));
  EXPECT_EQ(err.str(), "");
}

TEST(ClockFromEnvironmentTest, AMalformedMomentIsReportedByItsProgram) {
  // A right length isn't enough: "12-22-2026  10:00:0" has 19 characters like a valid moment. 2027
  // has no 02-29, and hours end at 23.
  for (const char* now : {"", "12-22-2026", "02-29-2027 10:00:00", "12-22-2026 24:00:00",
                          "12-22-2026  10:00:0", "12/22/2026 10:00:00"}) {
    for (const char* program : {"mailvane", "mailvane-po"}) {
      std::ostringstream err;
      // A malformed moment gives null and doesn't fall back to the system clock. The message
      // starts with the program's name and quotes the refused text.
      EXPECT_EQ(ClockFromEnvironment(now, program, err), nullptr) << now;
      EXPECT_EQ(err.str(), std::string(program) +
                               ": MAILVANE_NOW must be a date and time in the form "
                               "mm-dd-yyyy hh:mm:ss, not \"" +
                               now + "\"\n");
    }
  }
}

}  // namespace
}  // namespace mailvane
