// Test fixtures: a temporary post office directory with helpers to write
// and read its files byte for byte, and to do whole runs in-process with a
// fixed clock.
#ifndef MAILVANE_TESTS_TESTING_POST_OFFICE_H_
#define MAILVANE_TESTS_TESTING_POST_OFFICE_H_

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_driver.h"
#include "run/run.h"
#include "support/clock.h"
#include "support/command_runner.h"
#include "support/file_system.h"
#include "testing/fake_command_runner.h"

namespace mailvane::testing {

// Joins lines with CR LF, each line ended.
std::string Lines(const std::vector<std::string>& lines);
// Splits CR LF text into its lines.
std::vector<std::string> SplitLines(const std::string& text);
// The messages of an import-format text, each as its lines without the
// "Message:" line.
std::vector<std::vector<std::string>> Messages(const std::string& text);
// Occurrences of a whole line.
int CountLines(const std::string& text, const std::string& line);
// The keys of the shipped English language file.
std::vector<std::string> ShippedKeys();

class PostOffice {
 public:
  PostOffice();
  ~PostOffice();
  PostOffice(const PostOffice&) = delete;
  PostOffice& operator=(const PostOffice&) = delete;

  const std::string& dir() const { return dir_; }
  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }

  // Exact names on disk (no case folding): these check what the program
  // left.
  void Write(const std::string& name, const std::string& bytes);
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Entries of the directory (or a subdirectory), sorted.
  std::vector<std::string> List(const std::string& subdir = "") const;

  // One whole run; returns what it printed on the screen.
  std::string RunOnce(const std::string& now = "12-22-2026 10:00:00");
  // The same with a file system of the caller's (a fault injector).
  std::string RunOnce(FileSystem& fs, const std::string& now);

  // The outside commands the runs start: recorded, not started, unless
  // UseRealCommands was called (for tests whose point is the real
  // command).
  FakeCommandRunner& commands() { return commands_; }
  void UseRealCommands() { real_commands_ = true; }

  // How the last RunOnce ended.
  const RunOutcome& last_outcome() const { return last_outcome_; }

  // The shipped English language file, copied in.
  void InstallEnglish();
  // A language file whose texts name their keys: "key=<key>" and
  // "key:<key>" for every key of the shipped English file, so a test sees
  // which text was written where.
  void InstallMarkerLanguage(const std::string& language = "English");

 private:
  std::string dir_;
  RunOutcome last_outcome_;
  FakeCommandRunner commands_;
  bool real_commands_ = false;
};

// A context for unit tests of single procedures, on the post office's
// directory with a fixed clock; the screen goes to screen(), and outside
// commands are recorded in commands() instead of being started.
class TestRun {
 public:
  explicit TestRun(const PostOffice& po, const std::string& now = "12-22-2026 10:00:00");
  Run& run() { return *run_; }
  Run* operator->() { return run_.get(); }
  std::string screen() const { return screen_.str(); }
  RealFileSystem& fs() { return fs_; }
  FakeCommandRunner& commands() { return commands_; }

 private:
  RealFileSystem fs_;
  FixedClock clock_;
  FakeCommandRunner commands_;
  std::ostringstream screen_;
  std::unique_ptr<Run> run_;
};

}  // namespace mailvane::testing

#endif  // MAILVANE_TESTS_TESTING_POST_OFFICE_H_
