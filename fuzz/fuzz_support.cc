/*
 * Gives the fuzz targets files that live in memory, a command runner that starts nothing, scratch
 * directories on disk and a way to stop on a broken property. The memory files wrap a small source
 * or sink in the program's own InputFile and OutputFile, so the real reading and writing code runs
 * over them. Scratch directories also enter a list shared by the whole process, which an exit
 * handler empties from disk when their destructors never run.
 */
#include "fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace mailvane::fuzz {
namespace {

class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
  size_t ReadAt(uint64_t offset, char* buffer, size_t size) override {
    // Must come before the subtraction, which would wrap around for an offset past the end. With
    // 10 bytes, offset 8 and size 4, the next line gives 2; at offset 10 the answer is 0.
    if (offset >= bytes_.size()) return 0;
    size_t n = std::min<uint64_t>(size, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, n);
    return n;
  }
  uint64_t Size() override { return bytes_.size(); }

 private:
  std::string bytes_;
};

class StringSink : public ByteSink {
 public:
  // The string is borrowed, not owned: it has to outlive the output file built on this sink.
  explicit StringSink(std::string* target) : target_(target) {}
  void Write(const char* data, size_t size) override { target_->append(data, size); }
  void Close() override {}

 private:
  std::string* target_;
};

}  // namespace

std::unique_ptr<InputFile> MemoryInput(std::string bytes, std::string path) {
  return std::make_unique<InputFile>(std::make_unique<StringSource>(std::move(bytes)),
                                     std::move(path));
}

std::unique_ptr<OutputFile> MemoryOutput(std::string* target) {
  return std::make_unique<OutputFile>(std::make_unique<StringSink>(target), "memory");
}

int NullCommandRunner::Run(const std::vector<std::string>&, const CommandRedirect& redirect) {
  ++calls;
  if (!redirect.output_path.empty()) {
    // The unnamed stream closes at once, leaving an empty file; trunc also empties one that
    // already existed.
    std::ofstream(redirect.output_path, std::ios::binary | std::ios::trunc);
  }
  return -1;
}

namespace {

// Every scratch directory of the process, removed at exit also when the
// object that owns it lives to the end (libFuzzer leaves by exit()).
std::vector<std::string>& LiveDirectories() {
  // Never freed, so the list is still there for exit handlers and for destructors that run late.
  static auto* directories = new std::vector<std::string>;
  return *directories;
}

void RemoveLiveDirectories() {
  for (const std::string& path : LiveDirectories()) {
    // Errors are dropped so that one directory that cannot be removed does not keep the rest from
    // being tried.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
}

}  // namespace

ScratchDirectory::ScratchDirectory() {
  std::error_code error;
  std::string base = std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : "";
  if (base.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp != nullptr ? tmp : "/tmp";
  }
  std::string pattern = base + "/mailvane-fuzz-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable copy ending in a null byte.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw std::runtime_error("cannot make a scratch directory");
  }
  path_ = buffer.data();
  // Has to be tested before the push below. If the list runs empty and fills again, the handler is
  // registered twice, and its second pass finds the directories already gone.
  if (LiveDirectories().empty()) std::atexit(RemoveLiveDirectories);
  LiveDirectories().push_back(path_);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  auto& live = LiveDirectories();
  live.erase(std::remove(live.begin(), live.end(), path_), live.end());
}

void ScratchDirectory::Clear() {
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    std::filesystem::remove_all(entry.path());
  }
}

void ScratchDirectory::Write(const std::string& name, std::string_view bytes) {
  std::filesystem::path file(path_ + "/" + name);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ScratchDirectory::Read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string SourceFile(const std::string& relative_path) {
  std::ifstream in(std::string(MAILVANE_SOURCE_DIR) + "/" + relative_path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", relative_path.c_str());
    std::abort();
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> SplitParts(std::string_view data, size_t count) {
  std::vector<std::string> parts;
  const std::string separator = "\n" + std::string(kPartSeparator) + "\n";
  size_t start = 0;
  while (parts.size() + 1 < count) {
    size_t at = data.find(separator, start);
    if (at == std::string_view::npos) break;
    // The part keeps the line break before the separator: "a\n=*=*=\nb" gives "a\n" and "b". With
    // count 1 nothing is cut, and the result has at least one part even for empty data.
    parts.emplace_back(data.substr(start, at + 1 - start));
    start = at + separator.size();
  }
  parts.emplace_back(data.substr(start));
  return parts;
}

void Broken(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "\n*** broken property: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  // abort skips destructors and exit handlers, so the scratch directories of this process stay on
  // disk.
  std::abort();
}

}  // namespace mailvane::fuzz
