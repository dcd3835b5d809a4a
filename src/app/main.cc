// mailvane: one batch run of the list server in the current directory.
#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/run_driver.h"
#include "app/run_lock.h"
#include "run/run.h"
#include "support/clock.h"
#include "support/command_runner.h"
#include "support/file_system.h"

int main() {
  using namespace mailvane;
  std::unique_ptr<Clock> clock;
  if (const char* now = std::getenv("MAILVANE_NOW")) {
    std::optional<DateTime> fixed = ParseDateTime(now);
    if (!fixed) {
      std::cerr << "mailvane: MAILVANE_NOW must be a date and time in the form "
                   "mm-dd-yyyy hh:mm:ss, not \""
                << now << "\"\n";
      return 2;
    }
    clock = std::make_unique<FixedClock>(*fixed);
  } else {
    clock = std::make_unique<SystemClock>();
  }
  std::ios::sync_with_stdio(false);
  RunLock lock(".");
  RealFileSystem fs(".");
  SystemCommandRunner commands;
  Run run(fs, *clock, commands, std::cout);
  RunMailvane(run);
  std::cout.flush();
  return 0;
}
