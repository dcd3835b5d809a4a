// Crash-safe rewrites. New content goes to a temporary file in the same
// directory and is moved into place by rename, so the real name always
// holds the complete old or the complete new file; a commit flushes the new
// bytes before the rename and the directory after it, so the new file is
// on the disk once Commit returns (or, while the file system defers its
// flushes, by its next SyncPending). BackupRewrite also keeps
// the previous version under a backup name, as every in-place change of
// the program's data files does. AppendLines is the one other way a data
// file changes.
#ifndef MAILVANE_SUPPORT_BACKUP_REWRITE_H_
#define MAILVANE_SUPPORT_BACKUP_REWRITE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_system.h"

namespace mailvane {

// Writes a whole file anew. Nothing changes on disk under the real name
// until Commit; without a commit the temporary file is removed.
class AtomicFile {
 public:
  AtomicFile(FileSystem& fs, std::string_view path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  OutputFile& out() { return *out_; }
  // Closes the new content and flushes it, ahead of the commit: for a
  // caller that flushes other files before it renames (once only).
  void Seal();
  // Closes the new content, flushes it (unless sealed) and moves it under
  // the real name
  // (the spelling of an existing file of that name, else the one asked
  // for), then flushes the directory (SyncDirectoryDeferrable).
  void Commit();
  // Commit, the directory flushed at once even while flushes are deferred:
  // for the file that a deferring caller's commit is (the checkpoint).
  void CommitNow();
  const std::string& path() const { return path_; }

 private:
  friend class AtomicGroup;
  // Moves the closed and flushed content under the real name.
  void Place();

  FileSystem& fs_;
  std::string path_;
  std::string temp_path_;
  std::unique_ptr<OutputFile> out_;
  bool sealed_ = false;
  bool committed_ = false;
};

// New files put in place together, with one flush for all of them: each is
// written in turn; Commit flushes them, renames them in the order they were
// added and flushes their directories. Without a commit none is put in
// place and their temporary files are removed.
class AtomicGroup {
 public:
  explicit AtomicGroup(FileSystem& fs) : fs_(fs) {}
  // Starts the next file of the group, closing the one before; the file
  // returned is valid until the next Add or Commit.
  OutputFile& Add(std::string_view path);
  void Commit();

 private:
  FileSystem& fs_;
  std::vector<std::unique_ptr<AtomicFile>> files_;
};

// Changes a file in place through its backup: the old backup is deleted
// (a failure is ignored), the backup name receives the current content,
// the caller copies the backup (old_content) into out with its changes,
// and Commit puts the new content in place. The backup stays as the
// previous version.
class BackupRewrite {
 public:
  // When the file is missing and create_missing_as is not empty, that file
  // is created empty first (the backup is then empty); otherwise a missing
  // file throws FileError 53.
  BackupRewrite(FileSystem& fs, std::string_view path, std::string_view backup_path,
                std::string_view create_missing_as = "");

  InputFile& old_content() { return *old_content_; }
  OutputFile& out() { return file_->out(); }
  // The new content closed and on the disk before Commit (AtomicFile::Seal).
  void Seal() { file_->Seal(); }
  void Commit();

 private:
  std::unique_ptr<InputFile> old_content_;
  std::unique_ptr<AtomicFile> file_;
};

// A rewrite through the backup, as BackupRewrite, that changes nothing
// until Commit: the old content is read from the file itself and the
// backup taken only when the new content is complete. Without a commit
// the file and its backup stay as they were, so a caller may write the
// new content before it knows whether it wants it.
class StagedRewrite {
 public:
  // A missing file throws FileError 53.
  StagedRewrite(FileSystem& fs, std::string_view path, std::string_view backup_path);

  InputFile& old_content() { return *old_content_; }
  OutputFile& out() { return file_->out(); }
  // The old backup deleted (a failure is ignored), the current content
  // kept under the backup name, the new content put in place.
  void Commit();

 private:
  FileSystem& fs_;
  std::string path_;
  std::string backup_path_;
  std::unique_ptr<InputFile> old_content_;
  std::unique_ptr<AtomicFile> file_;
};

// When appended lines reach the disk.
enum class AppendFlush {
  kNow,         // before AppendLines returns
  kDeferrable,  // while the file system defers flushes, by its next SyncPending
};

// Adds lines at the end of a data file (made when missing) and has them
// on the disk (as flush says): an append that is a change of state. A
// last line left without its line end (by an editor, or cut by a power
// failure during an earlier append) is ended first (OpenAppendLines), so
// it never runs into the new lines.
void AppendLines(FileSystem& fs, std::string_view path, const std::vector<std::string>& lines,
                 AppendFlush flush = AppendFlush::kNow);

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_BACKUP_REWRITE_H_
