#include "support/command_runner.h"

#include <gtest/gtest.h>

#include "testing/post_office.h"

namespace mailvane {
namespace {

TEST(CommandRunnerTest, OutsideTextReachesTheCommandAsOneArgument) {
  testing::PostOffice po;
  po.Write("input.txt", "from stdin\n");
  SystemCommandRunner runner;
  CommandRedirect redirect{po.dir(), "input.txt", "output.txt"};
  const std::string hostile = "x'; touch pwned; echo \"$(touch pwned2)\" `touch p3` > p4";
  EXPECT_EQ(runner.RunShell("cat; printf '[%s]\\n'", {hostile, "two"}, redirect), 0);
  // The arguments follow "--", which ends the command's options.
  EXPECT_EQ(po.Read("output.txt"), "from stdin\n[--]\n[" + hostile + "]\n[two]\n");
  EXPECT_EQ(po.List(), (std::vector<std::string>{"input.txt", "output.txt"}));
  EXPECT_EQ(runner.Run({"false"}, redirect), 1);
  EXPECT_EQ(runner.Run({"no-such-command-here"}, redirect), -1);
}

// An argument that looks like an option stays an operand: "-v" is the
// pattern grep looks for, not its inverted match of the standard input.
TEST(CommandRunnerTest, AnArgumentIsNeverReadAsAnOption) {
  testing::PostOffice po;
  po.Write("input.txt", "from stdin\n");
  po.Write("text.txt", "plain\nwith -v inside\n");
  SystemCommandRunner runner;
  CommandRedirect redirect{po.dir(), "input.txt", "output.txt"};
  EXPECT_EQ(runner.RunShell("grep", {"-v"}, redirect), 1);
  EXPECT_EQ(po.Read("output.txt"), "");
  EXPECT_EQ(runner.RunShell("grep -n", {"-v", "text.txt"}, redirect), 0);
  EXPECT_EQ(po.Read("output.txt"), "2:with -v inside\n");
  // Without arguments the administrator's line runs as it is.
  EXPECT_EQ(runner.RunShell("grep -v x", {}, redirect), 0);
  EXPECT_EQ(po.Read("output.txt"), "from stdin\n");
}

}  // namespace
}  // namespace mailvane
