// The file system as the program sees it: a case-insensitive name space
// with "\" as a directory separator, byte-transparent line and item reading
// with byte positions, buffered appending, the sharing modes of the
// export and import files, and the flushing of changes to the disk in the
// right order. Every failure throws FileError.
#ifndef MAILVANE_SUPPORT_FILE_SYSTEM_H_
#define MAILVANE_SUPPORT_FILE_SYSTEM_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/directory_listings.h"
#include "support/item_scan.h"
#include "support/short_copy.h"

namespace mailvane {

class Writeback;
class WriteBehind;

// Where an input file's bytes come from; the file system supplies one per
// open file. ReadAt returns fewer bytes than asked only at the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual size_t ReadAt(uint64_t offset, char* buffer, size_t size) = 0;
  virtual uint64_t Size() = 0;
};

// Where an output file's bytes go. Write either takes everything or throws.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes data now, after everything handed on before.
  virtual void Write(const char* data, size_t size) = 0;
  // Takes a full buffer of the output file, whose first size bytes are to
  // be written, and may write them later; it may then put another buffer
  // of the same size in its place. A failure of an earlier hand-off may
  // be thrown here, and the buffer is then not written.
  virtual void Hand(std::unique_ptr<char[]>& buffer, size_t size) { Write(buffer.get(), size); }
  // Waits until everything handed on is written; throws a failure that
  // was not reported yet.
  virtual void Finish() {}
  // Finishes and closes.
  virtual void Close() = 0;
};

// How an open file is shared with other processes.
enum class Share {
  kAll,        // no restriction
  kDenyRead,   // no other process may read it (an exclusive lock)
  kDenyWrite,  // no other process may write it (a shared lock)
};

// The size and last change of a file, as Status reports them, with what
// tells one file from another: two statuses of a path are equal only while
// neither another program nor this file system has changed the file in
// any way this could see.
struct FileStatus {
  uint64_t size = 0;
  int64_t modified_ns = 0;  // nanoseconds since the epoch
  uint64_t device = 0;
  uint64_t inode = 0;
  // Counts this file system's own changes to the name (opened for
  // writing, emptied, cut, renamed, removed, linked), which a change of
  // the same size within the clock's resolution would hide from the rest.
  uint64_t own_changes = 0;

  bool operator==(const FileStatus&) const = default;
};

// Result of reading one item of an item file.
enum class ItemRead {
  kItem,          // an item was read
  kEnd,           // the file was at its end: no item
  kUnterminated,  // a quoted item ran into the end of the file
};

// An item as the reader handed it out, without a copy where it could.
struct ItemView {
  std::string_view text;    // valid until the next read or seek of its file
  bool line_break = false;  // text holds a CR or LF byte
};

// A file open for reading, with a byte position that can be told and set.
// Lines end at LF; a CR right before the LF is not part of the line. Every
// other byte, NUL and bare CR included, is data.
class InputFile {
 public:
  InputFile(std::unique_ptr<ByteSource> source, std::string path);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& path() const { return path_; }
  // Byte position of the next byte to be read, counted from 0.
  uint64_t Tell() const { return position_; }
  void Seek(uint64_t position) { position_ = position; }
  // Length of the file in bytes when asked.
  uint64_t Length() { return source_->Size(); }
  bool AtEnd() { return !Fill(); }
  // Reads at most size bytes (at least one, at most the buffer) whenever
  // the buffer is filled from now on: for records read here and there in
  // a large file, where a full buffer would be read for each.
  void LimitReadAhead(size_t size);

  // Reads the next line without its line end; false when at the end.
  bool ReadLine(std::string& line);

  // Reads up to size raw bytes into bytes; returns how many (0 at the end).
  size_t ReadBytes(size_t size, std::string& bytes);

  // Reads the next comma-separated item: leading blanks skipped; a quoted
  // item runs to the next double quote (line ends and commas included) and
  // loses its quotes, the rest of its field being skipped; any other item
  // ends at a comma or a line end and loses its trailing blanks.
  ItemRead ReadItem(std::string& item);
  // ReadItem, with the item handed out as a view: into the read buffer
  // when it lies there whole and needs no change but its ends cut (an
  // unquoted item, as most are), otherwise into scratch.
  // Inline for the common case: every member of a posting passes here.
  ItemRead ReadItem(ItemView& item, std::string& scratch) {
    if (ReadItemInBuffer(item)) return ItemRead::kItem;
    return ReadItemIntoScratch(item, scratch);
  }

