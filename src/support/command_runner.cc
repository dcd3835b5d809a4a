/*
 * Runs a command in a child process and waits for it to end. RunShell only builds an argument
 * vector around "sh -c" and hands it to the virtual Run. SystemCommandRunner turns the
 * redirections into spawn actions, which the child carries out in the order they were added, and
 * reduces the outcome to one number.
 */
#include "support/command_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace mailvane {

int CommandRunner::RunShell(const std::string& command_line, const std::vector<std::string>& args,
                            const CommandRedirect& redirect) {
  // "--" ends the options: an argument beginning with "-" (a search text
  // of mail) stays an operand.
  std::vector<std::string> argv = {"sh", "-c",
                                   args.empty() ? command_line : command_line + " -- \"$@\"", "sh"};
  // The "sh" before these becomes $0, so the first argument is $1 and "$@" covers them all.
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, redirect);
}

int SystemCommandRunner::Run(const std::vector<std::string>& argv,
                             const CommandRedirect& redirect) {
  if (argv.empty()) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child opens its files before it changes directory, so a relative path gets the working
  // directory here: "out" with "/work" becomes "/work/out".
  auto join = [&](const std::string& path) {
    if (path.empty() || path[0] == '/' || redirect.working_directory.empty()) {
      return path;
    }
    return redirect.working_directory + "/" + path;
  };
  std::string input = redirect.input_path.empty() ? "/dev/null" : join(redirect.input_path);
  std::string output = redirect.output_path.empty() ? "/dev/null" : join(redirect.output_path);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Standard error shares standard output's file, so this must follow the open of descriptor 1.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!redirect.working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, redirect.working_directory.c_str());
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so the wait is repeated.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child ended by a signal has no exit status and gives -1, as a failed start does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace mailvane
