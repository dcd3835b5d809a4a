/*
 * Checks replacing a file as a whole, with a backup (BackupRewrite) or without one (AtomicFile). A
 * BackupRewrite makes the backup when it is constructed, offers the previous text through
 * old_content() and takes the new text through out(). The file itself changes at Commit(), and
 * leaving the scope without it discards the new text. FaultyFileSystem makes a chosen link or
 * rename fail, to show which files are left afterwards.
 */
#include "support/backup_rewrite.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/file_error.h"
#include "testing/faulty_file_system.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::FaultyFileSystem;
using testing::PostOffice;

// The file is asked for as "00000001.INI" but exists as "00000001.ini", and it keeps that spelling
// when replaced.
TEST(BackupRewriteTest, KeepsThePreviousVersionAndTheExistingSpelling) {
  PostOffice po;
  po.Write("00000001.ini", "a At X\r\nb At Y\r\n");
  po.Write("00000001.bak", "older\r\n");
  RealFileSystem fs(po.dir());
  {
    BackupRewrite rewrite(fs, "00000001.INI", "00000001.BAK");
    std::string line;
    while (rewrite.old_content().ReadLine(line)) {
      if (line != "a At X") rewrite.out().WriteLine(line);
    }
    rewrite.Commit();
  }
  // The old backup is deleted; the new one takes the spelling asked for.
  EXPECT_EQ(po.List(), (std::vector<std::string>{"00000001.BAK", "00000001.ini"}));
  EXPECT_EQ(po.Read("00000001.ini"), "b At Y\r\n");
  EXPECT_EQ(po.Read("00000001.BAK"), "a At X\r\nb At Y\r\n");
}

// The backup is there even though nothing was committed, because it is made at construction. The
// half-written text is gone and leaves no extra file in the listing.
TEST(BackupRewriteTest, WithoutCommitTheFileIsUntouched) {
  PostOffice po;
  po.Write("Digest.ini", "\"chat\",\"a\",\"D\",\"01-01-1995\"\r\n");
  RealFileSystem fs(po.dir());
  {
    BackupRewrite rewrite(fs, "Digest.INI", "DIGEST.BAK");
    rewrite.out().WriteLine("half");
  }
  EXPECT_EQ(po.Read("Digest.ini"), "\"chat\",\"a\",\"D\",\"01-01-1995\"\r\n");
  EXPECT_EQ(po.List(), (std::vector<std::string>{"DIGEST.BAK", "Digest.ini"}));
}

TEST(BackupRewriteTest, MissingFileIsCreatedOrRefused) {
  PostOffice po;
  RealFileSystem fs(po.dir());
  // With three arguments a file that doesn't exist is an error. The fourth argument below allows
  // its creation and gives the spelling to create it under, "mailvane.INI" and not "Mailvane.ini".
  EXPECT_THROW(BackupRewrite(fs, "00000009.INI", "00000009.BAK"), FileError);
  {
    BackupRewrite rewrite(fs, "Mailvane.ini", "mailvane.BAK", "mailvane.INI");
    rewrite.out().WriteLine("[Config]");
    rewrite.Commit();
  }
  EXPECT_EQ(po.List(), (std::vector<std::string>{"mailvane.BAK", "mailvane.INI"}));
  // There was no previous text, so the backup exists but is empty.
  EXPECT_EQ(po.Read("mailvane.BAK"), "");
}

// A link refused with EPERM is no reason to give up: the backup is made by copying, and the
// outcome is the same as with a link.
TEST(BackupRewriteTest, WithoutHardLinksTheBackupIsACopy) {
  PostOffice po;
  po.Write("00000001.ini", "a At X\r\nb At Y\r\n");
  FaultyFileSystem fs(po.dir());
  fs.FailLink("00000001.BAK", kPathFileAccess, EPERM);
  {
    BackupRewrite rewrite(fs, "00000001.INI", "00000001.BAK");
    std::string line;
    while (rewrite.old_content().ReadLine(line)) {
      if (line != "a At X") rewrite.out().WriteLine(line);
    }
    rewrite.Commit();
  }
  EXPECT_EQ(po.List(), (std::vector<std::string>{"00000001.BAK", "00000001.ini"}));
  EXPECT_EQ(po.Read("00000001.ini"), "b At Y\r\n");
  EXPECT_EQ(po.Read("00000001.BAK"), "a At X\r\nb At Y\r\n");
}

// ENOENT from the link means that the file to back up is gone, so there is nothing to copy. The
// constructor throws and leaves no backup. The file is still listed because the failure is
// simulated.
TEST(BackupRewriteTest, AFileThatVanishesBeforeTheLinkIsNotCopied) {
  PostOffice po;
  po.Write("00000001.ini", "a At X\r\n");
  FaultyFileSystem fs(po.dir());
  fs.FailLink("00000001.BAK", kFileNotFound, ENOENT);
  EXPECT_THROW(BackupRewrite(fs, "00000001.INI", "00000001.BAK"), FileError);
  EXPECT_EQ(po.List(), (std::vector<std::string>{"00000001.ini"}));
}

TEST(BackupRewriteTest, AFailedCommitKeepsTheOldFileAndLeavesNoTemporary) {
  PostOffice po;
  po.Write("00000001.ini", "a At X\r\n");
  FaultyFileSystem fs(po.dir());
  // The failure is set for the spelling on disk, since that is the name the new file is renamed
  // to.
  fs.FailRename("00000001.ini", kPathFileAccess, EACCES);
  {
    BackupRewrite rewrite(fs, "00000001.INI", "00000001.BAK");
    rewrite.out().WriteLine("new");
    try {
      rewrite.Commit();
      // Reached when Commit() returns normally; without this line a swallowed error would go
      // unnoticed.
      ADD_FAILURE() << "the commit reported success";
    } catch (const FileError& error) {
      EXPECT_EQ(error.code(), kPathFileAccess);
    }
  }
  // Looked at after the scope has ended, when the destructor has run and the temporary file must
  // be gone.
  EXPECT_EQ(po.List(), (std::vector<std::string>{"00000001.BAK", "00000001.ini"}));
  EXPECT_EQ(po.Read("00000001.ini"), "a At X\r\n");
  EXPECT_EQ(po.Read("00000001.BAK"), "a At X\r\n");
}

// No backup is made here, so one file remains, under the spelling it already had. Until Commit() a
// reader still sees the old text.
TEST(AtomicFileTest, ReplacesWholeOnCommitOnly) {
  PostOffice po;
  po.Write("MAILVANE.INI", "old\r\n");
  RealFileSystem fs(po.dir());
  {
    AtomicFile file(fs, "Mailvane.ini");
    file.out().WriteLine("new");
    EXPECT_EQ(po.Read("MAILVANE.INI"), "old\r\n");
    file.Commit();
  }
  EXPECT_EQ(po.List(), (std::vector<std::string>{"MAILVANE.INI"}));
  EXPECT_EQ(po.Read("MAILVANE.INI"), "new\r\n");
}

}  // namespace
}  // namespace mailvane