 private:
  // Reads an unquoted item whose end lies in the buffer in place; false,
  // leaving the position as it was, for any other.
  bool ReadItemInBuffer(ItemView& item);
  // ReadItem into scratch, for the items ReadItemInBuffer leaves.
  ItemRead ReadItemIntoScratch(ItemView& item, std::string& scratch);
  // ReadItem for every item: copied piece by piece across buffer loads.
  ItemRead ReadItemCopied(std::string& item);
  // Makes the byte at position_ available; false at the end of the file.
  // Inline for the common case, a byte already in the buffer (every
  // member read passes here several times).
  bool Fill() {
    return (position_ >= buffer_start_ && position_ < buffer_start_ + buffer_length_) || Refill();
  }
  // Fill when the buffer does not hold the byte at position_.
  bool Refill();
  // Next byte or -1 at the end, advancing.
  int Get();
  int Peek();

  std::unique_ptr<ByteSource> source_;
  std::string path_;
  std::unique_ptr<char[]> buffer_;  // not cleared: only what was read is used
  size_t buffer_size_ = 0;
  uint64_t buffer_start_ = 0;
  size_t buffer_length_ = 0;
  // Where a short read found the end of the file; the program never reads
  // a file it is appending to, so the end stays there.
  uint64_t end_seen_ = UINT64_MAX;
  uint64_t position_ = 0;
};

inline bool InputFile::ReadItemInBuffer(ItemView& item) {
  if (position_ < buffer_start_ || position_ >= buffer_start_ + buffer_length_) return false;
  const char* const data = buffer_.get();
  const char* const end = data + buffer_length_;
  const char* begin = data + (position_ - buffer_start_);
  while (begin != end && (*begin == ' ' || *begin == '\t')) ++begin;
  if (begin == end || *begin == '"') return false;
  // The item ends at a comma or a line end; a CR is data unless the LF of
  // a CR LF follows it. What the buffer does not show is left to the
  // general reading: the item's end, or what follows a CR.
  bool carriage_return = false;
  const char* stop = FindItemStop(begin, end);
  const char* next = nullptr;  // past the delimiter
  while (next == nullptr) {
    if (stop == end || (*stop == '\r' && stop + 1 == end)) return false;
    if (*stop != '\r') {
      next = stop + 1;
    } else if (stop[1] == '\n') {
      next = stop + 2;
    } else {
      carriage_return = true;
      stop = FindItemStop(stop + 1, end);
    }
  }
  while (stop != begin && stop[-1] == ' ') --stop;
  item.text = std::string_view(begin, stop - begin);
  item.line_break = carriage_return;
  position_ = buffer_start_ + (next - data);
  return true;
}

// A buffered file open for writing; lines are written with CR LF. A full
// buffer is handed on to the sink, which may write it behind the
// program's back; Flush and Close have everything reach the file and
// throw the failures met on the way, and so does a later write.
class OutputFile {
 public:
  // The size of the buffer, and of every buffer a sink puts in its place.
  static constexpr size_t kWriteBufferSize = 256 * 1024;

