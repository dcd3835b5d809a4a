// What every procedure of a run can reach: the platform (file system,
// clock, command runner), the log and screen and the procedure trace.
#ifndef MAILVANE_SUPPORT_SERVICES_H_
#define MAILVANE_SUPPORT_SERVICES_H_

#include <ostream>
#include <string>
#include <vector>

#include "support/clock.h"
#include "support/command_runner.h"
#include "support/file_system.h"
#include "support/log.h"
#include "support/trace.h"

namespace mailvane {

struct Services {
  Services(FileSystem& file_system, Clock& run_clock, CommandRunner& runner, std::ostream& screen)
      : fs(file_system), clock(run_clock), log(screen), trace(&log), commands_(runner) {}
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;
  virtual ~Services() = default;

  // Start outside programs as CommandRunner does, once every byte written
  // so far has reached the files they may read. Such a program may
  // change any file, so every call ends with ForgetOutsideChanges: no
  // caller can go on with what was known before it.
  int RunCommand(const std::vector<std::string>& argv, const CommandRedirect& redirect);
  int RunShellCommand(const std::string& command_line, const std::vector<std::string>& args,
                      const CommandRedirect& redirect);
  // Drops what is kept of files that something other than the program's
  // own writers may have changed; a context that keeps more extends it.
  virtual void ForgetOutsideChanges() { fs.Forget(); }

  FileSystem& fs;
  Clock& clock;
  Log log;
  Trace trace;

 private:
  CommandRunner& commands_;
};

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_SERVICES_H_
