/*
 * Places a counting byte source between each opened file and the disk, which adds what its reads
 * return to a total kept by upper-cased file name. Openings of one name share a total, and each
 * source refers into the map, so the file system must outlive the files it opened.
 */
#include "testing/counting_file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "support/text.h"

namespace mailvane::testing {
namespace {

// Reads the file at real through its own descriptor, adding every byte
// handed out to the count.
class CountingSource : public ByteSource {
 public:
  CountingSource(const std::string& real, std::unique_ptr<InputFile> opened, uint64_t& count)
      : fd_(::open(real.c_str(), O_RDONLY | O_CLOEXEC)), opened_(std::move(opened)), count_(count) {
    // The destructor does not run after this throw, so no negative descriptor is closed.
    if (fd_ < 0) throw std::runtime_error("cannot open " + real);
  }
  ~CountingSource() override { ::close(fd_); }
  CountingSource(const CountingSource&) = delete;
  CountingSource& operator=(const CountingSource&) = delete;

  size_t ReadAt(uint64_t offset, char* buffer, size_t size) override {
    const ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (n < 0) throw std::runtime_error("read failed");
    // Counts what came, not what was asked: 4096 asked with 10 left adds 10.
    count_ += static_cast<uint64_t>(n);
    return static_cast<size_t>(n);
  }
  uint64_t Size() override {
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
  }

 private:
  int fd_;
  std::unique_ptr<InputFile> opened_;  // the real opening, holding its lock
  uint64_t& count_;
};

// Directories are dropped, so equal names in two directories share one count.
std::string NameOf(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return ToUpper(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::unique_ptr<InputFile> CountingFileSystem::OpenRead(std::string_view path, Share share) {
  // The real opening first, for its failures and locks.
  std::unique_ptr<InputFile> real = RealFileSystem::OpenRead(path, share);
  const std::string resolved = Resolve(path);
  const std::string full =
      !resolved.empty() && resolved[0] == '/' ? resolved : Root() + "/" + resolved;
  // Map entries stay in place when others are added, which keeps the reference good.
  return std::make_unique<InputFile>(
      std::make_unique<CountingSource>(full, std::move(real), counts_[NameOf(resolved)]),
      std::string(path));
}

uint64_t CountingFileSystem::BytesRead(std::string_view name) const {
  auto it = counts_.find(ToUpper(name));
  return it == counts_.end() ? 0 : it->second;
}

}  // namespace mailvane::testing
