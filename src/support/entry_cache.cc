#include "support/entry_cache.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "support/file_error.h"
#include "support/text.h"

namespace mailvane {
namespace {

// What keeping a file costs beyond its entries and its path: the table's
// node, the use list's node, the status.
constexpr size_t kPerFile = 160;

}  // namespace

size_t FileEntries::From(uint64_t position) const {
  return static_cast<size_t>(std::lower_bound(starts_.begin(), starts_.end(), position) -
                             starts_.begin());
}

size_t FileEntries::memory() const {
  return sizeof(FileEntries) + bytes_.capacity() + ends_.capacity() * sizeof(size_t) +
         starts_.capacity() * sizeof(uint64_t) + line_breaks_.capacity();
}

std::shared_ptr<FileEntries> FileEntries::Read(InputFile& in) {
  auto entries = std::make_shared<FileEntries>();
  in.Seek(0);
  std::string scratch;
  ItemView item;
  while (true) {
    const uint64_t start = in.Tell();
    const ItemRead result = in.ReadItem(item, scratch);
    if (result == ItemRead::kEnd) break;
    if (result == ItemRead::kUnterminated) {
      entries->unterminated_ = true;
      break;
    }
    entries->bytes_.append(item.text);
    entries->ends_.push_back(entries->bytes_.size());
    entries->starts_.push_back(start);
    entries->line_breaks_.push_back(item.line_break ? 1 : 0);
  }
  entries->bytes_.shrink_to_fit();
  entries->ends_.shrink_to_fit();
  entries->starts_.shrink_to_fit();
  entries->line_breaks_.shrink_to_fit();
  return entries;
}

std::shared_ptr<const FileEntries> EntryCache::Entries(FileSystem& fs, const std::string& path) {
  auto it = kept_.find(path);
  FileStatus status;
  try {
    status = fs.Status(path);
  } catch (const FileError&) {
    if (it != kept_.end()) Drop(it);
    return nullptr;  // the caller's own opening says what is wrong
  }
  if (it != kept_.end()) {
    if (it->second.status == status) {
      uses_.splice(uses_.begin(), uses_, it->second.use);
      return it->second.entries;
    }
    Drop(it);
  }
  // Entries take a little more than the file: a file of a quarter of the
  // budget is read as it is needed instead.
  if (status.size > budget_ / 4) return nullptr;
  std::unique_ptr<InputFile> in;
  try {
    in = fs.OpenRead(path);
  } catch (const FileError&) {
    return nullptr;
  }
  std::shared_ptr<const FileEntries> entries = FileEntries::Read(*in);
  in.reset();
  // Kept only when nothing changed the file while it was read.
  const size_t size = entries->memory() + 2 * path.size() + kPerFile;
  if (size <= budget_ / 4 && fs.Status(path) == status && ReadBefore(path)) {
    MakeRoom(size);
    uses_.push_front(path);
    kept_[path] = Kept{status, entries, size, uses_.begin()};
    used_ += size;
  }
  return entries;
}

void EntryCache::Clear() {
  kept_.clear();
  uses_.clear();
  used_ = 0;
}

void EntryCache::Drop(std::unordered_map<std::string, Kept>::iterator it) {
  used_ -= it->second.memory;
  uses_.erase(it->second.use);
  kept_.erase(it);
}

bool EntryCache::ReadBefore(const std::string& path) {
  const size_t mark = std::hash<std::string>{}(path) % kReadMarks;
  if (read_[mark]) return true;
  read_[mark] = true;
  return false;
}

void EntryCache::MakeRoom(size_t bytes) {
  while (!uses_.empty() && used_ + bytes > budget_) Drop(kept_.find(uses_.back()));
}

}  // namespace mailvane
