// A file system that fails on demand, over the real one: an open, a
// rename or a link of a named file fails with a chosen code, writes to it
// fail after a number of bytes as on a full disk, flushing it to the disk
// fails, or the program "crashes" after its N-th change of the disk.
#ifndef MAILVANE_TESTS_TESTING_FAULTY_FILE_SYSTEM_H_
#define MAILVANE_TESTS_TESTING_FAULTY_FILE_SYSTEM_H_

#include <map>
#include <string>

#include "support/file_system.h"

namespace mailvane::testing {

class FaultyFileSystem : public RealFileSystem {
 public:
  using RealFileSystem::RealFileSystem;

  // Every open (read, no-follow read, append, create) of name (any case) fails with code
  // and errno os_error.
  void FailOpen(const std::string& name, int code, int os_error);
  // Writes to name (any case) fail with a full disk once bytes have gone.
  void FailWritesAfter(const std::string& name, size_t bytes);
  // Every flush of the file name (any case) fails with code and os_error.
  void FailSync(const std::string& name, int code, int os_error);
  // Every rename from or to name (any case) fails with code and os_error,
  // leaving both names as they were.
  void FailRename(const std::string& name, int code, int os_error);
  // Every link from or to name (any case) fails with code and os_error,
  // as on a file system without hard links (EPERM).
  void FailLink(const std::string& name, int code, int os_error);
  // A crash after the first changes changes of the disk (a write handed to
  // a file or written in place, a create, rename, link, removal, truncation, new directory):
  // the next change goes half way (a write hands on half its bytes) and
  // fails, and every change after it fails without touching the disk, so
  // the disk stays as a process killed there would have left it.
  void CrashAfter(int64_t changes);
  // True once the crash point was reached.
  bool crashed() const { return crashed_; }
  // Counts a change; throws when it comes after the crash point.
  void Change(std::string_view path);
  // True when the next change is the one that crashes.
  bool AtCrashPoint() const;

  std::unique_ptr<InputFile> OpenRead(std::string_view path, Share share) override;
  std::unique_ptr<InputFile> OpenReadNoFollow(std::string_view path) override;
  std::unique_ptr<OutputFile> OpenAppend(std::string_view path, Share share) override;
  std::unique_ptr<OutputFile> Create(std::string_view path) override;
  void Sync(std::string_view path) override;
  void Rename(std::string_view from, std::string_view to) override;
  void Remove(std::string_view path) override;
  void Link(std::string_view existing, std::string_view new_name) override;
  void MakeDirectory(std::string_view path) override;
  void Truncate(std::string_view path, uint64_t size) override;
  // At the crash point half the bytes are written.
  void WriteAt(std::string_view path, uint64_t offset, std::string_view bytes) override;

 private:
  void MaybeFailOpen(std::string_view path);
  std::unique_ptr<OutputFile> MaybeLimit(std::string_view path, std::unique_ptr<OutputFile> file);

  struct Failure {
    int code;
    int os_error;
  };
  using Failures = std::map<std::string, Failure>;
  // Throws the failure recorded for name or other, if any.
  static void MaybeFail(const Failures& failures, std::string_view name, std::string_view other);

  Failures open_failures_;
  Failures sync_failures_;
  Failures rename_failures_;
  Failures link_failures_;
  std::map<std::string, size_t> write_limits_;
  int64_t changes_left_ = -1;  // -1: no crash planned
  bool crashed_ = false;
};

}  // namespace mailvane::testing

#endif  // MAILVANE_TESTS_TESTING_FAULTY_FILE_SYSTEM_H_
