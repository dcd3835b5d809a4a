// The program's command line, as an administrator or the scheduler types
// it: --help and --version answer and exit 0; anything else is refused
// before a file is touched.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::PostOffice;

struct Result {
  int status;
  std::string out;
  std::string err;
};

// Runs the program in the post office with fixed arguments (never outside
// text), its output kept beside the post office.
Result RunWith(const PostOffice& po, const std::string& arguments,
               const char* now = "03-01-2027 09:00:00") {
  const std::string out = po.dir() + ".out";
  const std::string err = po.dir() + ".err";
  std::string command = "cd '" + po.dir() + "' && ";
  if (now) command += std::string("MAILVANE_NOW='") + now + "' ";
  command +=
      std::string("'") + MAILVANE_BINARY + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
  const int status = std::system(command.c_str());
  Result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", ""};
  auto read = [](const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      std::fclose(f);
    }
    std::remove(path.c_str());
    return text;
  };
  result.out = read(out);
  result.err = read(err);
  return result;
}

TEST(MainArgumentsTest, HelpAndVersionAnswerWithoutARun) {
  PostOffice po;
  Result version = RunWith(po, "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Mailing List Manager for cc:mail v3.1.4\n");
  EXPECT_EQ(version.err, "");
  Result help = RunWith(po, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: mailvane [--check | --help | --version]\n", 0), 0u);
  EXPECT_NE(help.out.find("MAILVANE_NOW"), std::string::npos);
  // The arguments come first: a clock value does not matter to them.
  EXPECT_EQ(RunWith(po, "--help", "not a date").status, 0);
  EXPECT_TRUE(po.List().empty());
}

TEST(MainArgumentsTest, AnyOtherArgumentIsRefusedBeforeAFileChanges) {
  const struct {
    const char* arguments;
    const char* named;
  } cases[] = {
      {"--verbose", "--verbose"},     {"-h", "-h"}, {"run", "run"}, {"--help extra", "extra"},
      {"--version --help", "--help"}, {"'' ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    PostOffice po;
    po.Write("Mailvane.exp", "Message:\r\nFrom: A\r\nTo: chat\r\n");
    Result result = RunWith(po, c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(std::string("unexpected argument \"") + c.named + "\""),
              std::string::npos)
        << result.err;
    EXPECT_EQ(po.List(), std::vector<std::string>{"Mailvane.exp"});
  }
}

// --check reads and reports, and changes nothing: no default Mailvane.ini,
// no log, no run lock, not even for a post office without a configuration.
TEST(MainArgumentsTest, CheckReportsOnStandardOutputAndChangesNothing) {
  PostOffice po;
  Result missing = RunWith(po, "--check", nullptr);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "Mailvane.ini:0: missing\n");
  EXPECT_TRUE(po.List().empty());

  po.Write("Mailvane.ini", "[Config]\r\nGateWayPO = Mailvane\r\n");
  Result found = RunWith(po, "--check", nullptr);
  EXPECT_EQ(found.status, 1);
  EXPECT_EQ(found.out, "Mailvane.ini:2: blanks around \"=\" after GateWayPO; ignored\n");
  EXPECT_EQ(found.err, "");
  EXPECT_EQ(po.List(), std::vector<std::string>{"Mailvane.ini"});

  po.Write("Mailvane.ini", "[Config]\r\nGateWayPO=Mailvane\r\n");
  Result clean = RunWith(po, "--check", nullptr);
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.out, "");
  EXPECT_EQ(po.List(), std::vector<std::string>{"Mailvane.ini"});
}

}  // namespace
}  // namespace mailvane
