// What every procedure of a run can reach: the platform (file system,
// clock, command runner), the log and screen, the procedure trace and the
// three run-wide flags the failure handlers set.
#ifndef MAILVANE_SUPPORT_SERVICES_H_
#define MAILVANE_SUPPORT_SERVICES_H_

#include <ostream>

#include "support/clock.h"
#include "support/command_runner.h"
#include "support/file_system.h"
#include "support/log.h"
#include "support/trace.h"

namespace mailvane {

struct Services {
  Services(FileSystem& file_system, Clock& run_clock, CommandRunner& runner,
           std::ostream& screen)
      : fs(file_system), clock(run_clock), commands(runner), log(screen),
        trace(&log) {}
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  FileSystem& fs;
  Clock& clock;
  CommandRunner& commands;
  Log log;
  Trace trace;

  // Set by the ignore-and-flag policy.
  bool error_flag = false;
  // Set when a read ran past the end of a file.
  bool read_flag = false;
  // Result of the last file probe.
  bool file_exists = false;
};

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_SERVICES_H_
