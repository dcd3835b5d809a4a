// Keeps two runs in one working directory from overlapping: a run holds
// an exclusive lock on the directory itself while it works; a second run
// waits for it.
#ifndef MAILVANE_APP_RUN_LOCK_H_
#define MAILVANE_APP_RUN_LOCK_H_

#include <string>

namespace mailvane {

class RunLock {
 public:
  // Blocks until the lock on directory is held. Without a lockable
  // directory the run goes on unlocked (nothing to share it with).
  explicit RunLock(const std::string& directory);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace mailvane

#endif  // MAILVANE_APP_RUN_LOCK_H_
