// Whole runs on a recording file system: everything a run sends or changes
// is flushed before it ends, once per file, however many members a posting
// reaches; a failed flush is a fatal failure of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "support/file_error.h"
#include "testing/crash_workload.h"
#include "testing/faulty_file_system.h"
#include "testing/mail_builder.h"
#include "testing/post_office.h"
#include "testing/recording_file_system.h"

namespace mailvane {
namespace {

using testing::Lines;
using testing::Mail;
using testing::Op;
using testing::PostOffice;
using testing::Recording;
using testing::RecordingFileSystem;
using testing::Strings;

constexpr const char* kNow = "12-22-2026 10:00:00";

class RunFlushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    po.InstallMarkerLanguage();
    po.Write("Mailvane.ini",
             Lines({"[Config]", "LastDigest=12-22-2026", "LogLevel=4", "", "[List Chat]",
                    "File=00000001", "Type=O", "Archive=U", "Reply=Poster", "Owner=Owen at HQ"}));
    Members(3);
  }
  void Members(int count) {
    Strings members;
    for (int i = 0; i < count; ++i) members.push_back("m" + std::to_string(i) + " at HQ");
    po.Write("00000001.INI", Lines(members));
  }
  // One run over the export file; its recording.
  Recording Run(const Strings& exported) {
    po.Write("Mailvane.exp", Lines(exported));
    Recording rec;
    RecordingFileSystem fs(po.dir(), rec);
    po.RunOnce(fs, kNow);
    return rec;
  }
  // The same with checkpoints grouped over the whole run.
  Recording RunGrouped(const Strings& exported) {
    po.Write("Mailvane.exp", Lines(exported));
    Recording rec;
    RecordingFileSystem fs(po.dir(), rec);
    testing::RunWithCheckpoints(fs, kNow, std::chrono::hours(1));
    return rec;
  }
  static Strings Posting() {
    return {"Message:",
            "From: Kim at Branch",
            "Date: 12-21-2026 09:00:00",
            "To: Chat at Mailvane",
            "Subject: Hello",
            "Contents:",
            "Text item: ",
            "Hi all"};
  }
  // The last write to name comes before its last flush, and nothing is
  // written to it after.
  static void ExpectFlushedAfterLastWrite(const Recording& rec, const char* name) {
    const int written = rec.FindLast(Op::kWrite, name);
    ASSERT_GE(written, 0) << name << "\n" << rec.Text();
    EXPECT_GT(rec.FindLast(Op::kSync, name), written) << name << "\n" << rec.Text();
  }
  // The first checkpoint written after operation from: in place, or as
  // a new file renamed into place; -1 when there is none.
  static int CheckpointAfter(const Recording& rec, int from) {
    const int in_place = rec.Find(Op::kWriteAt, "Mailvane.chk", from);
    const int renamed = rec.Find(Op::kRename, "Mailvane.chk", from, true);
    if (in_place < 0 || renamed < 0) return std::max(in_place, renamed);
    return std::min(in_place, renamed);
  }
  static int Flushes(const Recording& rec) {
    return rec.Count(Op::kSync) + rec.Count(Op::kSyncDirectory);
  }

  PostOffice po;
};

TEST_F(RunFlushTest, APostingIsOnTheDiskBeforeTheRunEnds) {
  const Recording rec = Run(Posting());
  ExpectFlushedAfterLastWrite(rec, "Mailvane.imp");
  ExpectFlushedAfterLastWrite(rec, "Mailvane.log");
  // The new import file's name is flushed with its directory.
  EXPECT_GT(rec.FindLast(Op::kSyncDirectory, ""), rec.Find(Op::kWrite, "Mailvane.imp"));
  // The flushes close the run: nothing is changed after them.
  const auto& ops = rec.operations();
  EXPECT_TRUE(ops.back().op == Op::kSync || ops.back().op == Op::kSyncDirectory) << rec.Text();
}

TEST_F(RunFlushTest, TheFlushesOfAPostingDoNotGrowWithItsRecipients) {
  // Both runs find the import file and the log in place.
  Run(Posting());
  const int few = Flushes(Run(Posting()));
  Members(3000);
  const Recording many = Run(Posting());
  EXPECT_EQ(Flushes(many), few) << many.Text();
  // The log and the import file once at the end, and the two checkpoints
  // (at the start, and marking the run complete).
  EXPECT_LE(few, 7) << many.Text();
}

// The reply counts as sent once a checkpoint after it is on the disk: the
// change it answers is before that, its new file flushed before the
// rename, the rename flushed with its directory.
TEST_F(RunFlushTest, ASubscriptionIsOnTheDiskBeforeTheCheckpointAfterItsReply) {
  const Recording rec = Run(Mail("Kim at Branch", {"SUBSCRIBE Chat"}));
  const int written = rec.FindLast(Op::kWrite, "00000001.INI.mv$");
  const int synced = rec.Find(Op::kSync, "00000001.INI.mv$");
  const int renamed = rec.Find(Op::kRename, "00000001.INI", 0, true);
  const int directory = rec.Find(Op::kSyncDirectory, "", renamed);
  const int replied = rec.FindLast(Op::kWrite, "Mailvane.adm");
  const int checkpoint = CheckpointAfter(rec, replied);
  SCOPED_TRACE(rec.Text());
  ASSERT_GE(written, 0);
  EXPECT_GT(synced, written);
  EXPECT_GT(renamed, synced);
  EXPECT_GT(directory, renamed);
  ASSERT_GT(replied, renamed);
  EXPECT_GT(checkpoint, directory);
  const int reply_synced = rec.Find(Op::kSync, "Mailvane.adm", replied);
  ASSERT_GT(reply_synced, replied);
  EXPECT_GT(checkpoint, reply_synced);
  EXPECT_NE(po.Read("00000001.INI").find("Kim at Branch"), std::string::npos);
}

