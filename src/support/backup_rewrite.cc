#include "support/backup_rewrite.h"

#include "support/file_error.h"
#include "support/line_append.h"

namespace mailvane {

AtomicFile::AtomicFile(FileSystem& fs, std::string_view path)
    : fs_(fs), path_(fs.Resolve(path)), temp_path_(path_ + ".mv$") {
  out_ = fs_.Create(temp_path_);
}

AtomicFile::~AtomicFile() {
  if (committed_) return;
  out_.reset();
  try {
    fs_.Remove(temp_path_);
  } catch (const FileError&) {
    // Nothing more can be done; the real file is untouched either way.
  }
}

void AtomicFile::Seal() {
  if (sealed_) return;
  out_->Close();
  fs_.Sync(temp_path_);
  sealed_ = true;
}

void AtomicFile::Commit() {
  // The new bytes reach the disk before the name points at them, and the
  // name before anyone is told of the change.
  Seal();
  fs_.Rename(temp_path_, path_);
  committed_ = true;
  // The old version coming back after a power failure before the
  // directory's flush is what a deferring caller's last commit describes.
  fs_.SyncDirectoryDeferrable(DirectoryOf(path_));
}

void AtomicFile::CommitNow() {
  Seal();
  fs_.Rename(temp_path_, path_);
  committed_ = true;
  fs_.SyncDirectory(DirectoryOf(path_));
}

void AtomicFile::Place() {
  fs_.Rename(temp_path_, path_);
  committed_ = true;
}

OutputFile& AtomicGroup::Add(std::string_view path) {
  // A closed file keeps neither its buffer nor its descriptor.
  if (!files_.empty()) files_.back()->out().Close();
  files_.push_back(std::make_unique<AtomicFile>(fs_, path));
  return files_.back()->out();
}

void AtomicGroup::Commit() {
  if (!files_.empty()) files_.back()->out().Close();
  fs_.SyncPending();
  for (const std::unique_ptr<AtomicFile>& file : files_) file->Place();
  fs_.SyncPending();
}

namespace {

void CopyFile(FileSystem& fs, std::string_view from, std::string_view to) {
  std::unique_ptr<InputFile> in = fs.OpenRead(from);
  std::unique_ptr<OutputFile> out = fs.Create(to);
  std::string chunk;
  while (in->ReadBytes(64 * 1024, chunk) > 0) out->Write(chunk);
  out->Close();
}

// Deletes the old backup; a failure is ignored.
void RemoveOldBackup(FileSystem& fs, std::string_view backup_path) {
  try {
    fs.Remove(backup_path);
  } catch (const FileError&) {
    // Usually there is no old backup.
  }
}

// Keeps the current content of file under backup_path: a second name for
// it where the file system allows, else a copy.
void LinkOrCopy(FileSystem& fs, const std::string& file, std::string_view backup_path) {
  try {
    fs.Link(file, backup_path);
  } catch (const FileError& error) {
    if (error.code() == kFileNotFound || error.code() == kPathNotFound) throw;
    CopyFile(fs, file, backup_path);
  }
}

}  // namespace

BackupRewrite::BackupRewrite(FileSystem& fs, std::string_view path, std::string_view backup_path,
                             std::string_view create_missing_as) {
  RemoveOldBackup(fs, backup_path);
  std::string file = fs.Resolve(path);
  if (!fs.Exists(file)) {
    if (create_missing_as.empty()) {
      throw FileError(kFileNotFound, 0, std::string(path));
    }
    fs.Create(create_missing_as)->Close();
    file = fs.Resolve(path);
  }
  LinkOrCopy(fs, file, backup_path);
  old_content_ = fs.OpenRead(backup_path);
  file_ = std::make_unique<AtomicFile>(fs, file);
}

void BackupRewrite::Commit() { file_->Commit(); }

StagedRewrite::StagedRewrite(FileSystem& fs, std::string_view path, std::string_view backup_path)
    : fs_(fs), path_(fs.Resolve(path)), backup_path_(backup_path) {
  if (!fs_.Exists(path_)) throw FileError(kFileNotFound, 0, std::string(path));
  old_content_ = fs_.OpenRead(path_);
  file_ = std::make_unique<AtomicFile>(fs_, path_);
}

void StagedRewrite::Commit() {
  old_content_.reset();
  RemoveOldBackup(fs_, backup_path_);
  LinkOrCopy(fs_, path_, backup_path_);
  file_->Commit();
}

void AppendLines(FileSystem& fs, std::string_view path, const std::vector<std::string>& lines,
                 AppendFlush flush) {
  const bool existed = fs.Exists(path);
  std::unique_ptr<OutputFile> out = OpenAppendLines(fs, path);
  for (const std::string& line : lines) out->WriteLine(line);
  out->Close();
  if (flush == AppendFlush::kDeferrable) {
    fs.SyncDeferrable(path);
    if (!existed) fs.SyncDirectoryDeferrable(DirectoryOf(fs.Resolve(path)));
    return;
  }
  fs.Sync(path);
  if (!existed) fs.SyncDirectory(DirectoryOf(fs.Resolve(path)));
}

}  // namespace mailvane