  OutputFile(std::unique_ptr<ByteSink> sink, std::string path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Closes without reporting failures; call Close to see them.
  ~OutputFile();

  const std::string& path() const { return path_; }
  void Write(std::string_view bytes);
  void WriteLine(std::string_view line) { WriteLine(line, {}); }
  // The two texts as one line. The common case (no cap, room in the
  // buffer) is inline: every member of a posting takes this path.
  void WriteLine(std::string_view first, std::string_view second) {
    const size_t size = first.size() + second.size() + 2;
    if (room_ != kNoLimit || used_ + size >= kWriteBufferSize) {
      WriteLineSlow(first, second);
      return;
    }
    char* out = buffer_.get() + used_;
    CopyShort(out, first.data(), first.size());
    out += first.size();
    CopyShort(out, second.data(), second.size());
    out += second.size();
    out[0] = '\r';
    out[1] = '\n';
    used_ += size;
  }
  // Has every byte written so far reach the file.
  void Flush();
  void Close();
  // False once the file is closed (or when it was never opened).
  bool is_open() const { return sink_ != nullptr; }

  // Caps what the file takes from now on at limit more bytes: the write
  // that would pass the cap and every write after it are dropped, and
  // over_limit() turns true. Lift() ends the cap (the flag stays).
  void Limit(uint64_t limit);
  void Lift() { room_ = kNoLimit; }
  bool over_limit() const { return over_limit_; }
  // Counts bytes written elsewhere (an included file) against the cap;
  // false, as for a dropped write, when they do not fit.
  bool Reserve(uint64_t bytes) { return room_ == kNoLimit || Fits(bytes); }

 private:
  static constexpr uint64_t kNoLimit = UINT64_MAX;
  // Hands the buffer on to the sink, which may swap it for another.
  void HandOn();
  // WriteLine when the line meets the cap or does not fit the buffer.
  void WriteLineSlow(std::string_view first, std::string_view second);
  // Appends bytes that fit the buffer.
  void Append(std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  // Takes size bytes from the room left under the cap; false when they
  // do not fit (or an earlier write did not).
  bool Fits(uint64_t size);

  std::unique_ptr<ByteSink> sink_;
  std::string path_;
  std::unique_ptr<char[]> buffer_;  // kWriteBufferSize bytes, used_ of them; none once closed
  size_t used_ = 0;
  uint64_t room_ = kNoLimit;
  bool over_limit_ = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The spelling on disk of a program path: each component takes the
  // spelling of an existing entry of the same name in any case, otherwise
  // the spelling asked for. "\" and "/" both separate directories.
  [[nodiscard]] virtual std::string Resolve(std::string_view path) = 0;

  [[nodiscard]] virtual std::unique_ptr<InputFile> OpenRead(std::string_view path,
                                                            Share share = Share::kAll) = 0;
  // Opens a regular file for reading without following a symbolic link:
  // each directory below the root and the file itself are opened in turn
  // with no-follow semantics, so a link anywhere on the way (even one put
  // there while the path is walked) fails with ELOOP, a ".." part with
  // EACCES, a directory with EISDIR and any other non-regular file (a
  // device, a pipe) with EINVAL. For names that outside text chooses.
  [[nodiscard]] virtual std::unique_ptr<InputFile> OpenReadNoFollow(std::string_view path) = 0;
  // Opens for appending, creating the file when missing.
  [[nodiscard]] virtual std::unique_ptr<OutputFile> OpenAppend(std::string_view path,
                                                               Share share = Share::kAll) = 0;
  // Creates the file anew, emptying an existing one.
  [[nodiscard]] virtual std::unique_ptr<OutputFile> Create(std::string_view path) = 0;
  // Renames, replacing an existing file of the target name.
  virtual void Rename(std::string_view from, std::string_view to) = 0;
  virtual void Remove(std::string_view path) = 0;
  // A second name for an existing file (the target must not exist).
  virtual void Link(std::string_view existing, std::string_view new_name) = 0;
  virtual void MakeDirectory(std::string_view path) = 0;
  // True for an existing file or directory.
  [[nodiscard]] virtual bool Exists(std::string_view path) = 0;
  [[nodiscard]] virtual bool IsDirectory(std::string_view path) = 0;
  // Names of the entries of a directory, in no particular order.
  [[nodiscard]] virtual std::vector<std::string> List(std::string_view directory) = 0;
  // The directory relative paths start from.
  [[nodiscard]] virtual std::string Root() const = 0;
  // Forgets what is known of directory contents, after another program
  // may have changed them.
  virtual void Forget() {}
  // Size and last change of an existing file; a missing one throws
  // FileError 53.
  [[nodiscard]] virtual FileStatus Status(std::string_view path) = 0;
  // Cuts an existing file down to size bytes; a file no longer than that
  // is left as it is.
  virtual void Truncate(std::string_view path, uint64_t size) = 0;
  // Writes bytes over an existing file from offset on, in place (the file
  // grows when they run past its end); the rest stays as it is. The file
  // is flushed like any written one. A missing file throws FileError 53.
  virtual void WriteAt(std::string_view path, uint64_t offset, std::string_view bytes) = 0;

  // Flushing to the disk. The file system remembers what changed since it
  // was last flushed: the files written (or emptied) and the directories
  // whose entries changed (a file or directory made, renamed, linked or
  // removed). A caller names the points where its changes must be on the
  // disk; which flushes those take is decided here.

  // Has the bytes of the closed file at path reach the disk; a missing
  // file has nothing to flush.
  virtual void Sync(std::string_view path) = 0;
  // Has the entries of the directory at path reach the disk ("" is the
  // root).
  virtual void SyncDirectory(std::string_view path) = 0;
  // Has every change not yet flushed reach the disk: first the bytes of
  // every file written, then the entries of every directory changed. A
  // file still open counts with what it has handed on so far.
  virtual void SyncPending() = 0;
  // Has every byte handed on so far reach the operating system, where
  // another program sees it (before one is started).
  virtual void WaitForWrites() {}

  // Flushes that may wait for the next SyncPending. A caller that calls
  // SyncPending before anything it commits depends on its changes (the
  // run's checkpoint) defers them, so that the directory flushes of many
  // rewrites are done together; otherwise they are done at once.
  void DeferFlushes(bool on) { defer_flushes_ = on; }
  // Sync, or while flushes are deferred: the file is flushed by the next
  // SyncPending.
  virtual void SyncDeferrable(std::string_view path) {
    if (!defer_flushes_) Sync(path);
  }
  // SyncDirectory, or while flushes are deferred: the directory's entries
  // are flushed by the next SyncPending.
  virtual void SyncDirectoryDeferrable(std::string_view path) {
    if (!defer_flushes_) SyncDirectory(path);
  }

 protected:
  bool flushes_deferred() const { return defer_flushes_; }

 private:
  bool defer_flushes_ = false;
};

// The directory of a path ("" for a name without one), as SyncDirectory
// takes it.
std::string DirectoryOf(std::string_view path);

// What a file system has changed and not yet flushed, by resolved path.
// Open files mark themselves when they write; the generation tells them
// whether their mark was taken away by a flush.
struct PendingSyncs {
  std::set<std::string> files;
  std::set<std::string> directories;
  uint64_t generation = 1;
};

// The real file system, relative paths taken from root.
class RealFileSystem : public FileSystem {
 public:
  explicit RealFileSystem(std::string root = ".");

  std::string Resolve(std::string_view path) override;
  std::unique_ptr<InputFile> OpenRead(std::string_view path, Share share) override;
  std::unique_ptr<InputFile> OpenReadNoFollow(std::string_view path) override;
  std::unique_ptr<OutputFile> OpenAppend(std::string_view path, Share share) override;
  std::unique_ptr<OutputFile> Create(std::string_view path) override;
  void Rename(std::string_view from, std::string_view to) override;
  void Remove(std::string_view path) override;
  void Link(std::string_view existing, std::string_view new_name) override;
  void MakeDirectory(std::string_view path) override;
  bool Exists(std::string_view path) override;
  bool IsDirectory(std::string_view path) override;
  std::vector<std::string> List(std::string_view directory) override;
  std::string Root() const override { return root_; }
  void Forget() override { listings_.Clear(); }
  FileStatus Status(std::string_view path) override;
  void Truncate(std::string_view path, uint64_t size) override;
  void WriteAt(std::string_view path, uint64_t offset, std::string_view bytes) override;
  void Sync(std::string_view path) override;
  void SyncDirectory(std::string_view path) override;
  void SyncPending() override;
  void WaitForWrites() override;
  void SyncDeferrable(std::string_view path) override;
  void SyncDirectoryDeferrable(std::string_view path) override;

 protected:
  // Flushes everything pending at once, with one flush of the whole file
  // system the root is on (entries on another one are flushed one by one);
  // SyncPending takes it for many entries.
  virtual void SyncAll();
  // Files opened from now on give the kernel no early start on writing
  // their bytes (for a file system that never flushes).
  void StopWriteback() { writeback_ = nullptr; }
  // The early writeback of the files opened from now on; null once
  // stopped.
  const Writeback* writeback() const { return writeback_.get(); }
  // The writer of the full buffers of this file system's files.
  WriteBehind& write_behind() { return *writer_; }

 private:
  // The entry of directory dir (a real path ending in "/") that has name
  // in any case, or "" when there is none.
  std::string MatchInDirectory(const std::string& dir, const std::string& name);
  // After this file system created or removed the entry real (the
  // program's path): the kept listing of its directory takes the change,
  // so that making many entries in one directory never lists it again, and
  // the directory is remembered for the flush to come.
  void Changed(const std::string& real, std::string_view path);
  void ChangedListing(const std::string& real);
  // Remembers that the file at path has changed bytes to flush.
  void Written(std::string_view path);
  // Counts a change of this file system's own to the file at real.
  void OwnChange(const std::string& real);
  uint64_t& OwnChangeSlot(const std::string& real);

  // Waits for the bytes the writer holds of the file of this identity;
  // true when it had to.
  bool Settle(uint64_t device, uint64_t inode);
  // Resolve, then made absolute against root_ for the system calls.
  std::string Real(std::string_view path);
  // Throws the FileError for errno after a failed operation on path.
  [[noreturn]] void Fail(int os_error, std::string_view path, const std::string& real);

  std::string root_;
  // The directories' listings, kept up to date with this file system's
  // own changes, within a fixed budget.
  DirectoryListings listings_;
  // The own changes by a hash of the real path: a fixed table, where two
  // names sharing a slot only look changed more often.
  static constexpr size_t kOwnChangeSlots = 4096;
  std::unique_ptr<uint64_t[]> own_changes_ = std::make_unique<uint64_t[]>(kOwnChangeSlots);
  // Shared with the open files, which may outlive a flush.
  std::shared_ptr<PendingSyncs> pending_ = std::make_shared<PendingSyncs>();
  // The early start of the writing of big files, shared with the open
  // files; its thread ends with the last of them.
  std::shared_ptr<Writeback> writeback_;
  // The writer of full buffers, shared by every file system of the
  // process and their open files; its thread ends with the last of them.
  std::shared_ptr<WriteBehind> writer_;
};

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_FILE_SYSTEM_H_
