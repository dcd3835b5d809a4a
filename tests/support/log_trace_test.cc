/*
 * Checks what the log puts in its file and on the screen, and the call trace written through it.
 * The log tests configure a Log, open its file in a temporary post office, write, and close it
 * before reading the file back. Progress dots need no file and go to the screen stream alone.
 * Trace scopes push and restore a current name, a caller and a label, which Trace reports even
 * without a log.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "support/log.h"
#include "support/trace.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::PostOffice;

// The order of the members matters: fs is built from po and log from screen, so each must be
// declared after what it uses. Destruction runs in reverse, so log goes before its stream.
struct LogFixture {
  PostOffice po;
  RealFileSystem fs{po.dir()};
  std::ostringstream screen;
  Log log{screen};
  std::string file() const { return po.Read("Mailvane.log"); }
};

TEST(WriteLogTest, LevelsBoundFileAndScreen) {
  LogFixture f;
  // The file takes levels up to 4 and the screen up to 2. Level 4 thus reaches the file alone, 5
  // neither and 2 both, while -1 reaches both without the prefix.
  f.log.Configure(4, 2, "S");
  f.log.Open(f.fs, "Mailvane.log");
  f.log.WriteLog(-1, "banner");
  f.log.WriteLog(4, "level four");
  f.log.WriteLog(5, "level five");
  f.log.WriteLog(2, "warning");
  f.log.Close();
  EXPECT_EQ(f.file(), "banner\r\nMailvane : level four\r\nMailvane : warning\r\n");
  EXPECT_EQ(f.screen.str(), "banner\nMailvane : warning\n");
}

TEST(WriteLogTest, LogLevelZeroAndLogTypeNWriteNothingToTheFile) {
  for (auto [level, type] : {std::pair<float, const char*>{0, "S"}, {9, "N"}}) {
    LogFixture f;
    f.log.Configure(level, 0, type);
    f.log.Open(f.fs, "Mailvane.log");
    f.log.WriteLog(-1, "banner");
    f.log.WriteLog(1, "summary");
    f.log.Close();
    EXPECT_EQ(f.file(), "");
    EXPECT_EQ(f.screen.str(), "");
  }
}

TEST(ProgressTest, DotsFollowTheReadPosition) {
  std::ostringstream screen;
  Log log(screen);
  // Blocks are 128 bytes and a full row is 50 dots, so block 2 of 10 gives 2 * 50 / 10 = 10. Block
  // 20 lies past the end and is capped at 50, adding 40.
  log.StartProgress(1280);  // ten blocks
  log.ShowProgress(0);
  log.ShowProgress(2);  // 10 dots
  log.ShowProgress(1);  // never back
  log.ShowProgress(20);
  log.FinishProgress();
  EXPECT_EQ(screen.str(), std::string(10, '.') + std::string(40, '.') + "\n");

  std::ostringstream small_screen;
  Log small(small_screen);
  small.StartProgress(100);  // shorter than one block
  small.ShowProgress(0);
  EXPECT_EQ(small_screen.str(), "");
  // Finishing fills whatever is left of the row, here all 50 dots, before ending the line.
  small.FinishProgress();
  EXPECT_EQ(small_screen.str(), std::string(50, '.') + "\n");
}

TEST(TraceTest, WritesTheCallTraceAtLevelNine) {
  LogFixture f;
  f.log.Configure(9, 2, "S");
  f.log.Open(f.fs, "Mailvane.log");
  Trace trace(&f.log);
  {
    TraceScope admin(trace, "AdminResponse", "ar_ret");
    {
      TraceScope add(trace, "AddName", "an_ret");
      add.Label("progress");  // no trace line
      EXPECT_EQ(trace.current(), "AddName");
      EXPECT_EQ(trace.caller(), "AdminResponse");
    }
  }
  f.log.Close();
  // Leaving a scope logs a line too: it names the function returned to, with the label given by
  // the scope that ended.
  EXPECT_EQ(f.file(), testing::Lines({
                          "Mailvane [debug] : main()--> AdminResponse() *** BP: init",
                          "Mailvane [debug] : AdminResponse()--> AddName() *** BP: init",
                          "Mailvane [debug] : main()--> AdminResponse() *** BP: an_ret",
                          "Mailvane [debug] : main()--> main() *** BP: ar_ret",
                      }));
  EXPECT_EQ(trace.current(), "main");
  EXPECT_EQ(trace.caller(), "");
}

TEST(TraceTest, LevelTenLogsNoTraceLines) {
  LogFixture f;
  f.log.Configure(10, 2, "S");
  f.log.Open(f.fs, "Mailvane.log");
  Trace trace(&f.log);
  { TraceScope scope(trace, "ReadINI", "ri_ret"); }
  f.log.WriteLog(9, "[read] x");
  f.log.Close();
  EXPECT_EQ(f.file(), "Mailvane : [read] x\r\n");
}

TEST(TraceTest, SameNameKeepsTheStackAndFailuresKeepTheState) {
  Trace trace;
  trace.Proc("AdminResponse", "init");
  trace.Proc("AdminResponse", "comm04");
  EXPECT_EQ(trace.caller(), "main");
  EXPECT_EQ(trace.breakpoint(), "comm04");
  // Unwinding must not restore the outer name, so that after a failure the trace still tells where
  // it happened.
  try {
    TraceScope scope(trace, "IsMember", "im_ret");
    scope.Label("reading");
    throw std::runtime_error("failure");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(trace.current(), "IsMember");
  EXPECT_EQ(trace.caller(), "AdminResponse");
  EXPECT_EQ(trace.breakpoint(), "reading");
}

}  // namespace
}  // namespace mailvane