// Command mail in a row shares its checkpoints: a mail that changes
// nothing costs no flush, a change one (its new member file, before the
// rename), whatever the number of mails.
TEST_F(RunFlushTest, TheFlushesOfCommandMailGrowWithItsChangesOnly) {
  const auto mails = [](int count, bool change) {
    Strings all;
    for (int i = 0; i < count; ++i) {
      const std::string command = !change      ? "REVIEW Chat"
                                  : i % 2 == 0 ? "SET Chat NOMAIL"
                                               : "SET Chat MAIL";
      all = testing::Concat(all, Mail("m1 at HQ", {command}));
    }
    return all;
  };
  RunGrouped(mails(1, false));  // the files every run finds made
  const int one = Flushes(RunGrouped(mails(1, false)));
  const Recording reviews = RunGrouped(mails(12, false));
  EXPECT_EQ(Flushes(reviews), one) << reviews.Text();
  const int one_change = Flushes(RunGrouped(mails(1, true)));
  const Recording changes = RunGrouped(mails(12, true));
  EXPECT_LE(Flushes(changes), one_change + 11) << changes.Text();
  EXPECT_NE(po.Read("00000001.INI").find("m1 at HQ"), std::string::npos);
}

// A run over an empty export (the cycle's usual run) has nothing to send
// again: it writes no checkpoint and flushes only what it changed.
TEST_F(RunFlushTest, ARunOverAnEmptyExportWritesNoCheckpoint) {
  Run({});
  const Recording rec = Run({});
  SCOPED_TRACE(rec.Text());
  for (Op op : {Op::kCreate, Op::kWrite, Op::kWriteAt, Op::kSync}) {
    EXPECT_LT(rec.Find(op, "Mailvane.chk"), 0);
    EXPECT_LT(rec.Find(op, "Mailvane.chk.mv$"), 0);
  }
  EXPECT_LE(Flushes(rec), 2);
  EXPECT_FALSE(po.Exists("Mailvane.chk"));
}

// The digest step's work files take no flush of their own: the new
// Digest.ini is flushed once, before its rename, and the topic table of
// the builds never; the digests are on the disk before the rename.
TEST_F(RunFlushTest, TheDigestStepFlushesItsNewRecordsOnceAndItsScratchFileNever) {
  po.Write("Mailvane.ini",
           Lines({"[Config]", "LastDigest=12-20-2026", "LogLevel=4", "", "[List Chat]",
                  "File=00000001", "Type=O", "Archive=A", "Owner=Owen at HQ"}));
  po.Write("00000001/MV261221.DGT",
           Lines({"", std::string(60, '='), "From:    Jo at HQ", "Date:    12-21-2026",
                  "Subject: Budget", std::string(60, '-'), "text"}));
  // Records beyond the write buffer, not yet due: the new file is handed
  // on in part while the digests are flushed.
  Strings records = {"\"chat\",\"Dee at HQ\",\"1\",\"12-19-2026\"",
                     "\"chat\",\"Ann at HQ\",\"1S\",\"12-19-2026\""};
  for (int i = 0; i < 8000; ++i) {
    records.push_back("\"chat\",\"Weekly" + std::to_string(i) + " at HQ\",\"7F\",\"12-20-2026\"");
  }
  po.Write("Digest.ini", Lines(records));
  const Recording rec = Run({});
  SCOPED_TRACE(rec.Text());
  ASSERT_GE(rec.Find(Op::kWrite, "digest.$$$"), 0);
  EXPECT_LT(rec.Find(Op::kSync, "digest.$$$"), 0);
  const int written = rec.FindLast(Op::kWrite, "Digest.ini.mv$");
  const int synced = rec.Find(Op::kSync, "Digest.ini.mv$");
  const int renamed = rec.Find(Op::kRename, "Digest.ini", 0, true);
  ASSERT_GE(written, 0);
  EXPECT_GT(synced, written);
  EXPECT_GT(renamed, synced);
  EXPECT_LT(rec.Find(Op::kSync, "Digest.ini.mv$", synced + 1), 0);
  const int digests = rec.FindLast(Op::kWrite, "Mailvane.IMP");
  ASSERT_GE(digests, 0);
  const int digests_synced = rec.Find(Op::kSync, "Mailvane.IMP", digests);
  EXPECT_GT(digests_synced, digests);
  EXPECT_LT(digests_synced, renamed);
  records[0] = "\"chat\",\"Dee at HQ\",\"1F\",\"12-21-2026\"";
  records[1] = "\"chat\",\"Ann at HQ\",\"1S\",\"12-21-2026\"";
  EXPECT_EQ(po.Read("Digest.ini"), Lines(records));
  EXPECT_FALSE(po.Exists("digest.$$$"));
  // Over an empty export the step's first checkpoint is the run's, made
  // with no flush before it; the run flushes eleven times in all.
  EXPECT_LE(Flushes(rec), 11);
}

TEST_F(RunFlushTest, AFailedFlushOfTheImportFileIsReportedAsAFatalFailure) {
  po.Write("Mailvane.exp", Lines(Posting()));
  testing::FaultyFileSystem fs(po.dir());
  fs.FailSync("Mailvane.imp", kDeviceIoError, EIO);
  po.RunOnce(fs, kNow);
  const std::string log = po.Read("Mailvane.log");
  EXPECT_NE(log.find("Mailvane : BreakPoint flush\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("on device Mailvane.imp\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Mailvane : error state  57\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace mailvane
