/*
 * Runs PoMain in-process with its output caught in string streams, first through a table of
 * command lines that print help or the version or are refused, then through a real export and
 * import on the same post office. The order matters: the table must leave the directory untouched,
 * which is checked before the export changes it.
 */
#include "po/cli.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/post_office.h"

namespace mailvane::po {
namespace {

using testing::PostOffice;

TEST(PoCommandLineTest, SubCommandsAndUsageErrors) {
  PostOffice po;
  po.Write("inbox/a.msg", "From: A\nTo: B\n");
  const std::string inbox = po.PathOf("inbox");
  const struct {
    std::vector<std::string> args;
    // Handed to PoMain as the value of MAILVANE_NOW; nullptr gives it none.
    const char* now;
    int status;
    const char* out_begins;  // "" when nothing is printed
    const char* err_begins;
  } cases[] = {
      {{"--help"}, nullptr, 0, "Usage: mailvane-po export MAILBOX_DIR", ""},
      {{"--version"}, nullptr, 0, "mailvane-po (Mailvane v3.1.4)\n", ""},
      {{}, nullptr, 2, "", "mailvane-po: a sub-command is missing\n"},
      {{"deliver", "x"}, nullptr, 2, "", "mailvane-po: unknown sub-command 'deliver'\n"},
      {{"--help", "export"}, nullptr, 2, "", "mailvane-po: unknown sub-command '--help'\n"},
      {{"export"}, nullptr, 2, "", "mailvane-po: export takes MAILBOX_DIR"},
      {{"export", inbox, po.dir(), "x"}, nullptr, 2, "", "mailvane-po: export takes"},
      {{"import"}, nullptr, 2, "", "mailvane-po: import takes POSTOFFICE_DIR\n"},
      {{"import", po.dir(), po.dir()}, nullptr, 2, "", "mailvane-po: import takes"},
      {{"cycle"},
       nullptr,
       2,
       "",
       "mailvane-po: cycle takes MAILBOX_DIR and an optional POSTOFFICE_DIR\n"},
      {{"cycle", inbox, po.dir(), "x"}, nullptr, 2, "", "mailvane-po: cycle takes"},
      {{"cycle", inbox, "--server"},
       nullptr,
       2,
       "",
       "mailvane-po: --server takes the path of the server\n"},
      {{"cycle", "--wait", inbox}, nullptr, 2, "", "mailvane-po: cycle has no option '--wait'\n"},
      {{"cycle", inbox, po.dir()},
       "03-01-2027",
       2,
       "",
       "mailvane-po: MAILVANE_NOW must be a date and time"},
      // A clock that is no date and time stops the export before it starts.
      {{"export", inbox, po.dir()},
       "03-01-2027",
       2,
       "",
       "mailvane-po: MAILVANE_NOW must be a date and time"},
  };
  for (const auto& c : cases) {
    // The first argument labels a failing case; the case without arguments has no args[0] to read.
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(PoMain(c.args, c.now, out, err), c.status);
    EXPECT_EQ(out.str().rfind(c.out_begins, 0), 0u) << out.str();
    // An empty expected start matches every output, so whether anything was printed is compared
    // separately.
    EXPECT_EQ(out.str().empty(), std::string(c.out_begins).empty());
    EXPECT_EQ(err.str().rfind(c.err_begins, 0), 0u) << err.str();
    EXPECT_EQ(err.str().empty(), std::string(c.err_begins).empty());
  }
  // Several refused cases name a real mailbox and post office, so this shows that they neither
  // wrote an export nor moved a.msg.
  EXPECT_EQ(po.List(), std::vector<std::string>{"inbox"});
  EXPECT_EQ(po.List("inbox"), std::vector<std::string>{"a.msg"});

  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(PoMain({"export", inbox, po.dir()}, "03-01-2027 09:00:00", out, err), 0);
  EXPECT_EQ(out.str(), "mailvane-po: 1 message exported to " + po.dir() + "/Mailvane.exp\n");
  // The message in a.msg has no date of its own, so the exported one comes from the clock passed
  // in.
  EXPECT_NE(po.Read("Mailvane.exp").find("Date: 03-01-2027 09:00:00\r\n"), std::string::npos);
  EXPECT_EQ(PoMain({"import", po.dir()}, nullptr, out, err), 0);
  // Both calls above share err, so this covers the export as well as the import.
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace mailvane::po
