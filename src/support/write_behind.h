// Output written behind the program's back: a thread that does the write
// calls of full output buffers while the program goes on filling the next
// one. Buffers are written in the order they were handed on, every file's
// in its turn; a small fixed pool of spare buffers keeps memory bounded,
// and a program that hands on faster than the disk takes waits for a
// spare. A failure met by the thread is kept for its file and reported on
// the program's thread, at that file's next hand-off or wait. The thread
// starts with the first hand-off, so small files never pay for it.
#ifndef MAILVANE_SUPPORT_WRITE_BEHIND_H_
#define MAILVANE_SUPPORT_WRITE_BEHIND_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mailvane {

class WriteBehind {
 public:
  // A file whose buffers the thread writes. Its owner waits (Wait) before
  // it goes away, so no buffer of it is left behind.
  class Target {
   public:
    virtual ~Target() = default;
    // Writes all of data; 0, or the errno of the failure. Called on the
    // thread for buffers handed on, and never while another call for the
    // same target runs.
    virtual int WriteOut(const char* data, size_t size) = 0;

    // What tells this file from another, the same file opened twice
    // sharing it (set by the owner before its first hand-off).
    uint64_t device = 0;
    uint64_t inode = 0;

   private:
    friend class WriteBehind;
    size_t queued_ = 0;  // buffers handed on and not yet written
    int error_ = 0;      // the first failure not yet reported
  };

  // How many buffers may be handed on and not yet written, over all files.
  static constexpr size_t kInFlight = 2;

  // Buffers handed on have buffer_size bytes, and so have the spares
  // handed back.
  explicit WriteBehind(size_t buffer_size);
  // Writes everything handed on, then ends the thread.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Hands on the first size bytes of buffer for target, after everything
  // handed on before, and puts a spare buffer of the same size in its
  // place. Returns 0, or the errno of an earlier failure of target, which
  // is then reported (and the buffer not written). Without a thread (none
  // to give, or one processor), the buffer is written here.
  int Hand(Target& target, std::unique_ptr<char[]>& buffer, size_t size);
  // Waits until every buffer of target is written; returns 0, or the
  // errno of a failure not yet reported, which is then reported.
  int Wait(Target& target);
  // Waits until every buffer of any target of the given identity is
  // written, leaving their failures to their owners; true when it had to
  // wait.
  bool WaitFor(uint64_t device, uint64_t inode);
  // Waits until everything handed on is written.
  void WaitAll();
  // Whether the process may run on more than one processor, as a thread
  // of its own for the writer needs.
  static bool SecondProcessor();
  // True while something handed on is not yet written: the only case in
  // which the waits above have anything to do.
  bool busy() const { return queued_.load(std::memory_order_acquire) > 0; }

 private:
  struct Job {
    Target* target;
    std::unique_ptr<char[]> buffer;
    size_t size;
  };

  // Starts the thread, with mutex_ held; false when the system has none
  // to give or the process runs on one processor only.
  bool StartThread();
  // A spare buffer, waiting for one when every buffer is in flight.
  std::unique_ptr<char[]> TakeSpare(std::unique_lock<std::mutex>& lock);
  // The thread: writes the job at the front until stopped and done.
  void Loop();

  const size_t buffer_size_;
  std::mutex mutex_;
  std::condition_variable work_;  // a job queued, or stopping
  std::condition_variable done_;  // a job written
  std::deque<Job> jobs_;          // the front one is being written
  std::vector<std::unique_ptr<char[]>> spares_;
  size_t buffers_ = 0;  // spares made so far, never more than kInFlight
  std::atomic<size_t> queued_{0};
  bool stopping_ = false;
  bool no_thread_ = false;  // no thread to be had: buffers are written in place
  std::thread thread_;
};

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_WRITE_BEHIND_H_
