// A file system that counts, over the real one, the bytes read from each
// file, so that a test can see how often a command reads a file whole.
#ifndef MAILVANE_TESTS_TESTING_COUNTING_FILE_SYSTEM_H_
#define MAILVANE_TESTS_TESTING_COUNTING_FILE_SYSTEM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "support/file_system.h"

namespace mailvane::testing {

class CountingFileSystem : public RealFileSystem {
 public:
  using RealFileSystem::RealFileSystem;

  std::unique_ptr<InputFile> OpenRead(std::string_view path, Share share) override;

  // The bytes read so far from the file of that name (any case, without
  // its directory), through every opening.
  uint64_t BytesRead(std::string_view name) const;
  // Starts the counts again from zero (files open then count on).
  void Reset() {
    for (auto& [name, count] : counts_) count = 0;
  }

 private:
  // By upper-cased file name; the open files add to their entry.
  std::map<std::string, uint64_t> counts_;
};

}  // namespace mailvane::testing

#endif  // MAILVANE_TESTS_TESTING_COUNTING_FILE_SYSTEM_H_
