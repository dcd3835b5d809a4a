// A file system that records, over the real one, every change it makes and
// every flush, in order, so that a test can check that changes reach the
// disk in the right order. Several file systems (a post office and a
// mailbox folder) may share one recording; each names its paths with its
// own label.
#ifndef MAILVANE_TESTS_TESTING_RECORDING_FILE_SYSTEM_H_
#define MAILVANE_TESTS_TESTING_RECORDING_FILE_SYSTEM_H_

#include <string>
#include <string_view>
#include <vector>

#include "support/file_system.h"

namespace mailvane::testing {

enum class Op {
  kCreate,         // a file created or emptied
  kWrite,          // bytes handed to a file (consecutive ones recorded once)
  kWriteAt,        // bytes written over a file in place, from offset on
  kSync,           // a file flushed
  kSyncDirectory,  // a directory's entries flushed
  kSyncAll,        // the whole file system flushed at once
  kRename,
  kLink,
  kRemove,
  kMakeDirectory,
};

struct Operation {
  Op op;
  // "label:" and the resolved path with "/" separators; a directory's own
  // path for kSyncDirectory ("label:" alone for the root).
  std::string path;
  std::string to;       // the new name of a rename or link, the same way
  std::string data;     // the bytes of a write
  uint64_t offset = 0;  // where the bytes of kWriteAt go
};

class Recording {
 public:
  // Consecutive writes to one file are recorded as one, their bytes joined.
  void Add(Op op, std::string path, std::string to = "", std::string_view data = {});
  // A write in place, never joined to another.
  void AddAt(std::string path, uint64_t offset, std::string_view data);
  const std::vector<Operation>& operations() const { return operations_; }

  // Index of the first operation op at or after from whose path (the new
  // name with to_name) is name or ends in "/name" or ":name", in any case;
  // -1 when there is none.
  int Find(Op op, std::string_view name, int from = 0, bool to_name = false) const;
  // The same, searching from the end.
  int FindLast(Op op, std::string_view name, bool to_name = false) const;
  // How many operations op were recorded.
  int Count(Op op) const;
  // The operations, one a line, for failure messages.
  std::string Text() const;

 private:
  std::vector<Operation> operations_;
};

class RecordingFileSystem : public RealFileSystem {
 public:
  RecordingFileSystem(std::string root, Recording& recording, std::string label = "");

  std::unique_ptr<OutputFile> OpenAppend(std::string_view path, Share share) override;
  std::unique_ptr<OutputFile> Create(std::string_view path) override;
  void Rename(std::string_view from, std::string_view to) override;
  void Remove(std::string_view path) override;
  void Link(std::string_view existing, std::string_view new_name) override;
  void MakeDirectory(std::string_view path) override;
  void WriteAt(std::string_view path, uint64_t offset, std::string_view bytes) override;
  void Sync(std::string_view path) override;
  void SyncDirectory(std::string_view path) override;

 protected:
  void SyncAll() override;

 private:
  // The recorded name of a program path.
  std::string Name(std::string_view path);
  std::unique_ptr<OutputFile> Recorded(std::string_view path, std::unique_ptr<OutputFile> file);

  Recording& recording_;
  std::string label_;
};

}  // namespace mailvane::testing

#endif  // MAILVANE_TESTS_TESTING_RECORDING_FILE_SYSTEM_H_
