#include "testing/faulty_file_system.h"

#include <cerrno>

#include "support/file_error.h"
#include "support/text.h"

namespace mailvane::testing {
namespace {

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

}  // namespace

void FaultyFileSystem::FailOpen(const std::string& name, int code,
                                int os_error) {
  open_failures_[Key(name)] = {code, os_error};
}

void FaultyFileSystem::FailWritesAfter(const std::string& name, size_t bytes) {
  write_limits_[Key(name)] = bytes;
}

void FaultyFileSystem::FailSync(const std::string& name, int code,
                                int os_error) {
  sync_failures_[Key(name)] = {code, os_error};
}

void FaultyFileSystem::Sync(std::string_view path) {
  auto it = sync_failures_.find(Key(path));
  if (it != sync_failures_.end()) {
    throw FileError(it->second.code, it->second.os_error, std::string(path));
  }
  RealFileSystem::Sync(path);
}

void FaultyFileSystem::MaybeFailOpen(std::string_view path) {
  auto it = open_failures_.find(Key(path));
  if (it != open_failures_.end()) {
    throw FileError(it->second.code, it->second.os_error, std::string(path));
  }
}

std::unique_ptr<OutputFile> FaultyFileSystem::MaybeLimit(
    std::string_view path, std::unique_ptr<OutputFile> file) {
  auto it = write_limits_.find(Key(path));
  if (it == write_limits_.end()) return file;
  return std::make_unique<OutputFile>(
      std::make_unique<LimitedSink>(std::move(file), it->second),
      std::string(path));
}

std::unique_ptr<InputFile> FaultyFileSystem::OpenRead(std::string_view path,
                                                      Share share) {
  MaybeFailOpen(path);
  return RealFileSystem::OpenRead(path, share);
}

std::unique_ptr<InputFile> FaultyFileSystem::OpenReadNoFollow(
    std::string_view path) {
  MaybeFailOpen(path);
  return RealFileSystem::OpenReadNoFollow(path);
}

std::unique_ptr<OutputFile> FaultyFileSystem::OpenAppend(std::string_view path,
                                                         Share share) {
  MaybeFailOpen(path);
  return MaybeLimit(path, RealFileSystem::OpenAppend(path, share));
}

std::unique_ptr<OutputFile> FaultyFileSystem::Create(std::string_view path) {
  MaybeFailOpen(path);
  return MaybeLimit(path, RealFileSystem::Create(path));
}

}  // namespace mailvane::testing
