/*
 * Does each file system change for real through RealFileSystem and appends a matching entry to a
 * Recording, which tests search by index or replay, as PowerFailure does. Calls on the file system
 * itself are recorded once the base class has returned, so one that throws leaves no entry. Bytes
 * written through an opened file go another way: a sink wrapped around the real file records them
 * first, then passes them on. The Recording is held by reference and must outlive the file systems
 * and the files they opened.
 */
#include "testing/recording_file_system.h"

#include "support/text.h"

namespace mailvane::testing {
namespace {

// Ignores case, and takes the end of a path only where a separator or the label's colon stands
// before it: "A.MSG" matches ":inbox/a.msg", where the character at 12 - 5 - 1 = 6 is "/", but not
// ":ba.msg". An empty name matches a path ending in ":", so it finds the root directory.
bool Matches(const std::string& path, std::string_view name) {
  const std::string upper = ToUpper(path);
  const std::string wanted = ToUpper(name);
  if (upper == wanted) return true;
  // Must come before the subtraction below, which is unsigned and would wrap round for a path no
  // longer than the name.
  if (upper.size() <= wanted.size()) return false;
  const char before = upper[upper.size() - wanted.size() - 1];
  return (before == '/' || before == ':') &&
         upper.compare(upper.size() - wanted.size(), wanted.size(), wanted) == 0;
}

const char* OpName(Op op) {
  switch (op) {
    case Op::kCreate:
      return "create";
    case Op::kWrite:
      return "write";
    case Op::kWriteAt:
      return "write-at";
    case Op::kSync:
      return "sync";
    case Op::kSyncDirectory:
      return "sync-directory";
    case Op::kSyncAll:
      return "sync-all";
    case Op::kRename:
      return "rename";
    case Op::kLink:
      return "link";
    case Op::kRemove:
      return "remove";
    case Op::kMakeDirectory:
      return "make-directory";
  }
  return "?";
}

// Records each write before handing it on at once, so the order of the
// record is the order the bytes reach the file.
class RecordingSink : public ByteSink {
 public:
  RecordingSink(std::unique_ptr<OutputFile> inner, Recording& recording, std::string name)
      : inner_(std::move(inner)), recording_(recording), name_(std::move(name)) {}
  void Write(const char* data, size_t size) override {
    recording_.Add(Op::kWrite, name_, "", std::string_view(data, size));
    inner_->Write(std::string_view(data, size));
    inner_->Flush();
  }
  void Close() override { inner_->Close(); }

