/*
 * Answers command calls without starting a program: each call is kept in order, and the last
 * answer set holds until another replaces it.
 */
#include "testing/fake_command_runner.h"

#include <fstream>

namespace mailvane::testing {

void FakeCommandRunner::Answer(std::string output, int status) {
  output_ = std::move(output);
  status_ = status;
}

int FakeCommandRunner::Run(const std::vector<std::string>& argv, const CommandRedirect& redirect) {
  calls_.push_back({argv, redirect});
  if (!redirect.output_path.empty()) {
    std::string path = redirect.output_path;
    // A relative output path is taken from the call's working directory: "out.txt" with "/tmp/x"
    // becomes "/tmp/x/out.txt".
    if (path[0] != '/' && !redirect.working_directory.empty()) {
      path = redirect.working_directory + "/" + path;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << output_;
  }
  return status_;
}

std::vector<std::string> ShellArgv(const std::string& command_line,
                                   const std::vector<std::string>& args) {
  // The second "sh" fills $0, so args start at $1 and "$@" passes them on unsplit.
  std::vector<std::string> argv = {"sh", "-c",
                                   args.empty() ? command_line : command_line + " \"$@\"", "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace mailvane::testing
