// The entries of item files (member files) kept in memory over the
// postings of a run, within a fixed budget, so that a list that takes many
// postings has its file read twice. A file is kept from its second reading
// on: one posting to many lists reads each of their files once, and would
// otherwise fill the budget with files no later posting asks for, pushing
// out those the run's traffic uses. A kept file is used only while its
// status (device, inode, size, time of change and the file system's own
// changes to it) is what it was when it was read; anything else reads it
// again.
#ifndef MAILVANE_SUPPORT_ENTRY_CACHE_H_
#define MAILVANE_SUPPORT_ENTRY_CACHE_H_

#include <bitset>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/file_system.h"
#include "support/message_writer.h"

namespace mailvane {

// The items of a file in their order, each with the byte position it began
// at, as InputFile::ReadItem reads them from the start.
class FileEntries {
 public:
  size_t size() const { return starts_.size(); }
  std::string_view entry(size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
  }
  uint64_t start(size_t i) const { return starts_[i]; }
  // Entry i as a one-line text, as OneLine would find it; nullopt when it
  // holds a line break (a quoted entry running over several lines).
  std::optional<OneLineText> one_line(size_t i) const {
    if (line_breaks_[i] != 0) return std::nullopt;
    return OneLineText(entry(i));
  }
  // The first entry that begins at position or after it.
  size_t From(uint64_t position) const;
  // Calls each(entry, entry_start) with entry i and those after it, as
  // ForEachMemberEntry hands a file's entries over, until each returns
  // false; returns the index of the entry it stopped at (size() when
  // none). Inline: distribution sends to every kept member through it.
  template <typename Each>
  size_t ForEachFrom(size_t i, Each&& each) const {
    const char* const bytes = bytes_.data();
    size_t begin = i == 0 ? 0 : ends_[i - 1];
    for (; i < starts_.size(); ++i) {
      const size_t end = ends_[i];
      const ItemView entry{std::string_view(bytes + begin, end - begin), line_breaks_[i] != 0};
      if (!each(entry, starts_[i])) return i;
      begin = end;
    }
    return i;
  }
  // True when the reading ended in a quoted item that ran into the end of
  // the file (which is no entry).
  bool unterminated() const { return unterminated_; }
  // The bytes this holds, about.
  size_t memory() const;

  // Reads every item of in from its start.
  static std::shared_ptr<FileEntries> Read(InputFile& in);

 private:
  std::string bytes_;
  std::vector<size_t> ends_;
  std::vector<uint64_t> starts_;
  std::vector<uint8_t> line_breaks_;  // 1 for an entry holding a CR or LF
  bool unterminated_ = false;
};

class EntryCache {
 public:
  // Keeps at most budget bytes of entries; a single file of more than a
  // quarter of it is never kept.
  explicit EntryCache(size_t budget) : budget_(budget) {}

  // The entries of the file at path as it stands now: the kept ones when
  // the file is unchanged since they were read, else read afresh (and
  // kept when they fit and the file was read before). Null when the file is too large to keep or
  // cannot be opened: the caller reads it itself. Read failures throw FileError.
  std::shared_ptr<const FileEntries> Entries(FileSystem& fs, const std::string& path);
  // Drops everything kept.
  void Clear();
  size_t used() const { return used_; }

 private:
  struct Kept {
    FileStatus status;
    std::shared_ptr<const FileEntries> entries;
    size_t memory = 0;
    std::list<std::string>::iterator use;  // its place in uses_
  };
  void Drop(std::unordered_map<std::string, Kept>::iterator it);
  // True when path was read before (or shares its mark with one that
  // was); marks it read.
  bool ReadBefore(const std::string& path);
  // Makes room for bytes more by dropping the least recently used.
  void MakeRoom(size_t bytes);

  size_t budget_;
  size_t used_ = 0;
  std::unordered_map<std::string, Kept> kept_;
  std::list<std::string> uses_;  // the kept paths, the most recently used first
  // The files read, by a hash of the path: a fixed table, where two paths
  // sharing a mark only keep the second one read a reading early.
  static constexpr size_t kReadMarks = size_t{1} << 16;
  std::bitset<kReadMarks> read_;
};

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_ENTRY_CACHE_H_
