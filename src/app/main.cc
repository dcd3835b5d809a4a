// mailvane: one batch run of the list server in the current directory.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/check.h"
#include "app/run_driver.h"
#include "app/run_lock.h"
#include "run/product.h"
#include "run/run.h"
#include "support/clock.h"
#include "support/command_runner.h"
#include "support/file_system.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: mailvane [--check | --help | --version]\n"
    "\n"
    "Runs the list server once in the current directory, the post office:\n"
    "reads the exported mailbox Mailvane.exp, distributes postings, answers\n"
    "command mail and sends due digests, appending everything it sends to\n"
    "Mailvane.imp and Mailvane.adm for the import utility. Settings are\n"
    "read from Mailvane.ini (written with the defaults when missing);\n"
    "problems go to the log, Mailvane.log or logs/mvyymmdd.log.\n"
    "\n"
    "Environment: MAILVANE_NOW=\"mm-dd-yyyy hh:mm:ss\" fixes the date and\n"
    "time of the run.\n"
    "\n"
    "--check reads Mailvane.ini and the member, access, digest and proxy\n"
    "files without changing anything and writes each problem found to\n"
    "standard output as \"file:line: reason\" (line 0: the whole file).\n"
    "\n"
    "Exit status: 0 when the run ended (its warnings are in the log); 1\n"
    "when a fatal report (in the log, and on standard error with the\n"
    "system's error text) cut it short: then Mailvane.exp must be kept for\n"
    "the next run; 2 for a bad argument or a malformed MAILVANE_NOW, and\n"
    "then no file is changed. With --check: 0 when nothing was found, 1\n"
    "when problems were.\n";

// A fatal report ended the run early.
constexpr int kExitRunFailed = 1;

// For the benchmarks only (bench/run.py --flush-cost): with
// MAILVANE_BENCH_NO_FLUSH=1 nothing is flushed to the disk and no early
// writeback is started, so that a benchmark can measure what the flushes
// cost. A post office run so keeps
// none of the guarantees against a power failure; it is not for use.
class UnflushedFileSystem : public mailvane::RealFileSystem {
 public:
  explicit UnflushedFileSystem(std::string root) : RealFileSystem(std::move(root)) {
    StopWriteback();
  }
  void Sync(std::string_view /*path*/) override {}
  void SyncDirectory(std::string_view /*path*/) override {}

 protected:
  void SyncAll() override {}
};

// The file system of a run: the real one, unflushed only for a benchmark.
std::unique_ptr<mailvane::RealFileSystem> RunFileSystem() {
  const char* unflushed = std::getenv("MAILVANE_BENCH_NO_FLUSH");
  if (unflushed != nullptr && std::string_view(unflushed) == "1") {
    return std::make_unique<UnflushedFileSystem>(".");
  }
  return std::make_unique<mailvane::RealFileSystem>(".");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mailvane;
  // Arguments are looked at before anything else, so a mistyped one never
  // starts a run.
  if (argc > 1) {
    const std::string_view argument = argv[1];
    if (argc == 2 && argument == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (argc == 2 && argument == "--version") {
      std::cout << "Mailing List Manager for cc:mail " << kVersion << "\n";
      return 0;
    }
    if (argc == 2 && argument == "--check") {
      // Reads only: no run lock, no log, no default Mailvane.ini.
      RealFileSystem fs(".");
      const std::vector<CheckProblem> problems = CheckPostOffice(fs);
      WriteProblems(problems, std::cout);
      return problems.empty() ? 0 : 1;
    }
    const bool option = argument == "--help" || argument == "--version" || argument == "--check";
    std::cerr << "mailvane: unexpected argument \"" << (option && argc > 2 ? argv[2] : argv[1])
              << "\"; a run takes none\n"
              << "Usage: mailvane [--check | --help | --version]\n";
    return 2;
  }
  std::unique_ptr<Clock> clock =
      ClockFromEnvironment(std::getenv(kClockVariable), "mailvane", std::cerr);
  if (clock == nullptr) return 2;
  std::ios::sync_with_stdio(false);
  RunLock lock(".");
  std::unique_ptr<RealFileSystem> fs = RunFileSystem();
  SystemCommandRunner commands;
  Run run(*fs, *clock, commands, std::cout);
  const RunOutcome outcome = RunMailvane(run);
  std::cout.flush();
  if (outcome.failed) {
    std::cerr << outcome.report << std::flush;
    return kExitRunFailed;
  }
  return 0;
}
