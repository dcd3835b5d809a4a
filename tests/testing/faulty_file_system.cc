/*
 * Tests plan faults by file name or by a count of changes, and the overridden operations consult
 * that plan before they hand the call to RealFileSystem. Files opened for writing are wrapped in
 * sinks, which carry the plan into writes made after the open. The countdown and the crashed flag
 * are shared by these sinks and the file system, so writes, renames and removals use up one common
 * count. Set a write limit or crash before opening the file, since the wrapping is chosen at that
 * moment.
 */
#include "testing/faulty_file_system.h"

#include <cerrno>

#include "support/file_error.h"
#include "support/text.h"

namespace mailvane::testing {
namespace {

// Failures are stored and looked up under this form, so "lists\a.dat" and "LISTS/A.DAT" match. The
// path is not resolved otherwise: a relative and an absolute spelling stay different keys.
std::string Key(std::string_view path) {
  std::string key = ToUpper(path);
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  return key;
}

// Passes writes on to an output file until the limit, then fails.
class LimitedSink : public ByteSink {
 public:
  LimitedSink(std::unique_ptr<OutputFile> inner, size_t limit)
      : inner_(std::move(inner)), left_(limit) {}
  void Write(const char* data, size_t size) override {
    // The part that still fits is written before the failure, as on a real full disk. With a limit
    // of 10, two writes of 6 leave 10 bytes: the second hands on 4 and throws. A write that
    // exactly uses up the limit succeeds.
    if (size > left_) {
      inner_->Write(std::string_view(data, left_));
      left_ = 0;
      inner_->Flush();
      throw FileError(kDiskFull, ENOSPC, inner_->path());
    }
    left_ -= size;
    inner_->Write(std::string_view(data, size));
  }
  void Close() override { inner_->Close(); }

 private:
  std::unique_ptr<OutputFile> inner_;
  size_t left_;
};

// Hands writes on until the file system's crash point.
class CrashingSink : public ByteSink {
 public:
  CrashingSink(std::unique_ptr<OutputFile> inner, FaultyFileSystem& fs)
      : inner_(std::move(inner)), fs_(fs) {}
  void Write(const char* data, size_t size) override {
    // The half write must come before Change, which throws at this point. A write of 5 bytes
    // leaves 2. Later writes skip this branch, because crashed_ is then set, and fail in Change
    // with nothing written.
    if (fs_.AtCrashPoint()) {
      inner_->Write(std::string_view(data, size / 2));
      inner_->Flush();
    }
    fs_.Change(inner_->path());
    inner_->Write(std::string_view(data, size));
    inner_->Flush();
  }
  void Close() override {
    // After the crash the inner file is not closed through here, and closing reports no further
    // error.
    if (fs_.crashed()) return;
    inner_->Close();
  }

