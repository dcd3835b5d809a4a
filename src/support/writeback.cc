// The background writeback thread: ranges of appended files handed to the
// kernel's writeback one after the other, off the thread that writes them,
// and the cached pages far behind the end of a big file let go.
#include "support/writeback.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace mailvane {
namespace {

// Starts the writing of [offset, end) of fd without waiting for it. Only
// the start is asked for: waiting here would take a failure of the disk
// for itself, and the flush that follows must be the one to see it.
void StartWriting(int fd, uint64_t offset, uint64_t end) {
#ifdef SYNC_FILE_RANGE_WRITE
  (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(end - offset),
                          SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)offset;
  (void)end;
#endif
}

// Lets the kernel drop the cached pages of [offset, end) of fd. Pages not
// yet written, and those being written, stay; nothing here waits for the
// disk or looks at its failures, so the flush still sees every one.
void LetGo(int fd, uint64_t offset, uint64_t end) {
#ifdef POSIX_FADV_DONTNEED
  (void)::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(end - offset),
                        POSIX_FADV_DONTNEED);
#else
  (void)fd;
  (void)offset;
  (void)end;
#endif
}

// Files followed at once for letting go; more (a run writing many big
// files) and the one followed longest is forgotten.
constexpr size_t kMaxTails = 16;

}  // namespace

Writeback::~Writeback() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  for (const Range& range : waiting_) ::close(range.fd);
}

void Writeback::Request(uint64_t file, int fd, uint64_t offset, uint64_t end) {
  if (end <= offset) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    for (Range& range : waiting_) {
      if (range.file == file && range.end == offset) {
        range.end = end;
        ++requests_taken_;
        return;
      }
    }
    if (waiting_.size() >= kMaxWaiting) return;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return;
    waiting_.push_back({file, copy, offset, end});
    ++requests_taken_;
    if (!thread_.joinable() && !StartThread()) return;
  }
  wake_.notify_one();
}

bool Writeback::StartThread() {
  try {
    thread_ = std::thread([this] { Loop(); });
    return true;
  } catch (const std::system_error&) {
    // Without a thread the flushes write everything themselves.
    for (const Range& range : waiting_) ::close(range.fd);
    waiting_.clear();
    stopping_ = true;
    return false;
  }
}

uint64_t Writeback::requests_taken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_taken_;
}

uint64_t Writeback::ranges_started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ranges_started_;
}

uint64_t Writeback::bytes_dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_dropped_;
}

Writeback::Tail& Writeback::TailOf(uint64_t file, uint64_t first) {
  for (Tail& tail : tails_) {
    if (tail.file == file) return tail;
  }
  if (tails_.size() >= kMaxTails) tails_.erase(tails_.begin());
  tails_.push_back({file, first, first});
  return tails_.back();
}

uint64_t Writeback::DropBehind(const Range& range) {
  if (drop_behind_ == 0) return 0;
  Tail& tail = TailOf(range.file, range.offset);
  // Let go a quarter of the distance at a time, not at every range.
  const uint64_t step = std::max<uint64_t>(drop_behind_ / 4, 1);
  if (range.end < tail.dropped + drop_behind_ + step) return 0;
  const uint64_t target = range.end - drop_behind_;
  // The bytes let go the last time are asked for again: their pages still
  // being written then are clean by now.
  const uint64_t again = tail.dropped - std::min(tail.dropped - tail.first, drop_behind_);
  LetGo(range.fd, again, target);
  const uint64_t added = target - tail.dropped;
  tail.dropped = target;
  return added;
}

void Writeback::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    const Range range = waiting_.front();
    waiting_.erase(waiting_.begin());
    lock.unlock();
    StartWriting(range.fd, range.offset, range.end);
    const uint64_t dropped = DropBehind(range);
    ::close(range.fd);
    lock.lock();
    ++ranges_started_;
    bytes_dropped_ += dropped;
  }
}

}  // namespace mailvane
