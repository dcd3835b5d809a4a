// What the fuzz targets share: in-memory byte sources and sinks, a command
// runner that runs nothing, a scratch directory per process, and a way to
// report a broken property as a crash that libFuzzer keeps.
#ifndef MAILVANE_FUZZ_FUZZ_SUPPORT_H_
#define MAILVANE_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/command_runner.h"
#include "support/file_system.h"

namespace mailvane::fuzz {

// An input file over bytes held in memory.
std::unique_ptr<InputFile> MemoryInput(std::string bytes, std::string path = "memory");

// An output file whose bytes are appended to *target.
std::unique_ptr<OutputFile> MemoryOutput(std::string* target);

// Runs nothing: a fuzzed mail must not start programs. Counts the calls
// and answers -1 ("could not be started"), creating the output file empty
// as a started command would.
class NullCommandRunner : public CommandRunner {
 public:
  int Run(const std::vector<std::string>& argv, const CommandRedirect& redirect) override;
  int calls = 0;
};

// A directory of this process (under /dev/shm when there is one), emptied
// by Clear and removed with the object or at exit; fuzz/run.sh removes
// those of workers that crashed.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  // Removes everything inside the directory.
  void Clear();
  // Writes a file (creating its directories); name uses "/".
  void Write(const std::string& name, std::string_view bytes);
  // The bytes of a file, "" when it is missing.
  std::string Read(const std::string& name) const;

 private:
  std::string path_;
};

// A file of the source tree (such as "resources/English.LRI").
std::string SourceFile(const std::string& relative_path);

// The parts of data between lines holding only kPartSeparator; at most
// count parts, the last one keeping any further separators.
inline constexpr std::string_view kPartSeparator = "=*=*=";
std::vector<std::string> SplitParts(std::string_view data, size_t count);

// Reports a broken property with the bytes that show it and aborts, so
// that libFuzzer keeps the input as a crash.
[[noreturn]] void Broken(std::string_view what, std::string_view detail = "");

}  // namespace mailvane::fuzz

#endif  // MAILVANE_FUZZ_FUZZ_SUPPORT_H_
