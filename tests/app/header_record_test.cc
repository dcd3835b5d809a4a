// The kept header lines of a posting: what is kept, where a further pass
// finds a line, and the bound that gives the record up.
#include "app/header_record.h"

#include <gtest/gtest.h>

#include <string>

namespace mailvane {
namespace {

TEST(HeaderRecordTest, KeepsEachLineWithItsUpperCaseAndPosition) {
  HeaderRecord record;
  EXPECT_EQ(record.Add(10, 30, HeaderLineKind::kFrom, "From: Kim at Branch", "FROM: KIM AT BRANCH"),
            0);
  EXPECT_EQ(record.Add(30, 52, HeaderLineKind::kListRecipient, "To: chat at Mailvane",
                       "TO: CHAT AT MAILVANE"),
            1);
  EXPECT_EQ(record.Add(52, 52, HeaderLineKind::kOther, "", ""), 2);
  record.Complete();
  ASSERT_TRUE(record.complete());
  ASSERT_EQ(record.size(), 3u);
  EXPECT_EQ(record.text(1), "To: chat at Mailvane");
  EXPECT_EQ(record.upper(1), "TO: CHAT AT MAILVANE");
  EXPECT_EQ(record.text(2), "");
  EXPECT_EQ(record.line(1).kind, HeaderLineKind::kListRecipient);
  EXPECT_EQ(record.line(1).target.list, HeaderRecord::kNotLookedUp);
  // Where a pass that stepped over lines goes on.
  const struct {
    uint64_t position;
    size_t line;
  } cases[] = {{0, 0}, {10, 0}, {11, 1}, {30, 1}, {52, 2}, {53, 3}};
  for (const auto& c : cases) EXPECT_EQ(record.LineAt(c.position), c.line) << c.position;
  // A complete record takes no more lines.
  EXPECT_EQ(record.Add(60, 70, HeaderLineKind::kOther, "X: y", "X: Y"), -1);
  EXPECT_EQ(record.size(), 3u);
}

TEST(HeaderRecordTest, GivesUpBeyondItsBoundWhetherLongLinesOrManyEmptyOnes) {
  const std::string long_line(HeaderRecord::kMaxBytes / 2, 'x');
  const struct {
    const char* name;
    std::string line;
  } cases[] = {{"one long line", long_line}, {"empty lines", ""}, {"short lines", "X: y"}};
  for (const auto& c : cases) {
    HeaderRecord record;
    size_t added = 0;
    while (record.Add(added, added + 1, HeaderLineKind::kOther, c.line, c.line) >= 0) {
      ++added;
      ASSERT_LT(added, HeaderRecord::kMaxBytes) << c.name;
    }
    EXPECT_FALSE(record.recording()) << c.name;
    record.Complete();
    EXPECT_FALSE(record.complete()) << c.name;
    EXPECT_EQ(record.size(), 0u) << c.name;  // nothing kept
  }
}

TEST(HeaderRecordTest, AGivenUpRecordStaysGivenUp) {
  HeaderRecord record;
  record.Add(0, 5, HeaderLineKind::kOther, "X: y", "X: Y");
  record.Complete();
  record.GiveUp();
  EXPECT_FALSE(record.complete());
  EXPECT_FALSE(record.recording());
  EXPECT_EQ(record.size(), 0u);
}

}  // namespace
}  // namespace mailvane
