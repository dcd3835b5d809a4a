// The order in which changes reach the disk: rewrites flush their new
// bytes before the rename and the directory after it; what changed
// otherwise is flushed once, at the point a caller names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "support/backup_rewrite.h"
#include "support/file_error.h"
#include "testing/faulty_file_system.h"
#include "testing/post_office.h"
#include "testing/recording_file_system.h"

namespace mailvane {
namespace {

using testing::Op;
using testing::PostOffice;
using testing::Recording;
using testing::RecordingFileSystem;

struct RewriteCase {
  const char* name;
  const char* file;       // the file rewritten
  const char* directory;  // its directory, as flushed
  bool backup;            // through BackupRewrite (the backup "x.BAK")
};

TEST(FlushOrderTest, ARewriteIsOnTheDiskInOrderWhenItsCommitReturns) {
  const RewriteCase cases[] = {
      {"a new file", "fresh.ini", "", false},
      {"a file in a folder", "sub/old.ini", "sub", false},
      {"a change through the backup", "old.ini", "", true},
  };
  for (const RewriteCase& c : cases) {
    PostOffice po;
    po.Write("old.ini", "old\r\n");
    po.Write("sub/old.ini", "old\r\n");
    Recording rec;
    RecordingFileSystem fs(po.dir(), rec);
    if (c.backup) {
      BackupRewrite rewrite(fs, c.file, "x.BAK");
      rewrite.out().WriteLine("new");
      rewrite.Commit();
    } else {
      AtomicFile file(fs, c.file);
      file.out().WriteLine("new");
      file.Commit();
    }
    const std::string temp = std::string(c.file) + ".mv$";
    const int written = rec.FindLast(Op::kWrite, temp);
    const int synced = rec.Find(Op::kSync, temp);
    const int renamed = rec.Find(Op::kRename, c.file, 0, true);
    const int directory = rec.Find(Op::kSyncDirectory, c.directory, renamed);
    SCOPED_TRACE(std::string(c.name) + "\n" + rec.Text());
    EXPECT_GE(written, 0);
    EXPECT_GT(synced, written);
    EXPECT_GT(renamed, synced);
    EXPECT_GT(directory, renamed);
    // The commit's flushes cover the backup's new name too.
    if (c.backup) {
      EXPECT_LT(rec.Find(Op::kLink, "x.BAK", 0, true), directory);
    }
    EXPECT_EQ(rec.operations().size(), static_cast<size_t>(directory) + 1);
    EXPECT_EQ(po.Read(c.file), "new\r\n");
  }
}

TEST(FlushOrderTest, AppendedLinesAreWholeAndOnTheDiskWhenAppendLinesReturns) {
  const struct {
    const char* name;
    const char* before;  // nullptr: no file
    const char* after;
  } cases[] = {
      {"a file of whole lines", "Ann\r\n", "Ann\r\nNew\r\nEve\r\n"},
      {"a last line cut or without its end", "Ann\r\nBo", "Ann\r\nBo\r\nNew\r\nEve\r\n"},
      {"an empty file", "", "New\r\nEve\r\n"},
      {"no file", nullptr, "New\r\nEve\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PostOffice po;
    if (c.before != nullptr) po.Write("m.INI", c.before);
    Recording rec;
    RecordingFileSystem fs(po.dir(), rec);
    AppendLines(fs, "m.INI", {"New", "Eve"});
    EXPECT_EQ(po.Read("m.INI"), c.after);
    const int synced = rec.FindLast(Op::kSync, "m.INI");
    EXPECT_GT(synced, rec.FindLast(Op::kWrite, "m.INI")) << rec.Text();
    // A new file's name is flushed with its directory.
    EXPECT_EQ(rec.Find(Op::kSyncDirectory, "", synced) >= 0, c.before == nullptr) << rec.Text();
  }
}

// While a caller defers flushes to its SyncPending, a rewrite still
// flushes its new bytes before the rename (else a power failure could
// leave an empty file under the real name), but leaves the directory,
// and a deferrable append its bytes, pending; CommitNow flushes the
// directory at once all the same. Without deferring, each flushes at once.
TEST(FlushOrderTest, DeferredFlushesWaitForSyncPendingButNeverTheNewBytesOfARewrite) {
  enum Kind { kCommit, kBackup, kCommitNow, kAppend, kAppendNow };
  const struct {
    const char* name;
    Kind kind;
    const char* file;
    const char* directory;  // flushed for the change; nullptr: none
    bool waits;             // while deferred, something is left to SyncPending
  } cases[] = {
      {"a rewrite", kCommit, "sub/old.ini", "sub", true},
      {"a change through the backup", kBackup, "old.ini", "", true},
      {"a commit point", kCommitNow, "old.ini", "", false},
      {"a deferrable append to a new file", kAppend, "sub/new.ini", "sub", true},
      {"an append that is flushed at once", kAppendNow, "old.ini", nullptr, false},
  };
  for (const auto& c : cases) {
    for (bool deferred : {true, false}) {
      PostOffice po;
      po.Write("old.ini", "old\r\n");
      po.Write("sub/old.ini", "old\r\n");
      Recording rec;
      RecordingFileSystem fs(po.dir(), rec);
      fs.DeferFlushes(deferred);
      if (c.kind == kBackup) {
        BackupRewrite rewrite(fs, c.file, "x.BAK");
        rewrite.out().WriteLine("new");
        rewrite.Commit();
      } else if (c.kind == kAppend || c.kind == kAppendNow) {
        AppendLines(fs, c.file, {"new"},
                    c.kind == kAppend ? AppendFlush::kDeferrable : AppendFlush::kNow);
      } else {
        AtomicFile file(fs, c.file);
        file.out().WriteLine("new");
        c.kind == kCommitNow ? file.CommitNow() : file.Commit();
      }
      const size_t done = rec.operations().size();
      const std::string temp = std::string(c.file) + ".mv$";
      SCOPED_TRACE(std::string(c.name) + (deferred ? ", deferred\n" : "\n") + rec.Text());
      if (c.kind != kAppend && c.kind != kAppendNow) {
        EXPECT_GT(rec.Find(Op::kRename, c.file, 0, true), rec.Find(Op::kSync, temp));
        EXPECT_GE(rec.Find(Op::kSync, temp), 0);
      }
      const bool waits = deferred && c.waits;
      const int directory = c.directory == nullptr ? -1 : rec.Find(Op::kSyncDirectory, c.directory);
      if (c.directory != nullptr) {
        EXPECT_EQ(directory < 0, waits);
      }
      if (c.kind == kAppend || c.kind == kAppendNow) {
        EXPECT_EQ(rec.Find(Op::kSync, c.file) < 0, waits);
      }
      fs.SyncPending();
      // What waited is flushed by the next SyncPending, nothing else.
      EXPECT_EQ(rec.operations().size() > done, waits);
      if (c.kind == kAppend) {
        EXPECT_GE(rec.Find(Op::kSync, c.file), 0);
      }
      if (c.directory != nullptr) {
        EXPECT_GE(rec.Find(Op::kSyncDirectory, c.directory), 0);
      }
    }
  }
}

TEST(FlushOrderTest, PendingChangesAreFlushedOnceEachFilesBeforeDirectories) {
  PostOffice po;
  po.Write("kept.imp", "earlier\r\n");
  Recording rec;
  RecordingFileSystem fs(po.dir(), rec);
  auto open = fs.OpenAppend("KEPT.IMP", Share::kAll);
  for (int i = 0; i < 3; ++i) {
    open->WriteLine("line");
    open->Flush();
  }
  fs.MakeDirectory("box");
  fs.Create("box/new.msg")->WriteLine("text");
  fs.Create("work.tmp")->WriteLine("scratch");
  fs.Rename("work.tmp", "moved.tmp");
  fs.Create("gone.tmp")->Close();
  fs.Remove("gone.tmp");
  const size_t before = rec.operations().size();
  fs.SyncPending();
  SCOPED_TRACE(rec.Text());
  EXPECT_EQ(rec.Count(Op::kSync), 3);  // kept.imp, box/new.msg, moved.tmp
  for (const char* file : {"kept.imp", "box/new.msg", "moved.tmp"}) {
    EXPECT_GE(rec.Find(Op::kSync, file), static_cast<int>(before)) << file;
  }
  EXPECT_EQ(rec.Count(Op::kSyncDirectory), 2);
  EXPECT_GT(rec.Find(Op::kSyncDirectory, ""), rec.FindLast(Op::kSync, ""));
  EXPECT_GT(rec.Find(Op::kSyncDirectory, "box"), rec.FindLast(Op::kSync, ""));

  // Nothing changed: nothing to flush. A file still open is flushed again
  // once it has written more.
  fs.SyncPending();
  EXPECT_EQ(rec.Count(Op::kSync), 3);
  open->WriteLine("more");
  open->Flush();
  fs.SyncPending();
  EXPECT_EQ(rec.Count(Op::kSync), 4);
  EXPECT_EQ(rec.FindLast(Op::kSync, "kept.imp"), static_cast<int>(rec.operations().size()) - 1);
}

struct CreateCase {
  const char* name;
  bool existed;  // the file was there before Create
  bool written;  // bytes were written after Create
  bool flushed;  // SyncPending flushes the file
  bool listed;   // SyncPending flushes its directory
};

TEST(FlushOrderTest, AFileIsFlushedOnlyWhenItsBytesChanged) {
  const CreateCase cases[] = {
      {"a new file left empty: only its name", false, false, false, true},
      {"a new file written", false, true, true, true},
      {"an existing file emptied", true, false, true, false},
      {"an existing file written anew", true, true, true, false},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.name);
    PostOffice po;
    if (c.existed) po.Write("access.INI", "Kim at Branch,Chat,6\r\n");
    Recording rec;
    RecordingFileSystem fs(po.dir(), rec);
    auto out = fs.Create("access.INI");
    if (c.written) out->WriteLine("x");
    out->Close();
    fs.SyncPending();
    SCOPED_TRACE(rec.Text());
    EXPECT_EQ(rec.Find(Op::kSync, "access.INI") >= 0, c.flushed);
    EXPECT_EQ(rec.Count(Op::kSyncDirectory), c.listed ? 1 : 0);
  }
}

TEST(FlushOrderTest, AFailedFlushIsAFileErrorAndKeepsTheRestPending) {
  PostOffice po;
  testing::FaultyFileSystem fs(po.dir());
  fs.FailSync("a.imp", kDeviceIoError, EIO);
  fs.Create("a.imp")->WriteLine("x");
  try {
    fs.SyncPending();
    ADD_FAILURE() << "no failure";
  } catch (const FileError& error) {
    EXPECT_EQ(error.code(), kDeviceIoError);
    EXPECT_EQ(error.os_error(), EIO);
    EXPECT_EQ(error.path(), "a.imp");
  }
  // The failure of one file does not pass for the flush of the others.
  Recording rec;
  RecordingFileSystem recorded(po.dir(), rec);
  recorded.Create("b.imp")->WriteLine("x");
  recorded.Create("c.imp")->WriteLine("x");
  recorded.SyncPending();
  EXPECT_EQ(rec.Count(Op::kSync), 2);
}

TEST(FlushOrderTest, AFileThatIsADeviceHasNothingToFlush) {
  PostOffice po;
  ASSERT_EQ(::symlink("/dev/null", po.PathOf("Mailvane.log").c_str()), 0);
  RealFileSystem fs(po.dir());
  auto log = fs.OpenAppend("Mailvane.log", Share::kAll);
  log->WriteLine("gone");
  log->Close();
  EXPECT_NO_THROW(fs.SyncPending());
}

}  // namespace
}  // namespace mailvane
