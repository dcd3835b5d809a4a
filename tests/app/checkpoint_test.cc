// Exactly once across a crash: a run stopped at any change of the disk and
// run again leaves the import files, the archives and the state files as
// one uninterrupted run does; a completed export is not sent again; a
// checkpoint of another export counts for nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "app/checkpoint_file.h"
#include "support/file_error.h"
#include "support/item_file.h"
#include "testing/crash_workload.h"
#include "testing/faulty_file_system.h"
#include "testing/mail_builder.h"
#include "testing/post_office.h"
#include "testing/power_failure.h"
#include "testing/recording_file_system.h"

namespace mailvane {
namespace {

using testing::Concat;
using testing::FaultyFileSystem;
using testing::Lines;
using testing::PostOffice;
using testing::SameBut;
using testing::Strings;

const char kNow[] = "12-22-2026 10:00:00";

Strings Posting(const std::string& sender, const std::string& subject) {
  return {"Message:",
          "From: " + sender,
          "Date: 12-21-2026 09:00:00",
          "To: Chat at Mailvane",
          "Subject: " + subject,
          "Contents:",
          "Text item: ",
          "The text of " + subject + ".",
          "Its second line."};
}

Strings Command(const std::string& sender, const Strings& commands) {
  return Concat({"Message:", "From: " + sender, "Date: 12-21-2026 09:00:00",
                 "To: ListServ at Mailvane", "Subject: commands", "Contents:", "Text item: "},
                commands);
}

// Postings over several batches around command mail that changes member
// files, access records and digest records, and a digest due. The command
// mail in a row is grouped; a crash after it must not do again what was
// refused in it: Newbie's settings before Newbie subscribes, the ADD of
// Added at Branch before the superuser's GRANT makes Added an owner.
std::vector<Strings> Workload() {
  return {Posting("Ann at HQ", "First"),
          Command("Newbie at HQ", {"SET Chat NOMAIL"}),
          Command("Newbie at HQ", {"SET Chat DIGEST"}),
          Command("Newbie at HQ", {"SUBSCRIBE Chat"}),
          Command("Added at Branch", {"ADD Chat Late at HQ"}),
          Command("Owen at HQ", {"ADD Chat Added at Branch", "REMOVE Chat Cy at HQ",
                                 "GRANT ListOwner TO Added at Branch FOR Chat"}),
          Command("Boss at HQ", {"GRANT ListOwner TO Added at Branch FOR Chat"}),
          Command("Dan at HQ", {"SET Chat DIGEST"}),
          Posting("Bob at HQ", "Second"),
          Command("Eve at HQ", {"SET Chat NOMAIL"}),
          Posting("Ann at HQ", "Third")};
}

std::string ExportOf(const std::vector<Strings>& messages) {
  std::string text;
  for (const Strings& message : messages) text += Lines(message);
  return text;
}

void Install(PostOffice& po, size_t messages, bool digests = true) {
  po.InstallEnglish();
  po.Write(
      "Mailvane.ini",
      Lines({"[Config]", "GateWayPO=Mailvane,ListServ", "ListProcName=ListServ",
             "SuperUser=Boss at HQ", "AddressLimit=2", "NextListNo=2", "FirstDigest=12-01-2026",
             digests ? "LastDigest=12-21-2026" : "LastDigest=12-22-2026", "LogType=S", "LogLevel=4",
             "LogScreen=0", "", "[List Chat]", "Description=Talk", "Owner=Owen at HQ",
             "File=00000001", "Type=O", "Archive=A", "Reply=List"}));
  po.Write("00000001.INI", Lines({"Ann at HQ", "Bob at HQ", "Cy at HQ", "Dan at HQ", "Eve at HQ"}));
  po.Write("00000001/Welcome.Txt", Lines({"Welcome to Chat."}));
  po.Write("00000001/MV261221.DGT",
           Lines({"", std::string(60, '='), "From:    Jo at HQ", "Date:    12-21-2026",
                  "Subject: Yesterday", std::string(60, '-'), "text"}));
  po.Write("Digest.ini", Lines({"\"Chat\",\"Dee at HQ\",\"1F\",\"12-20-2026\"",
                                "\"Chat\",\"Fay at HQ\",\"1S\",\"12-20-2026\""}));
  po.Write("access.ini", Lines({"\"Owen at HQ\",\"ListOwner\",\"Chat\",\"English\",\"X\",\"\""}));
  std::vector<Strings> all = Workload();
  all.resize(messages);
  po.Write("Mailvane.exp", ExportOf(all));
}

// The files a run's result is judged by.
const Strings kCompared = {"Mailvane.imp", "Mailvane.adm", "00000001.INI",         "Digest.ini",
                           "access.ini",   "Mailvane.ini", "00000001/MV261222.DGT"};

std::map<std::string, std::string> Result(const PostOffice& po) {
  std::map<std::string, std::string> files;
  for (const std::string& name : kCompared) {
    files[name] = po.Exists(name) ? po.Read(name) : "";
  }
  return files;
}

void RunWith(FileSystem& fs, std::chrono::milliseconds interval) {
  testing::RunWithCheckpoints(fs, kNow, interval);
}

std::map<std::string, std::vector<size_t>> OutputBounds() {
  return testing::OutputBounds(
      Workload().size(), [](PostOffice& po, size_t k) { Install(po, k, false); }, kNow);
}

testing::InFlight CommandsInFlight(FileSystem& fs, bool grouped) {
  return testing::CommandsInFlight(fs, Workload(), grouped);
}

class CrashTest : public ::testing::TestWithParam<int> {};

// Every change of the disk is a crash point once; the run after the crash
// finishes the work. Only the output of the command mail done again may
// differ (the one the crash stopped half way, and with grouped checkpoints
// the command mail before it since the checkpoint): the second attempt
// finds the first one's changes made.
TEST_P(CrashTest, ACrashAtAnyChangeIsFinishedExactlyOnce) {
  const std::chrono::milliseconds interval(GetParam());
  PostOffice reference;
  Install(reference, Workload().size());
  reference.RunOnce(kNow);
  const auto expected = Result(reference);
  ASSERT_NE(expected.at("Mailvane.imp").find("Subject: Digest"), std::string::npos)
      << "the workload must send digests";
  const auto bounds = OutputBounds();

  int crash_points = 0;
  for (int64_t n = 0;; ++n) {
    PostOffice po;
    Install(po, Workload().size());
    FaultyFileSystem crashing(po.dir());
    crashing.CrashAfter(n);
    RunWith(crashing, interval);
    if (!crashing.crashed()) break;
    ++crash_points;
    RealFileSystem fs(po.dir());
    const testing::InFlight in_flight = CommandsInFlight(fs, interval.count() > 0);
    RunWith(fs, interval);
    const auto result = Result(po);
    for (const std::string& name : kCompared) {
      if (in_flight.first >= 0 && bounds.count(name) > 0) {
        const std::vector<size_t>& b = bounds.at(name);
        EXPECT_TRUE(
            SameBut(result.at(name), expected.at(name), b[in_flight.first], b[in_flight.end]))
            << name << " after a crash at change " << n << " in command mail " << in_flight.first
            << " to " << in_flight.end << ":\n"
            << result.at(name);
      } else {
        EXPECT_EQ(result.at(name), expected.at(name)) << name << " after a crash at change " << n;
      }
    }
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(crash_points, 50);
}

// Checkpoints after every message, and grouped so that only command mail
// and the digest step write them.
INSTANTIATE_TEST_SUITE_P(Intervals, CrashTest, ::testing::Values(0, 3600000));

TEST(CheckpointTest, AnExportRunToItsEndIsNotSentAgain) {
  PostOffice po;
  Install(po, Workload().size());
  po.RunOnce(kNow);
  const auto first = Result(po);
  po.RunOnce(kNow);
  EXPECT_EQ(Result(po), first);
  // The same messages in an export file written anew are new mail.
  po.Write("Mailvane.exp", po.Read("Mailvane.exp"));
  po.RunOnce(kNow);
  EXPECT_GT(po.Read("Mailvane.imp").size(), first.at("Mailvane.imp").size());
  // With the export emptied, as the cycle does, no checkpoint is left.
  po.Write("Mailvane.exp", "");
  po.RunOnce(kNow);
  EXPECT_FALSE(po.Exists("Mailvane.chk"));
  EXPECT_FALSE(po.Exists("Digest.chk"));
}

// A record done again because the one kept was of another subscription
// (Digest.ini changed by hand) counts as done across a second stop.
TEST(CheckpointTest, ARecordDoneAgainIsKeptAcrossAnotherStop) {
  const Strings kept = {"Chat", "Zed at HQ", "1F", "12-21-2026"};
  auto stopped = [&](PostOffice& po) {
    Install(po, 0);
    RealFileSystem fs(po.dir());
    po.Write("Digest.chk", Lines({QuoteItems(kept)}));
    CheckpointRecord record;
    record.export_file = IdentifyExport(fs, "Mailvane.exp");
    record.phase = CheckpointPhase::kDigests;
    record.digest_date = "12-22-2026";
    record.digests_done = 1;
    record.digests_done_bytes = QuoteItems(kept).size() + 2;
    WriteCheckpoint(fs, record);
  };
  PostOffice reference;
  stopped(reference);
  reference.RunOnce(kNow);
  const auto expected = Result(reference);
  ASSERT_EQ(testing::Messages(expected.at("Mailvane.imp")).size(), 2u);
  int crash_points = 0;
  for (int64_t n = 0;; ++n) {
    PostOffice po;
    stopped(po);
    FaultyFileSystem crashing(po.dir());
    crashing.CrashAfter(n);
    RunWith(crashing, std::chrono::milliseconds(0));
    if (!crashing.crashed()) break;
    ++crash_points;
    RealFileSystem fs(po.dir());
    RunWith(fs, std::chrono::milliseconds(0));
    EXPECT_EQ(Result(po), expected) << "after a crash at change " << n;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(crash_points, 5);
}

// A record of Digest.ini over two lines (a quoted item holding a line
// break) sends nothing, goes back as it was read, and is kept in the
// progress file as a record that matches none: stopped at any change of
// the disk, the step is finished as one uninterrupted step finishes it.
TEST(CheckpointTest, ARecordOverTwoLinesIsFinishedOnceAfterACrashAnywhere) {
  const std::string two_lines = "\"Chat\",\"Gus\r\nat HQ\",\"1F\",\"12-20-2026\"";
  auto install = [&](PostOffice& po) {
    Install(po, 0);
    po.Write("Digest.ini", Lines({"\"Chat\",\"Dee at HQ\",\"1F\",\"12-20-2026\"", two_lines,
                                  "\"Chat\",\"Fay at HQ\",\"1S\",\"12-20-2026\""}));
  };
  PostOffice reference;
  install(reference);
  reference.RunOnce(kNow);
  const auto expected = Result(reference);
  ASSERT_EQ(testing::Messages(expected.at("Mailvane.imp")).size(), 2u);
  ASSERT_NE(expected.at("Digest.ini").find(two_lines), std::string::npos);
  int crash_points = 0;
  for (int64_t n = 0;; ++n) {
    PostOffice po;
    install(po);
    FaultyFileSystem crashing(po.dir());
    crashing.CrashAfter(n);
    RunWith(crashing, std::chrono::milliseconds(0));
    if (!crashing.crashed()) break;
    ++crash_points;
    RealFileSystem fs(po.dir());
    RunWith(fs, std::chrono::milliseconds(0));
    EXPECT_EQ(Result(po), expected) << "after a crash at change " << n;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(crash_points, 5);
}

// A digest step stopped half way, as its checkpoint has it (the records
// done in the digest progress file, or listed in the checkpoint itself as
// an earlier form of the file did): the records kept as done are written
// back as kept and send nothing again.
TEST(CheckpointTest, AStoppedDigestStepIsFinishedFromTheRecordsKept) {
  const std::string dee = "\"Chat\",\"Dee at HQ\",\"1F\",\"12-21-2026\"";
  const std::string zed = "\"Chat\",\"Zed at HQ\",\"1F\",\"12-21-2026\"";
  struct Case {
    const char* name;
    std::string progress;  // the digest progress file
    bool listed;           // the records in the checkpoint instead
    int64_t extra_bytes;   // recorded beyond the file's length
    Strings sent_to;
  };
  const std::vector<Case> cases = {
      {"kept in the progress file", Lines({dee}), false, 0, {"To: Fay at HQ"}},
      {"listed in the checkpoint", "", true, 0, {"To: Fay at HQ"}},
      // Digest.ini changed by hand since: the record is another's.
      {"kept for another subscription", Lines({zed}), false, 0, {"To: Dee at HQ", "To: Fay at HQ"}},
      // Cut by someone else: nothing counts as done, and the log says so.
      {"progress file found shorter", Lines({dee}), false, 10, {"To: Dee at HQ", "To: Fay at HQ"}},
  };
  for (const Case& c : cases) {
    PostOffice po;
    Install(po, 0);
    RealFileSystem fs(po.dir());
    CheckpointRecord record;
    record.export_file = IdentifyExport(fs, "Mailvane.exp");
    record.phase = CheckpointPhase::kDigests;
    record.digest_date = "12-22-2026";
    if (c.listed) {
      record.digests_listed = {SplitItems(dee)};
    } else {
      po.Write("Digest.chk", c.progress);
      record.digests_done = 1;
      record.digests_done_bytes = c.progress.size() + c.extra_bytes;
    }
    WriteCheckpoint(fs, record);
    po.RunOnce(kNow);
    Strings sent;
    for (const Strings& message : testing::Messages(po.Read("Mailvane.imp"))) {
      sent.push_back(message.at(1));
    }
    EXPECT_EQ(sent, c.sent_to) << c.name;
    EXPECT_EQ(po.Read("Digest.ini"), Lines({dee, "\"Chat\",\"Fay at HQ\",\"1S\",\"12-21-2026\""}))
        << c.name;
    EXPECT_EQ(po.Read("Mailvane.ini").find("LastDigest=12-22-2026") != std::string::npos, true)
        << c.name;
    EXPECT_EQ(testing::CountLines(po.Read("Mailvane.log"),
                                  "Mailvane : Warning - Digest.chk is shorter than when the run "
                                  "stopped"),
              c.extra_bytes > 0 ? 1 : 0)
        << c.name << po.Read("Mailvane.log");
    EXPECT_FALSE(po.Exists("Digest.chk")) << c.name;
  }
}

// A run over an empty export writes its first checkpoint only in the
// digest step, without a flush before it: killed at every change of the
// disk, or cut by a power failure before every operation, the next run
// sends each digest once.
TEST(CheckpointTest, ADigestRunOverAnEmptyExportIsFinishedOnceAfterAFailureAnywhere) {
  PostOffice reference;
  Install(reference, 0);
  reference.RunOnce(kNow);
  const auto expected = Result(reference);
  ASSERT_EQ(testing::Messages(expected.at("Mailvane.imp")).size(), 2u);
  for (int64_t n = 0;; ++n) {
    PostOffice po;
    Install(po, 0);
    FaultyFileSystem crashing(po.dir());
    crashing.CrashAfter(n);
    RunWith(crashing, std::chrono::milliseconds(0));
    if (!crashing.crashed()) break;
    RealFileSystem fs(po.dir());
    RunWith(fs, std::chrono::milliseconds(0));
    EXPECT_EQ(Result(po), expected) << "after a crash at change " << n;
    if (::testing::Test::HasFailure()) return;
  }
  PostOffice po;
  Install(po, 0);
  const testing::Tree start = testing::ReadTree(po.dir());
  testing::Recording rec;
  testing::RecordingFileSystem recording(po.dir(), rec);
  po.RunOnce(recording, kNow);
  ASSERT_GE(rec.Find(testing::Op::kRename, "Mailvane.chk", 0, true), 0) << rec.Text();
  const testing::PowerFailure failure(start, rec);
  for (size_t index = 0; index <= failure.size(); ++index) {
    for (uint32_t seed : {0u, 1u, 2u, 3u}) {
      SCOPED_TRACE("power failure before operation " + std::to_string(index) + ", seed " +
                   std::to_string(seed));
      PostOffice again;
      testing::WriteTree(failure.StateAt(index, seed), again.dir());
      std::filesystem::last_write_time(again.PathOf("Mailvane.exp"),
                                       std::filesystem::last_write_time(po.PathOf("Mailvane.exp")));
      testing::UnflushedFileSystem fs(again.dir());
      again.RunOnce(fs, kNow);
      EXPECT_EQ(Result(again), expected) << rec.Text();
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// In either form of the file; one of the present form is written over in
// place by the run's first checkpoint, and counts for nothing should that
// be lost.
TEST(CheckpointTest, ACheckpointOfAnotherExportCutsNothing) {
  for (const bool earlier_form : {true, false}) {
    SCOPED_TRACE(earlier_form ? "the earlier form" : "the present form");
    PostOffice po;
    Install(po, 1);
    po.Write("Mailvane.imp", Lines({"Message:", "To: Earlier at HQ", "Contents:", "kept"}));
    const std::string earlier = po.Read("Mailvane.imp");
    if (earlier_form) {
      po.Write("Mailvane.chk",
               Lines({"Mailvane checkpoint 1", "Export=1 10 20 30", "Phase=messages", "Position=0",
                      "Counters=", "File=0 Mailvane.imp", "End"}));
    } else {
      RealFileSystem fs(po.dir());
      CheckpointRecord other;
      other.export_file = {true, 10, 20, 30};
      other.files = {{"Mailvane.imp", 0}};
      WriteCheckpoint(fs, other);
    }
    testing::Recording rec;
    testing::RecordingFileSystem fs(po.dir(), rec);
    po.RunOnce(fs, kNow);
    EXPECT_EQ(po.Read("Mailvane.imp").substr(0, earlier.size()), earlier);
    EXPECT_NE(po.Read("Mailvane.imp").find("The text of First."), std::string::npos)
        << po.Read("Mailvane.imp");
    EXPECT_EQ(rec.Find(testing::Op::kRename, "Mailvane.chk", 0, true) < 0, !earlier_form)
        << rec.Text();
    // The file is the run's now, marked complete.
    RealFileSystem read(po.dir());
    std::optional<CheckpointRecord> record = ReadCheckpoint(read);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->phase, CheckpointPhase::kComplete);
    EXPECT_EQ(record->export_file, IdentifyExport(read, "Mailvane.exp"));
  }
}

// The fatal report comes after the last checkpoint; the next run, which
// cuts the log back, keeps it, and does the failed command mail again.
TEST(CheckpointTest, AFailedRunKeepsItsFatalReportInTheLog) {
  PostOffice po;
  Install(po, 2, false);
  FaultyFileSystem failing(po.dir());
  failing.FailOpen("Mailvane.adm", kPathFileAccess, EACCES);
  RunWith(failing, std::chrono::milliseconds(0));
  const std::string log = po.Read("Mailvane.log");
  ASSERT_NE(log.find("Procedure "), std::string::npos) << log;
  po.RunOnce(kNow);
  EXPECT_EQ(po.Read("Mailvane.log").substr(0, log.size()), log);
  PostOffice reference;
  Install(reference, 2, false);
  reference.RunOnce(kNow);
  EXPECT_EQ(po.Read("Mailvane.imp"), reference.Read("Mailvane.imp"));
  EXPECT_EQ(po.Read("Mailvane.adm"), reference.Read("Mailvane.adm"));
}

}  // namespace
}  // namespace mailvane
