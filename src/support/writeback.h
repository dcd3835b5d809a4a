// A head start for the flushes to the disk: a background thread that asks
// the kernel to start writing the bytes a file has been handed so far, so
// that the flush that must wait for them (at a checkpoint, at the end of a
// run) finds little left to write. It never stands for a flush: a file is
// on the disk only once the file system has flushed it, and nothing here
// reports or hides a failure of the disk (the flush sees those).
//
// It also keeps a big file that is being appended to from filling the
// page cache: once the bytes of one open file started here lie far enough
// behind its end, the cached pages of the oldest of them are let go, so
// that new bytes take pages just freed instead of pages the system must
// first find (which, on a virtual machine that hands free memory back to
// its host, costs the writer more system time than the writing itself).
// Pages still to be written are never let go: only the page cache's copy
// of bytes already on the disk is dropped, and nothing waits for the disk.
#ifndef MAILVANE_SUPPORT_WRITEBACK_H_
#define MAILVANE_SUPPORT_WRITEBACK_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace mailvane {

class Writeback {
 public:
  // How many bytes handed to one file are asked to be written at once.
  static constexpr uint64_t kChunk = 4 * 1024 * 1024;

  // Bytes of one open file started this far behind the last byte started
  // keep their cached pages; older ones are let go (none with zero).
  static constexpr uint64_t kDropBehind = 256 * 1024 * 1024;

  // drop_behind stands for kDropBehind (the tests use smaller files).
  explicit Writeback(uint64_t drop_behind = kDropBehind) : drop_behind_(drop_behind) {}
  // Stops the thread and waits for it; what was not started yet is left
  // to the kernel and the next flush.
  ~Writeback();
  Writeback(const Writeback&) = delete;
  Writeback& operator=(const Writeback&) = delete;

  // Asks for the bytes from offset up to end of the open regular file fd
  // to be written out soon. The descriptor is duplicated, so the caller may
  // close its own at once; file tells requests for one open file apart, so
  // that adjacent ranges of it are asked for together. Never blocks on the
  // disk; the thread starts with the first request.
  void Request(uint64_t file, int fd, uint64_t offset, uint64_t end);

  // For the tests: the requests taken so far (joined ones included), the
  // ranges handed to the kernel so far, and how many bytes of the files
  // have had their cached pages let go (each byte counted once).
  uint64_t requests_taken() const;
  uint64_t ranges_started() const;
  uint64_t bytes_dropped() const;

 private:
  struct Range {
    uint64_t file;
    int fd;  // a duplicate, closed by the thread once the range is started
    uint64_t offset;
    uint64_t end;
  };
  // How far the cached pages of one open file have been let go: from its
  // first started byte up to dropped.
  struct Tail {
    uint64_t file;
    uint64_t first;
    uint64_t dropped;
  };
  // More waiting ranges than this and a request is dropped: the kernel
  // writes the bytes at the flush instead.
  static constexpr size_t kMaxWaiting = 32;

  // Starts the thread, with mutex_ held; false (and no more requests
  // taken) when the system has no thread to give.
  bool StartThread();
  // The thread: starts each range in turn until stopped.
  void Loop();
  // On the thread, after range is started: lets go the cached pages of
  // its file that lie far enough behind; returns the bytes newly let go.
  uint64_t DropBehind(const Range& range);
  // The tail of file, made when it is first seen.
  Tail& TailOf(uint64_t file, uint64_t first);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Range> waiting_;
  bool stopping_ = false;
  uint64_t requests_taken_ = 0;
  uint64_t ranges_started_ = 0;
  uint64_t bytes_dropped_ = 0;
  const uint64_t drop_behind_;
  std::vector<Tail> tails_;  // the thread's own
  std::thread thread_;
};

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_WRITEBACK_H_
