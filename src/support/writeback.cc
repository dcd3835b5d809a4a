// The background writeback thread: ranges of appended files handed to the
// kernel's writeback one after the other, off the thread that writes them.
#include "support/writeback.h"

#include <fcntl.h>
#include <unistd.h>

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

void Writeback::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    const Range range = waiting_.front();
    waiting_.erase(waiting_.begin());
    lock.unlock();
    StartWriting(range.fd, range.offset, range.end);
    ::close(range.fd);
    lock.lock();
    ++ranges_started_;
  }
}

}  // namespace mailvane
