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
  EXPECT_EQ(po.Read("output.txt"), "from stdin\n[" + hostile + "]\n[two]\n");
  EXPECT_EQ(po.List(), (std::vector<std::string>{"input.txt", "output.txt"}));
  EXPECT_EQ(runner.Run({"false"}, redirect), 1);
  EXPECT_EQ(runner.Run({"no-such-command-here"}, redirect), -1);
}

}  // namespace
}  // namespace mailvane
