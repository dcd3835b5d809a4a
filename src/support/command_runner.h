// Runs operating-system commands with standard input and output redirected
// to files. Outside text never becomes part of a shell line: it travels as
// separate arguments.
#ifndef MAILVANE_SUPPORT_COMMAND_RUNNER_H_
#define MAILVANE_SUPPORT_COMMAND_RUNNER_H_

#include <string>
#include <vector>

namespace mailvane {

struct CommandRedirect {
  std::string working_directory;  // "" keeps the caller's
  std::string input_path;         // "" reads from /dev/null
  std::string output_path;        // created anew; "" discards the output
};

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Starts argv[0] (looked up on PATH) with argv; waits for it. Returns its
  // exit status, or -1 when it could not be started.
  virtual int Run(const std::vector<std::string>& argv, const CommandRedirect& redirect) = 0;
  // Runs command_line followed by its arguments through "sh -c": the
  // command line is the administrator's own text (options allowed), the
  // arguments travel as positional parameters after "--" (" -- \"$@\"" is
  // appended), outside text that neither the shell nor the command's option
  // parser ever reads. Without arguments the line runs as it is.
  int RunShell(const std::string& command_line, const std::vector<std::string>& args,
               const CommandRedirect& redirect);
};

class SystemCommandRunner : public CommandRunner {
 public:
  int Run(const std::vector<std::string>& argv, const CommandRedirect& redirect) override;
};

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_COMMAND_RUNNER_H_
