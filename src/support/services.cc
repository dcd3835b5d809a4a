// Outside programs started for a run, each seeing every byte the run has
// written so far and followed by the run forgetting what it knew of files.
#include "support/services.h"

namespace mailvane {

int Services::RunCommand(const std::vector<std::string>& argv, const CommandRedirect& redirect) {
  fs.WaitForWrites();
  const int status = commands_.Run(argv, redirect);
  ForgetOutsideChanges();
  return status;
}

int Services::RunShellCommand(const std::string& command_line, const std::vector<std::string>& args,
                              const CommandRedirect& redirect) {
  fs.WaitForWrites();
  const int status = commands_.RunShell(command_line, args, redirect);
  ForgetOutsideChanges();
  return status;
}

}  // namespace mailvane
