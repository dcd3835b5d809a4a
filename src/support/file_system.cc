#include "support/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "support/file_error.h"
#include "support/text.h"
#include "support/write_behind.h"
#include "support/writeback.h"

namespace mailvane {
namespace {

constexpr size_t kReadBufferSize = 64 * 1024;
// Above this many files and directories to flush, one flush of the whole
// file system is cheaper than one flush each.
constexpr size_t kManyFlushes = 16;

// The identity of an open descriptor, for telling whether the writer
// still holds bytes of its file; false when it cannot be told.
bool Identify(int fd, uint64_t& device, uint64_t& inode) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  device = static_cast<uint64_t>(st.st_dev);
  inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

class FdSource : public ByteSource {
 public:
  // Reads wait for the bytes of the file that writer still holds.
  FdSource(int fd, std::string path, std::shared_ptr<WriteBehind> writer)
      : fd_(fd), path_(std::move(path)), writer_(std::move(writer)) {}
  ~FdSource() override { ::close(fd_); }

  size_t ReadAt(uint64_t offset, char* buffer, size_t size) override {
    Settle();
    size_t done = 0;
    while (done < size) {
      ssize_t n = ::pread(fd_, buffer + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        ThrowFileError(errno, path_);
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }

  uint64_t Size() override {
    Settle();
    struct stat st;
    if (::fstat(fd_, &st) != 0) ThrowFileError(errno, path_);
    return static_cast<uint64_t>(st.st_size);
  }

 private:
  // Waits for what the writer holds of this file, if anything.
  void Settle() {
    if (writer_ == nullptr || !writer_->busy()) return;
    if (!identified_) identified_ = Identify(fd_, device_, inode_);
    if (identified_) writer_->WaitFor(device_, inode_);
  }

  int fd_;
  std::string path_;
  std::shared_ptr<WriteBehind> writer_;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  bool identified_ = false;
};

class FdSink : public ByteSink, private WriteBehind::Target {
 public:
  // Writes mark the file in pending under key, once per flush generation;
  // every Writeback::kChunk bytes handed on are given to writeback (none
  // without it) for an early start; full buffers go to writer (written
  // here without it).
  FdSink(int fd, std::string path, std::shared_ptr<PendingSyncs> pending, std::string key,
         std::shared_ptr<Writeback> writeback, std::shared_ptr<WriteBehind> writer)
      : fd_(fd),
        path_(std::move(path)),
        pending_(std::move(pending)),
        key_(std::move(key)),
        writeback_(std::move(writeback)),
        writer_(std::move(writer)),
        id_(next_id_.fetch_add(1, std::memory_order_relaxed)) {}
  ~FdSink() override {
    // The writer may hold buffers of this file still; they are written
    // (a failure unreported, as for any file closed by its destruction).
    if (handed_) (void)writer_->Wait(*this);
    if (fd_ >= 0) ::close(fd_);
  }

  void Write(const char* data, size_t size) override {
    Mark();
    Settle();
    if (const int error = WriteOut(data, size)) ThrowFileError(error, path_);
  }

  void Hand(std::unique_ptr<char[]>& buffer, size_t size) override {
    if (writer_ == nullptr || !Identified()) {
      Write(buffer.get(), size);
      return;
    }
    Mark();
    handed_ = true;
    if (const int error = writer_->Hand(*this, buffer, size)) ThrowFileError(error, path_);
  }

  void Finish() override {
    if (!handed_) return;
    if (const int error = writer_->Wait(*this)) ThrowFileError(error, path_);
  }

  void Close() override {
    Finish();
    int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
      ThrowFileError(errno, path_);
    }
  }

 private:
  // Remembers the file for the next flush, once per flush generation.
  void Mark() {
    if (marked_ != pending_->generation) {
      pending_->files.insert(key_);
      marked_ = pending_->generation;
    }
  }

  // Before a write of the program's own: everything the writer holds of
  // the file (through this descriptor or another) is written first, and
  // a failure it met is reported, even once it holds nothing more.
  void Settle() {
    if (writer_ == nullptr) return;
    if (writer_->busy() && Identified()) writer_->WaitFor(device, inode);
    Finish();
  }

  // Whether the file's identity is known, finding it out the first time.
  bool Identified() {
    if (!identified_) identified_ = Identify(fd_, device, inode);
    return identified_;
  }

  // Writes all of data, on whichever thread; 0 or the errno of the failure.
  int WriteOut(const char* data, size_t size) override {
    while (size > 0) {
      ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      data += n;
      size -= static_cast<size_t>(n);
      unstarted_ += static_cast<uint64_t>(n);
    }
    if (unstarted_ >= Writeback::kChunk && writeback_ != nullptr) StartWriteback();
    return 0;
  }

  // Hands the bytes written since the last request to writeback, up to
  // the last whole block: the block still being appended to is left.
  void StartWriteback() {
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      writeback_ = nullptr;  // a device or pipe has nothing to write back
      return;
    }
    const uint64_t end = static_cast<uint64_t>(st.st_size) / kBlock * kBlock;
    const uint64_t start = std::min(end, static_cast<uint64_t>(st.st_size) - unstarted_);
    writeback_->Request(id_, fd_, start / kBlock * kBlock, end);
    unstarted_ = static_cast<uint64_t>(st.st_size) - end;
  }

