// The background writer: full output buffers written in the order they
// were handed on, off the thread that fills them.
#include "support/write_behind.h"

#include <sched.h>

#include <system_error>
#include <utility>

namespace mailvane {

WriteBehind::WriteBehind(size_t buffer_size) : buffer_size_(buffer_size) {}

WriteBehind::~WriteBehind() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return jobs_.empty(); });
    stopping_ = true;
  }
  work_.notify_one();
  if (thread_.joinable()) thread_.join();
}

int WriteBehind::Hand(Target& target, std::unique_ptr<char[]>& buffer, size_t size) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (target.error_ != 0) return std::exchange(target.error_, 0);
  if (no_thread_ || (!thread_.joinable() && !StartThread())) {
    lock.unlock();
    return target.WriteOut(buffer.get(), size);
  }
  std::unique_ptr<char[]> spare = TakeSpare(lock);
  // Waiting for the spare may have let an earlier buffer of target fail.
  if (target.error_ != 0) {
    spares_.push_back(std::move(spare));
    return std::exchange(target.error_, 0);
  }
  jobs_.push_back({&target, std::move(buffer), size});
  buffer = std::move(spare);
  ++target.queued_;
  queued_.fetch_add(1, std::memory_order_release);
  lock.unlock();
  work_.notify_one();
  return 0;
}

std::unique_ptr<char[]> WriteBehind::TakeSpare(std::unique_lock<std::mutex>& lock) {
  if (spares_.empty() && buffers_ < kInFlight) {
    ++buffers_;
    return std::unique_ptr<char[]>(new char[buffer_size_]);
  }
  done_.wait(lock, [this] { return !spares_.empty(); });
  std::unique_ptr<char[]> spare = std::move(spares_.back());
  spares_.pop_back();
  return spare;
}

int WriteBehind::Wait(Target& target) {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&target] { return target.queued_ == 0; });
  return std::exchange(target.error_, 0);
}

bool WriteBehind::WaitFor(uint64_t device, uint64_t inode) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto pending = [&] {
    for (const Job& job : jobs_) {
      if (job.target->device == device && job.target->inode == inode) return true;
    }
    return false;
  };
  if (!pending()) return false;
  done_.wait(lock, [&] { return !pending(); });
  return true;
}

void WriteBehind::WaitAll() {
  if (!busy()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return jobs_.empty(); });
}

bool WriteBehind::SecondProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof(set), &set) != 0 || CPU_COUNT(&set) >= 2;
}

bool WriteBehind::StartThread() {
  // With one processor to run on, a second thread only adds its hand-offs.
  if (!SecondProcessor()) {
    no_thread_ = true;
    return false;
  }
  try {
    thread_ = std::thread([this] { Loop(); });
    return true;
  } catch (const std::system_error&) {
    no_thread_ = true;
    return false;
  }
}

void WriteBehind::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    work_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    Job& job = jobs_.front();
    // After a failure nothing more of the file is written until the
    // program has heard of it: no bytes land beyond a gap.
    if (job.target->error_ == 0) {
      lock.unlock();
      const int error = job.target->WriteOut(job.buffer.get(), job.size);
      lock.lock();
      if (error != 0) job.target->error_ = error;
    }
    --job.target->queued_;
    spares_.push_back(std::move(job.buffer));
    jobs_.pop_front();
    queued_.fetch_sub(1, std::memory_order_release);
    done_.notify_all();
  }
}

}  // namespace mailvane
