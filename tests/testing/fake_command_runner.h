// A command runner for tests that starts nothing: it records the argument
// vector and redirections of every call and writes a chosen output, so a
// test sees exactly what the program would have started.
#ifndef MAILVANE_TESTS_TESTING_FAKE_COMMAND_RUNNER_H_
#define MAILVANE_TESTS_TESTING_FAKE_COMMAND_RUNNER_H_

#include <string>
#include <vector>

#include "support/command_runner.h"

namespace mailvane::testing {

class FakeCommandRunner : public CommandRunner {
 public:
  struct Call {
    std::vector<std::string> argv;
    CommandRedirect redirect;
  };

  // Later calls write output to their output file (when they name one)
  // and return status.
  void Answer(std::string output, int status = 0);

  // Records the call, then answers it as Answer said (no output, status 0
  // until then).
  int Run(const std::vector<std::string>& argv, const CommandRedirect& redirect) override;

  // Every call so far, in order.
  const std::vector<Call>& calls() const { return calls_; }

 private:
  std::vector<Call> calls_;
  std::string output_;
  int status_ = 0;
};

// The argument vector RunShell makes of command_line and args.
std::vector<std::string> ShellArgv(const std::string& command_line,
                                   const std::vector<std::string>& args);

}  // namespace mailvane::testing

#endif  // MAILVANE_TESTS_TESTING_FAKE_COMMAND_RUNNER_H_