  static constexpr uint64_t kBlock = 64 * 1024;
  static inline std::atomic<uint64_t> next_id_{1};

  int fd_;
  std::string path_;
  std::shared_ptr<PendingSyncs> pending_;
  std::string key_;
  uint64_t marked_ = 0;
  // Touched by the writer's thread only while it holds a buffer of this
  // file, when the program's thread leaves them alone.
  std::shared_ptr<Writeback> writeback_;
  std::shared_ptr<WriteBehind> writer_;
  const uint64_t id_;
  uint64_t unstarted_ = 0;  // bytes handed on and not yet given to writeback
  bool handed_ = false;     // a buffer went to the writer once
  bool identified_ = false;
};

// fsync, retried when interrupted; a failure throws FileError for path.
void FlushDescriptor(int fd, const std::string& path, bool directory) {
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // Some file systems cannot flush a directory; their entries are then
    // as safe as they can be made.
    if (directory && (errno == EINVAL || errno == EROFS)) break;
    const int error = errno;
    ::close(fd);
    ThrowFileError(error, path);
  }
  ::close(fd);
}

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

bool IsAbsolute(std::string_view path) {
  return !path.empty() && (path[0] == '/' || path[0] == '\\');
}

bool LocalExists(const std::string& real) {
  struct stat st;
  return ::lstat(real.c_str(), &st) == 0;
}

// Parent directory of a real path, for telling 53 from 76.
bool ParentMissing(const std::string& real) {
  size_t slash = real.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return false;
  struct stat st;
  return ::stat(real.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

// The process's one writer of full buffers, made for the first file
// system and kept while any file system or open file holds it.
std::shared_ptr<WriteBehind> SharedWriter() {
  static std::mutex mutex;
  static std::weak_ptr<WriteBehind> shared;
  std::lock_guard<std::mutex> lock(mutex);
  std::shared_ptr<WriteBehind> writer = shared.lock();
  if (writer == nullptr) {
    writer = std::make_shared<WriteBehind>(OutputFile::kWriteBufferSize);
    shared = writer;
  }
  return writer;
}

}  // namespace

// ---------------------------------------------------------------- InputFile

InputFile::InputFile(std::unique_ptr<ByteSource> source, std::string path)
    : source_(std::move(source)), path_(std::move(path)) {
  buffer_.reset(new char[kReadBufferSize]);
  buffer_size_ = kReadBufferSize;
}

void InputFile::LimitReadAhead(size_t size) {
  buffer_size_ = std::clamp<size_t>(size, 1, kReadBufferSize);
}

bool InputFile::Refill() {
  if (position_ >= end_seen_) return false;
  buffer_start_ = position_;
  buffer_length_ = source_->ReadAt(position_, buffer_.get(), buffer_size_);
  if (buffer_length_ < buffer_size_) end_seen_ = position_ + buffer_length_;
  return buffer_length_ > 0;
}

int InputFile::Peek() {
  if (!Fill()) return -1;
  return static_cast<unsigned char>(buffer_[position_ - buffer_start_]);
}

int InputFile::Get() {
  int c = Peek();
  if (c >= 0) ++position_;
  return c;
}

bool InputFile::ReadLine(std::string& line) {
  line.clear();
  if (!Fill()) return false;
  while (Fill()) {
    const char* begin = buffer_.get() + (position_ - buffer_start_);
    const size_t available = buffer_start_ + buffer_length_ - position_;
    const void* lf = std::memchr(begin, '\n', available);
    if (lf != nullptr) {
      size_t n = static_cast<const char*>(lf) - begin;
      line.append(begin, n);
      position_ += n + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    line.append(begin, available);
    position_ += available;
  }
  // A last line without a line end; a CR at the very end is its line end.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

size_t InputFile::ReadBytes(size_t size, std::string& bytes) {
  bytes.clear();
  while (bytes.size() < size && Fill()) {
    const char* begin = buffer_.get() + (position_ - buffer_start_);
    size_t available = buffer_start_ + buffer_length_ - position_;
    size_t n = std::min(available, size - bytes.size());
    bytes.append(begin, n);
    position_ += n;
  }
  return bytes.size();
}

ItemRead InputFile::ReadItem(std::string& item) {
  ItemView view;
  if (ReadItemInBuffer(view)) {
    item.assign(view.text);
    return ItemRead::kItem;
  }
  return ReadItemCopied(item);
}

ItemRead InputFile::ReadItemIntoScratch(ItemView& item, std::string& scratch) {
  const ItemRead result = ReadItemCopied(scratch);
  item.text = scratch;
  item.line_break = HasLineBreak(scratch);
  return result;
}

ItemRead InputFile::ReadItemCopied(std::string& item) {
  item.clear();
  int c = Peek();
  while (c == ' ' || c == '\t') {
    ++position_;
    c = Peek();
  }
  if (c < 0) return ItemRead::kEnd;
  const bool quoted = c == '"';
  if (quoted) ++position_;
  // Scan the buffer for the end of the item a buffer-load at a time.
  bool ended = false;
  char delimiter = 0;
  while (Fill()) {
    const char* begin = buffer_.get() + (position_ - buffer_start_);
    const char* end = buffer_.get() + buffer_length_;
    const char* stop = begin;
    if (quoted) {
      stop = static_cast<const char*>(std::memchr(begin, '"', end - begin));
    } else {
      // The line end, then a comma before it; both found with memchr.
      const char* line_end = static_cast<const char*>(std::memchr(begin, '\n', end - begin));
      const char* limit = line_end != nullptr ? line_end : end;
      const char* comma = static_cast<const char*>(std::memchr(begin, ',', limit - begin));
      stop = comma != nullptr ? comma : line_end;
    }
    if (stop == nullptr) {
      item.append(begin, end - begin);
      position_ += end - begin;
      continue;
    }
    item.append(begin, stop - begin);
    delimiter = *stop;
    position_ += stop - begin + 1;  // the delimiter goes too
    ended = true;
    break;
  }
  if (quoted) {
    if (!ended) return ItemRead::kUnterminated;
    // Whatever follows the closing quote up to the end of the field.
    for (c = Get(); c >= 0 && c != ',' && c != '\n'; c = Get()) {
    }
    return ItemRead::kItem;
  }
  // The CR of a CR LF line end is not part of the item.
  if (ended && delimiter == '\n' && !item.empty() && item.back() == '\r') {
    item.pop_back();
  }
  size_t last = item.find_last_not_of(' ');
  item.resize(last == std::string::npos ? 0 : last + 1);
  return ItemRead::kItem;
}

// --------------------------------------------------------------- OutputFile

OutputFile::OutputFile(std::unique_ptr<ByteSink> sink, std::string path)
    : sink_(std::move(sink)), path_(std::move(path)), buffer_(new char[kWriteBufferSize]) {}

OutputFile::~OutputFile() {
  try {
    Close();
  } catch (const FileError&) {
    // Destruction during unwinding: the failure that matters is already
    // on its way up.
  }
}

void OutputFile::Limit(uint64_t limit) {
  room_ = limit;
  over_limit_ = false;
}

bool OutputFile::Fits(uint64_t size) {
  if (over_limit_ || size > room_) {
    over_limit_ = true;
    return false;
  }
  room_ -= size;
  return true;
}

void OutputFile::Write(std::string_view bytes) {
  if (room_ != kNoLimit && !Fits(bytes.size())) return;
  if (used_ + bytes.size() > kWriteBufferSize) HandOn();
  if (bytes.size() >= kWriteBufferSize || used_ + bytes.size() > kWriteBufferSize) {
    // Too large for the buffer, or the buffer of a closed file.
    if (sink_ != nullptr) sink_->Write(bytes.data(), bytes.size());
  } else {
    Append(bytes);
  }
}

void OutputFile::WriteLineSlow(std::string_view first, std::string_view second) {
  const size_t size = first.size() + second.size() + 2;
  if (room_ != kNoLimit && !Fits(size)) return;
  if (used_ + size > kWriteBufferSize) HandOn();
  if (size >= kWriteBufferSize || used_ + size > kWriteBufferSize) {
    if (sink_ == nullptr) return;  // a closed file takes nothing more
    if (!first.empty()) sink_->Write(first.data(), first.size());
    if (!second.empty()) sink_->Write(second.data(), second.size());
    sink_->Write("\r\n", 2);
    return;
  }
  Append(first);
  Append(second);
  Append("\r\n");
}

void OutputFile::HandOn() {
  if (sink_ == nullptr || used_ == 0) return;
  // Emptied first: a failing write must not leave the bytes to be
  // written again on Close.
  const size_t pending = used_;
  used_ = 0;
  sink_->Hand(buffer_, pending);
}

void OutputFile::Flush() {
  if (sink_ == nullptr) return;
  if (used_ > 0) {
    const size_t pending = used_;
    used_ = 0;
    sink_->Write(buffer_.get(), pending);
  }
  sink_->Finish();
}

void OutputFile::Close() {
  if (sink_ == nullptr) return;
  std::unique_ptr<ByteSink> sink = std::move(sink_);
  const size_t pending = used_;
  // A closed file keeps no buffer (many files can stay closed but not yet
  // placed, the copies of one message); a full one sends every later
  // write past it, where a closed file takes nothing.
  std::unique_ptr<char[]> buffer = std::move(buffer_);
  used_ = kWriteBufferSize;
  if (pending > 0) sink->Write(buffer.get(), pending);
  sink->Close();
}

// ----------------------------------------------------------- RealFileSystem

RealFileSystem::RealFileSystem(std::string root)
    : root_(root.empty() ? std::string(".") : std::move(root)),
      writeback_(std::make_shared<Writeback>()),
      writer_(SharedWriter()) {}

std::string RealFileSystem::Resolve(std::string_view path) {
  std::vector<std::string> parts = SplitPath(path);
  std::string resolved = IsAbsolute(path) ? "/" : "";
  std::string base = IsAbsolute(path) ? "" : root_ + "/";
  bool scanning = true;  // stops once a component does not exist
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string name = parts[i];
    if (scanning && name != "." && name != "..") {
      std::string dir = base + resolved;
      if (!LocalExists(dir + name)) {
        std::string match = MatchInDirectory(dir, name);
        if (match.empty()) {
          scanning = false;
        } else {
          name = match;
        }
      }
    }
    resolved += name;
    if (i + 1 < parts.size()) resolved += "/";
  }
  return resolved;
}

std::string RealFileSystem::MatchInDirectory(const std::string& dir, const std::string& name) {
  return listings_.Match(dir, name);
}

void RealFileSystem::Changed(const std::string& real, std::string_view path) {
  ChangedListing(real);
  pending_->directories.insert(DirectoryOf(Resolve(path)));
}

void RealFileSystem::ChangedListing(const std::string& real) {
  const size_t slash = real.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : real.substr(0, slash + 1);
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(real)
                                    : std::string_view(real).substr(slash + 1);
  listings_.Changed(dir, name, LocalExists(real));
}

void RealFileSystem::Written(std::string_view path) { pending_->files.insert(Resolve(path)); }

void RealFileSystem::OwnChange(const std::string& real) { ++OwnChangeSlot(real); }

uint64_t& RealFileSystem::OwnChangeSlot(const std::string& real) {
  return own_changes_[std::hash<std::string>{}(real) % kOwnChangeSlots];
}

std::string RealFileSystem::Real(std::string_view path) {
  std::string resolved = Resolve(path);
  if (!resolved.empty() && resolved[0] == '/') return resolved;
  return root_ + "/" + resolved;
}

std::string DirectoryOf(std::string_view path) {
  size_t separator = path.find_last_of("/\\");
  if (separator == std::string_view::npos) return "";
  if (separator == 0) return "/";
  return std::string(path.substr(0, separator));
}

void RealFileSystem::Fail(int os_error, std::string_view path, const std::string& real) {
  ThrowFileError(os_error, std::string(path), os_error == ENOENT && ParentMissing(real));
}

namespace {

// Applies a sharing mode to a freshly opened descriptor; closes it and
// returns the errno on a conflict with another process.
int ApplyShare(int fd, Share share) {
  if (share == Share::kAll) return 0;
  int operation = (share == Share::kDenyRead ? LOCK_EX : LOCK_SH) | LOCK_NB;
  while (::flock(fd, operation) != 0) {
    if (errno == EINTR) continue;
    int error = errno;
    ::close(fd);
    return error;
  }
  return 0;
}

}  // namespace

std::unique_ptr<InputFile> RealFileSystem::OpenRead(std::string_view path, Share share) {
  std::string real = Real(path);
  int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(errno, path, real);
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    Fail(error, path, real);
  }
  if (int error = ApplyShare(fd, share)) Fail(error, path, real);
  return std::make_unique<InputFile>(std::make_unique<FdSource>(fd, std::string(path), writer_),
                                     std::string(path));
}

namespace {

// Opens name in the directory dir without following a link; with
// want_directory the entry must be a directory, which is opened only as a
// place to look up names in (O_PATH: it needs no read permission),
// otherwise a regular file for reading (O_NONBLOCK keeps a pipe from
// blocking the open). Returns the descriptor, or -1 with errno set.
int OpenEntryNoFollow(int dir, const std::string& name, bool want_directory) {
  if (name == "..") {
    errno = EACCES;
    return -1;
  }
#ifdef O_PATH
  const int directory_flags = O_PATH;
#else
  const int directory_flags = O_RDONLY | O_NONBLOCK;
#endif
  const int flags = want_directory ? directory_flags : O_RDONLY | O_NONBLOCK | O_NOCTTY;
  int fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISLNK(st.st_mode)) {
    error = ELOOP;  // O_PATH opens a link itself
  } else if (want_directory && !S_ISDIR(st.st_mode)) {
    error = ENOTDIR;
  } else if (!want_directory && S_ISDIR(st.st_mode)) {
    error = EISDIR;
  } else if (!want_directory && !S_ISREG(st.st_mode)) {
    error = EINVAL;
  }
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<InputFile> RealFileSystem::OpenReadNoFollow(std::string_view path) {
  const std::string resolved = Resolve(path);
  const std::string real = IsAbsolute(resolved) ? resolved : root_ + "/" + resolved;
  std::vector<std::string> parts = SplitPath(resolved);
  parts.erase(std::remove(parts.begin(), parts.end(), "."), parts.end());
  if (parts.empty()) Fail(EISDIR, path, real);
  // The root is the administrator's choice and may be reached through a
  // link; below it nothing is.
  int dir = ::open(IsAbsolute(resolved) ? "/" : root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) Fail(errno, path, real);
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    int next = OpenEntryNoFollow(dir, parts[i], !last);
    const int error = errno;
    ::close(dir);
    if (next < 0) Fail(error, path, real);
    dir = next;
  }
  // Reads are plain blocking reads again.
  ::fcntl(dir, F_SETFL, ::fcntl(dir, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<InputFile>(std::make_unique<FdSource>(dir, std::string(path), writer_),
                                     std::string(path));
}

std::unique_ptr<OutputFile> RealFileSystem::OpenAppend(std::string_view path, Share share) {
  std::string real = Real(path);
  const bool existed = LocalExists(real);
  int fd = ::open(real.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) Fail(errno, path, real);
  OwnChange(real);
  if (!existed) Changed(real, path);
  if (int error = ApplyShare(fd, share)) Fail(error, path, real);
  return std::make_unique<OutputFile>(
      std::make_unique<FdSink>(fd, std::string(path), pending_, Resolve(path), writeback_, writer_),
      std::string(path));
}

std::unique_ptr<OutputFile> RealFileSystem::Create(std::string_view path) {
  std::string real = Real(path);
  // Emptying a file the writer still appends to would let its bytes land
  // after the cut.
  struct stat st;
  if (writer_->busy() && ::stat(real.c_str(), &st) == 0) Settle(st.st_dev, st.st_ino);
  const bool existed = LocalExists(real);
  int fd = ::open(real.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail(errno, path, real);
  OwnChange(real);
  // A new file has no bytes to flush until it is written (its name is
  // flushed with its directory); emptying an existing one is a change of
  // its bytes.
  if (!existed) {
    Changed(real, path);
  } else {
    Written(path);
  }
  return std::make_unique<OutputFile>(
      std::make_unique<FdSink>(fd, std::string(path), pending_, Resolve(path), writeback_, writer_),
      std::string(path));
}

void RealFileSystem::Rename(std::string_view from, std::string_view to) {
  std::string real_from = Real(from);
  std::string real_to = Real(to);
  const std::string key_from = Resolve(from);
  if (::rename(real_from.c_str(), real_to.c_str()) != 0) {
    Fail(errno, from, real_from);
  }
  OwnChange(real_from);
  OwnChange(real_to);
  Changed(real_from, from);
  Changed(real_to, to);
  // Bytes not yet flushed go with the file to its new name.
  if (pending_->files.erase(key_from) > 0) Written(to);
}

void RealFileSystem::Remove(std::string_view path) {
  std::string real = Real(path);
  const std::string key = Resolve(path);
  if (::unlink(real.c_str()) != 0) Fail(errno, path, real);
  OwnChange(real);
  pending_->files.erase(key);
  Changed(real, path);
}

FileStatus RealFileSystem::Status(std::string_view path) {
  struct stat st;
  // A plain name that exists as spelt is its own real name (the name
  // resolution keeps an existing spelling): one stat answers both.
  std::string real;
  const bool plain = !path.empty() && path != "." && path != ".." &&
                     path.find_first_of("/\\") == std::string_view::npos;
  if (plain) {
    real.append(root_).append("/").append(path);
    if (::stat(real.c_str(), &st) != 0) real.clear();
  }
  if (real.empty()) {
    real = Real(path);
    if (::stat(real.c_str(), &st) != 0) Fail(errno, path, real);
  }
  // A size the writer has yet to reach is none: asked again once it has.
  if (Settle(st.st_dev, st.st_ino) && ::stat(real.c_str(), &st) != 0) Fail(errno, path, real);
  if (S_ISDIR(st.st_mode)) Fail(EISDIR, path, real);
  FileStatus status;
  status.size = static_cast<uint64_t>(st.st_size);
  status.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  status.device = static_cast<uint64_t>(st.st_dev);
  status.inode = static_cast<uint64_t>(st.st_ino);
  status.own_changes = OwnChangeSlot(real);
  return status;
}

void RealFileSystem::Truncate(std::string_view path, uint64_t size) {
  if (Status(path).size <= size) return;
  std::string real = Real(path);
  if (::truncate(real.c_str(), static_cast<off_t>(size)) != 0) {
    Fail(errno, path, real);
  }
  OwnChange(real);
  // The cut reaches the disk with the next flush, before anything is
  // appended after it.
  Written(path);
}

void RealFileSystem::WriteAt(std::string_view path, uint64_t offset, std::string_view bytes) {
  std::string real = Real(path);
  int fd = ::open(real.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) Fail(errno, path, real);
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      Fail(error, path, real);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) Fail(errno, path, real);
  OwnChange(real);
  Written(path);
}

void RealFileSystem::Link(std::string_view existing, std::string_view new_name) {
  std::string real_existing = Real(existing);
  std::string real_new = Real(new_name);
  if (::link(real_existing.c_str(), real_new.c_str()) != 0) {
    Fail(errno, existing, real_existing);
  }
  OwnChange(real_new);
  Changed(real_new, new_name);
}

void RealFileSystem::MakeDirectory(std::string_view path) {
  std::string real = Real(path);
  if (::mkdir(real.c_str(), 0755) != 0) Fail(errno, path, real);
  Changed(real, path);
}

bool RealFileSystem::Exists(std::string_view path) {
  struct stat st;
  return ::stat(Real(path).c_str(), &st) == 0;
}

bool RealFileSystem::IsDirectory(std::string_view path) {
  struct stat st;
  return ::stat(Real(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> RealFileSystem::List(std::string_view directory) {
  std::string real = Real(directory);
  std::vector<std::string> names;
  DIR* d = ::opendir(real.c_str());
  if (d == nullptr) Fail(errno, directory, real);
  while (struct dirent* entry = ::readdir(d)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(d);
  return names;
}

void RealFileSystem::Sync(std::string_view path) {
  const std::string key = Resolve(path);
  pending_->files.erase(key);
  pending_->files.erase(std::string(path));
  // Files still open mark themselves again when they write more.
  ++pending_->generation;
  const std::string real = Real(path);
  // Without waiting for a writer, should the name be a pipe.
  int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return;
    Fail(errno, path, real);
  }
  // A device or pipe (a log sent to /dev/null) keeps nothing to flush.
  struct stat st;
  if (::fstat(fd, &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      return;
    }
    // Only bytes that reached the file can be flushed.
    Settle(st.st_dev, st.st_ino);
  }
  FlushDescriptor(fd, std::string(path), false);
}

void RealFileSystem::SyncDirectory(std::string_view path) {
  const std::string key = Resolve(path);
  pending_->directories.erase(key);
  pending_->directories.erase(std::string(path));
  const std::string real = key.empty() ? root_ : Real(path);
  int fd = ::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return;
    Fail(errno, path, real);
  }
  FlushDescriptor(fd, std::string(path), true);
}

void RealFileSystem::SyncDeferrable(std::string_view path) {
  if (!flushes_deferred()) {
    Sync(path);
    return;
  }
  // Closed already, the file marks itself no more.
  if (Exists(path)) pending_->files.insert(Resolve(path));
}

void RealFileSystem::SyncDirectoryDeferrable(std::string_view path) {
  if (!flushes_deferred()) {
    SyncDirectory(path);
    return;
  }
  pending_->directories.insert(Resolve(path));
}

void RealFileSystem::WaitForWrites() { writer_->WaitAll(); }

bool RealFileSystem::Settle(uint64_t device, uint64_t inode) {
  return writer_->busy() && writer_->WaitFor(device, inode);
}

void RealFileSystem::SyncPending() {
  WaitForWrites();
  if (pending_->files.size() + pending_->directories.size() > kManyFlushes) {
    SyncAll();
    return;
  }
  // Each flush takes its entry away, so a failure leaves the rest pending.
  while (!pending_->files.empty()) {
    const std::string next = *pending_->files.begin();
    pending_->files.erase(pending_->files.begin());
    Sync(next);
  }
  ++pending_->generation;
  while (!pending_->directories.empty()) {
    const std::string next = *pending_->directories.begin();
    pending_->directories.erase(pending_->directories.begin());
    SyncDirectory(next);
  }
}

void RealFileSystem::SyncAll() {
  int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail(errno, root_, root_);
  struct stat root_stat;
  if (::fstat(fd, &root_stat) != 0 || ::syncfs(fd) != 0) {
    const int error = errno;
    ::close(fd);
    ThrowFileError(error, root_);
  }
  ::close(fd);
  std::set<std::string> files;
  std::set<std::string> directories;
  files.swap(pending_->files);
  directories.swap(pending_->directories);
  ++pending_->generation;
  const auto elsewhere = [&](const std::string& path) {
    struct stat st;
    return ::stat(Real(path).c_str(), &st) == 0 && st.st_dev != root_stat.st_dev;
  };
  for (const std::string& file : files) {
    if (elsewhere(file)) Sync(file);
  }
  for (const std::string& directory : directories) {
    if (elsewhere(directory)) SyncDirectory(directory);
  }
}

}  // namespace mailvane