 private:
  std::unique_ptr<OutputFile> inner_;
  Recording& recording_;
  // Fixed when the file is opened, so bytes written after a rename are still recorded under the
  // old name.
  std::string name_;
};

}  // namespace

void Recording::Add(Op op, std::string path, std::string to, std::string_view data) {
  // Joins only onto the very last entry: "ab" then "c" to one path gives a single write of "abc",
  // while a sync in between leaves two writes, so the record shows which bytes came before the
  // flush.
  if (op == Op::kWrite && !operations_.empty() && operations_.back().op == Op::kWrite &&
      operations_.back().path == path) {
    operations_.back().data.append(data);
    return;
  }
  operations_.push_back({op, std::move(path), std::move(to), std::string(data)});
}

void Recording::AddAt(std::string path, uint64_t offset, std::string_view data) {
  operations_.push_back({Op::kWriteAt, std::move(path), "", std::string(data), offset});
}

int Recording::Find(Op op, std::string_view name, int from, bool to_name) const {
  // A negative from counts as 0, and one past the end finds nothing; passing an earlier result
  // plus one continues the search after it.
  for (int i = std::max(from, 0); i < static_cast<int>(operations_.size()); ++i) {
    const Operation& o = operations_[i];
    if (o.op == op && Matches(to_name ? o.to : o.path, name)) return i;
  }
  return -1;
}

int Recording::FindLast(Op op, std::string_view name, bool to_name) const {
  for (int i = static_cast<int>(operations_.size()) - 1; i >= 0; --i) {
    const Operation& o = operations_[i];
    if (o.op == op && Matches(to_name ? o.to : o.path, name)) return i;
  }
  return -1;
}

int Recording::Count(Op op) const {
  int count = 0;
  for (const Operation& o : operations_) count += o.op == op ? 1 : 0;
  return count;
}

std::string Recording::Text() const {
  std::string text;
  for (size_t i = 0; i < operations_.size(); ++i) {
    const Operation& o = operations_[i];
    // A rename recorded first reads "0 rename :a -> :b"; the bytes and offsets of writes are left
    // out.
    text += std::to_string(i) + " " + OpName(o.op) + " " + o.path;
    if (!o.to.empty()) text += " -> " + o.to;
    text += "\n";
  }
  return text;
}

RecordingFileSystem::RecordingFileSystem(std::string root, Recording& recording, std::string label)
    : RealFileSystem(std::move(root)), recording_(recording), label_(std::move(label)) {}

std::string RecordingFileSystem::Name(std::string_view path) {
  std::string name = Resolve(path);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return label_ + ":" + name;
}

std::unique_ptr<OutputFile> RecordingFileSystem::Recorded(std::string_view path,
                                                          std::unique_ptr<OutputFile> file) {
  return std::make_unique<OutputFile>(
      std::make_unique<RecordingSink>(std::move(file), recording_, Name(path)), std::string(path));
}

std::unique_ptr<OutputFile> RecordingFileSystem::OpenAppend(std::string_view path, Share share) {
  // Asked before opening, because opening may make the file. A create entry for a file that was
  // already there would make a replay empty it.
  const bool existed = Exists(path);
  std::unique_ptr<OutputFile> file = RealFileSystem::OpenAppend(path, share);
  if (!existed) recording_.Add(Op::kCreate, Name(path));
  return Recorded(path, std::move(file));
}

std::unique_ptr<OutputFile> RecordingFileSystem::Create(std::string_view path) {
  std::unique_ptr<OutputFile> file = RealFileSystem::Create(path);
  recording_.Add(Op::kCreate, Name(path));
  return Recorded(path, std::move(file));
}

void RecordingFileSystem::Rename(std::string_view from, std::string_view to) {
  // The old name is resolved while the file still bears it, the new one after the move.
  const std::string from_name = Name(from);
  RealFileSystem::Rename(from, to);
  recording_.Add(Op::kRename, from_name, Name(to));
}

void RecordingFileSystem::Remove(std::string_view path) {
  const std::string name = Name(path);
  RealFileSystem::Remove(path);
  recording_.Add(Op::kRemove, name);
}

void RecordingFileSystem::Link(std::string_view existing, std::string_view new_name) {
  RealFileSystem::Link(existing, new_name);
  recording_.Add(Op::kLink, Name(existing), Name(new_name));
}

void RecordingFileSystem::MakeDirectory(std::string_view path) {
  RealFileSystem::MakeDirectory(path);
  recording_.Add(Op::kMakeDirectory, Name(path));
}

void RecordingFileSystem::WriteAt(std::string_view path, uint64_t offset, std::string_view bytes) {
  RealFileSystem::WriteAt(path, offset, bytes);
  recording_.AddAt(Name(path), offset, bytes);
}

void RecordingFileSystem::Sync(std::string_view path) {
  const std::string name = Name(path);
  RealFileSystem::Sync(path);
  recording_.Add(Op::kSync, name);
}

void RecordingFileSystem::SyncDirectory(std::string_view path) {
  const std::string name = Name(path);
  RealFileSystem::SyncDirectory(path);
  recording_.Add(Op::kSyncDirectory, name);
}

void RecordingFileSystem::SyncAll() {
  RealFileSystem::SyncAll();
  recording_.Add(Op::kSyncAll, label_ + ":");
}

}  // namespace mailvane::testing
