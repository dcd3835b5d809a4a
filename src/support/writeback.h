// A head start for the flushes to the disk: a background thread that asks
// the kernel to start writing the bytes a file has been handed so far, so
// that the flush that must wait for them (at a checkpoint, at the end of a
// run) finds little left to write. It never stands for a flush: a file is
// on the disk only once the file system has flushed it, and nothing here
// reports or hides a failure of the disk (the flush sees those).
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

  Writeback() = default;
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

  // For the tests: the requests taken so far (joined ones included), and
  // the ranges handed to the kernel so far.
  uint64_t requests_taken() const;
  uint64_t ranges_started() const;

 private:
  struct Range {
    uint64_t file;
    int fd;  // a duplicate, closed by the thread once the range is started
    uint64_t offset;
    uint64_t end;
  };
  // More waiting ranges than this and a request is dropped: the kernel
  // writes the bytes at the flush instead.
  static constexpr size_t kMaxWaiting = 32;

  // Starts the thread, with mutex_ held; false (and no more requests
  // taken) when the system has no thread to give.
  bool StartThread();
  // The thread: starts each range in turn until stopped.
  void Loop();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Range> waiting_;
  bool stopping_ = false;
  uint64_t requests_taken_ = 0;
  uint64_t ranges_started_ = 0;
  std::thread thread_;
};

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_WRITEBACK_H_