 private:
  std::unique_ptr<OutputFile> inner_;
  FaultyFileSystem& fs_;
};

}  // namespace

void FaultyFileSystem::CrashAfter(int64_t changes) { changes_left_ = changes; }

bool FaultyFileSystem::AtCrashPoint() const { return !crashed_ && changes_left_ == 0; }

void FaultyFileSystem::Change(std::string_view path) {
  if (changes_left_ < 0) return;
  // CrashAfter(2) lets two changes through, counting 2, 1, 0; the third sets crashed_ and throws.
  // The count then stays at 0, so later changes throw too. A negative count means no crash is
  // planned and nothing is counted.
  if (changes_left_ == 0 || crashed_) {
    crashed_ = true;
    throw FileError(kDiskFull, ENOSPC, std::string(path));
  }
  --changes_left_;
}

void FaultyFileSystem::Rename(std::string_view from, std::string_view to) {
  // A planned failure comes before Change, so it uses up none of the changes left before the
  // crash.
  MaybeFail(rename_failures_, from, to);
  Change(from);
  RealFileSystem::Rename(from, to);
}

void FaultyFileSystem::Remove(std::string_view path) {
  Change(path);
  RealFileSystem::Remove(path);
}

void FaultyFileSystem::Link(std::string_view existing, std::string_view new_name) {
  MaybeFail(link_failures_, existing, new_name);
  Change(new_name);
  RealFileSystem::Link(existing, new_name);
}

void FaultyFileSystem::MakeDirectory(std::string_view path) {
  Change(path);
  RealFileSystem::MakeDirectory(path);
}

void FaultyFileSystem::Truncate(std::string_view path, uint64_t size) {
  Change(path);
  RealFileSystem::Truncate(path, size);
}

void FaultyFileSystem::FailOpen(const std::string& name, int code, int os_error) {
  open_failures_[Key(name)] = {code, os_error};
}

void FaultyFileSystem::FailWritesAfter(const std::string& name, size_t bytes) {
  write_limits_[Key(name)] = bytes;
}

void FaultyFileSystem::FailSync(const std::string& name, int code, int os_error) {
  sync_failures_[Key(name)] = {code, os_error};
}

void FaultyFileSystem::Sync(std::string_view path) {
  auto it = sync_failures_.find(Key(path));
  if (it != sync_failures_.end()) {
    throw FileError(it->second.code, it->second.os_error, std::string(path));
  }
  RealFileSystem::Sync(path);
}

void FaultyFileSystem::FailRename(const std::string& name, int code, int os_error) {
  rename_failures_[Key(name)] = {code, os_error};
}

void FaultyFileSystem::FailLink(const std::string& name, int code, int os_error) {
  link_failures_[Key(name)] = {code, os_error};
}

void FaultyFileSystem::MaybeFail(const Failures& failures, std::string_view name,
                                 std::string_view other) {
  // Either end of the operation can trigger the failure, but the error always names the first
  // path, even when the second one matched.
  for (std::string_view path : {name, other}) {
    auto it = failures.find(Key(path));
    if (it != failures.end()) {
      throw FileError(it->second.code, it->second.os_error, std::string(name));
    }
  }
}

void FaultyFileSystem::MaybeFailOpen(std::string_view path) {
  auto it = open_failures_.find(Key(path));
  if (it != open_failures_.end()) {
    throw FileError(it->second.code, it->second.os_error, std::string(path));
  }
}

std::unique_ptr<OutputFile> FaultyFileSystem::MaybeLimit(std::string_view path,
                                                         std::unique_ptr<OutputFile> file) {
  // The crash sink goes inside and the limit sink outside, so the bytes that fit under a limit
  // still pass through the crash countdown. Each open gets a new limit sink with the full
  // allowance; the count of changes runs on across files.
  if (changes_left_ >= 0) {
    file = std::make_unique<OutputFile>(std::make_unique<CrashingSink>(std::move(file), *this),
                                        std::string(path));
  }
  auto it = write_limits_.find(Key(path));
  if (it == write_limits_.end()) return file;
  return std::make_unique<OutputFile>(std::make_unique<LimitedSink>(std::move(file), it->second),
                                      std::string(path));
}

void FaultyFileSystem::WriteAt(std::string_view path, uint64_t offset, std::string_view bytes) {
  MaybeFailOpen(path);
  // Bytes written in place bypass the sinks, so the half write is made here, before Change throws.
  if (AtCrashPoint()) RealFileSystem::WriteAt(path, offset, bytes.substr(0, bytes.size() / 2));
  Change(path);
  RealFileSystem::WriteAt(path, offset, bytes);
}

std::unique_ptr<InputFile> FaultyFileSystem::OpenRead(std::string_view path, Share share) {
  MaybeFailOpen(path);
  return RealFileSystem::OpenRead(path, share);
}

std::unique_ptr<InputFile> FaultyFileSystem::OpenReadNoFollow(std::string_view path) {
  MaybeFailOpen(path);
  return RealFileSystem::OpenReadNoFollow(path);
}

std::unique_ptr<OutputFile> FaultyFileSystem::OpenAppend(std::string_view path, Share share) {
  MaybeFailOpen(path);
  // Opening an existing file for append changes nothing on the disk; only making a new one counts.
  if (!Exists(path)) Change(path);
  return MaybeLimit(path, RealFileSystem::OpenAppend(path, share));
}

std::unique_ptr<OutputFile> FaultyFileSystem::Create(std::string_view path) {
  MaybeFailOpen(path);
  Change(path);
  return MaybeLimit(path, RealFileSystem::Create(path));
}

}  // namespace mailvane::testing
