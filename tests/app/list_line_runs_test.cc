// Which list lines a further pass over a posting steps over: runs of
// lines that follow each other directly and do nothing in that pass, up
// to the next line the pass must read.
#include "app/list_line_runs.h"

#include <gtest/gtest.h>

#include <vector>

namespace mailvane {
namespace {

constexpr int32_t kActs = ListLineRuns::kActsInEveryPass;
constexpr int32_t kNobody = ListLineRuns::kAddsNobody;

// Lines of 10 bytes each, directly after each other unless a gap is
// asked for before line number n (from 1).
ListLineRuns Runs(const std::vector<int32_t>& kinds, int32_t header_lines, int32_t gap_before = 0) {
  ListLineRuns runs;
  uint64_t at = 0;
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (static_cast<int32_t>(i + 1) == gap_before) at += 5;
    runs.Add(at, at + 10, kinds[i]);
    at += 10;
  }
  runs.Seal(header_lines);
  return runs;
}

uint64_t StartOf(int32_t line, int32_t gap_before = 0) {
  return static_cast<uint64_t>(line - 1) * 10 + (gap_before != 0 && line >= gap_before ? 5 : 0);
}

TEST(ListLineRunsTest, StepsOverRunsOfLinesThatDoNothingInThePass) {
  struct Case {
    const char* what;
    std::vector<int32_t> kinds;
    int32_t gap_before;
    int32_t line;        // the pass is at this list line
    int32_t batch_line;  // member line the batch continues
    bool cut;
    int32_t stepped;  // list lines stepped over, 0 for none
    int32_t member_lines;
  };
  const Case cases[] = {
      {"up to the batch's own line", {1, 2, 3, 4}, 0, 1, 3, false, 2, 2},
      {"not at the batch's own line", {1, 2, 3, 4}, 0, 3, 3, false, 0, 0},
      {"after the cut, up to the header's last list line", {1, 2, 3, 4, 5}, 0, 3, 3, true, 2, 2},
      {"lines of a list distributed elsewhere count no member line",
       {1, kNobody, kNobody, 2, 3},
       0,
       1,
       3,
       false,
       4,
       2},
      {"a refusal is read in every pass", {1, kActs, 2, 3}, 0, 1, 3, false, 1, 1},
      {"from a refusal nothing", {1, kActs, 2, 3}, 0, 2, 3, false, 0, 0},
      {"another header line between stops the run", {1, 2, 3, 4}, 3, 1, 4, false, 1, 1},
      {"the batch line beyond the lines met", {1, 2}, 0, 1, 3, false, 0, 0},
      {"a line beyond those met", {1, 2}, 0, 3, 1, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ListLineRuns runs = Runs(c.kinds, static_cast<int32_t>(c.kinds.size()), c.gap_before);
    const auto skip = runs.From(c.line, StartOf(c.line, c.gap_before), c.batch_line, c.cut);
    if (c.stepped == 0) {
      EXPECT_FALSE(skip.has_value());
      continue;
    }
    ASSERT_TRUE(skip.has_value());
    EXPECT_EQ(skip->list_lines, c.stepped);
    EXPECT_EQ(skip->member_lines, c.member_lines);
    EXPECT_EQ(skip->resume, StartOf(c.line + c.stepped, c.gap_before));
  }
}

TEST(ListLineRunsTest, NothingIsSteppedOverUnlessTheFirstPassIsKnownWhole) {
  // Not sealed, another start than the first pass's, or member lines out
  // of turn.
  ListLineRuns open;
  open.Add(0, 10, 1);
  open.Add(10, 20, 2);
  open.Add(20, 30, 3);
  EXPECT_FALSE(open.From(1, 0, 3, false).has_value());
  open.Seal(3);
  EXPECT_TRUE(open.From(1, 0, 3, false).has_value());
  EXPECT_FALSE(open.From(1, 4, 3, false).has_value());
  ListLineRuns disordered = Runs({1, 3, 4}, 3);
  EXPECT_FALSE(disordered.From(1, 0, 3, true).has_value());
  // The header has fewer list lines than were met: its last is read.
  ListLineRuns shorter = Runs({1, 2, 3, 4}, 2);
  EXPECT_FALSE(shorter.From(2, 10, 3, true).has_value());
  ASSERT_TRUE(shorter.From(1, 0, 3, true).has_value());
  EXPECT_EQ(shorter.From(1, 0, 3, true)->list_lines, 1);
}

}  // namespace
}  // namespace mailvane
