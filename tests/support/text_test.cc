/*
 * Checks the text helpers for reading and writing numbers and for comparing without regard to
 * case, mostly at their edges.
 */
#include "support/text.h"

#include <gtest/gtest.h>

namespace mailvane {
namespace {

// Reading stops at the first byte that cannot continue the number, so "1E" gives 1. D works as an
// exponent letter like E, and a value too large for a double gives 0.
TEST(LeadingNumberTest, TakesTheLongestNumericPrefix) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"20", 20}, {"  12abc", 12}, {"-5", -5},   {"4.5", 4.5}, {"", 0},
      {"x", 0},   {"1e3", 1000},   {"1E", 1},    {"+7", 7},    {".5", 0.5},
      {"-", 0},   {"1 2", 1},      {"2D2", 200}, {"1e999", 0}, {"12,5", 12},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(LeadingNumber(c.text), c.value) << c.text;
  }
}

TEST(NumberTextTest, SignedAndPlainForms) {
  EXPECT_EQ(SignedText(12), " 12");
  EXPECT_EQ(SignedText(0), " 0");
  EXPECT_EQ(SignedText(-3), "-3");
  EXPECT_EQ(SignedText(100000), " 100000");
  EXPECT_EQ(PlainNumber(20), "20");
  EXPECT_EQ(PlainNumber(4.5f), "4.5");
  EXPECT_EQ(PlainNumber(100000000), "100000000");
  // Values outside the 16-bit range are held at its nearest end instead of wrapping.
  EXPECT_EQ(RoundToInt16(99999), 32767);
  EXPECT_EQ(RoundToInt16(-99999), -32768);
  EXPECT_EQ(RoundToInt16(2.6), 3);
}

TEST(CaseFoldingTest, IsAsciiOnly) {
  EXPECT_EQ(ToUpper("abz\xe4\xfc-1"), "ABZ\xe4\xfc-1");
  EXPECT_TRUE(EqualsIgnoreCase("Access.INI", "access.ini"));
  // These bytes are one letter's two cases in Latin-1, yet they must stay different.
  EXPECT_FALSE(EqualsIgnoreCase("\xe4", "\xc4"));
  EXPECT_EQ(FindIgnoreCase("Jo Smith at po2", " AT "), 8u);
}

}  // namespace
}  // namespace mailvane
