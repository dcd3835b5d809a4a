// The scheduler's cycle as one command, with the real programs: what
// people send is delivered, a failing server keeps the export and the
// mailbox for the next cycle, and overlapping cycles deliver each posting
// once.
#include "po/cycle.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "testing/post_office.h"

namespace mailvane::po {
namespace {

using testing::Lines;
using testing::PostOffice;

// A post office with the list Chat (Jo and Al), its inbox and, unless
// told otherwise, the English language file.
void MakePostOffice(PostOffice& po, bool with_language = true) {
  if (with_language) po.InstallEnglish();
  po.Write("Mailvane.ini",
           Lines({"[Config]", "GateWayPO=Mailvane,ListServ", "LogScreen=0", "LastDigest=03-01-2027",
                  "", "[List Chat]", "Description=Chat", "Owner=Jo Smith at HQ", "File=00000001",
                  "Type=O", "Archive=U", "Reply=List"}));
  po.Write("00000001.INI", Lines({"Jo Smith at HQ", "Al Brown at HQ"}));
  po.Write("00000001/.keep", "");
  po.Write("inbox/.keep", "");
}

void Post(PostOffice& po, const std::string& name, const std::string& subject) {
  po.Write("inbox/" + name + ".msg", "From: Kim Lee at Branch\nTo: Chat at Mailvane\nSubject: " +
                                         subject + "\n\nText of " + subject + "\n");
}

// The shell line of a cycle in the post office, its output into files.
std::string CycleCommand(const PostOffice& po, const std::string& options, const std::string& tag) {
  return "cd '" + po.dir() + "' && MAILVANE_NOW='03-01-2027 09:00:00' '" + MAILVANE_PO_BINARY +
         "' cycle " + options + " inbox >" + tag + ".out 2>" + tag + ".err";
}

int Status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

int Cycle(const PostOffice& po, const std::string& options = "") {
  return Status(std::system(CycleCommand(po, options, "cycle").c_str()));
}

// How many copies of each posting (by its text) every mailbox holds.
std::map<std::string, int> Copies(const PostOffice& po) {
  std::map<std::string, int> copies;
  const std::filesystem::path root = po.PathOf("mailboxes");
  if (!std::filesystem::exists(root)) return copies;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".msg") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("Text of ", 0) == 0) {
        const std::string box = entry.path().parent_path().filename().string();
        ++copies[box + ": " + line.substr(8, line.find('\r') - 8)];
      }
    }
  }
  return copies;
}

TEST(CycleTest, ACycleExportsRunsEmptiesTheExportAndDelivers) {
  PostOffice po;
  MakePostOffice(po);
  Post(po, "1", "Lunch");
  // No --server: the mailvane beside mailvane-po.
  ASSERT_EQ(Cycle(po), 0) << po.Read("cycle.err");
  EXPECT_EQ(po.Read("cycle.err"), "");
  EXPECT_EQ(Copies(po), (std::map<std::string, int>{{"Al Brown at HQ: Lunch", 1},
                                                    {"Jo Smith at HQ: Lunch", 1}}))
      << po.Read("cycle.out");
  EXPECT_EQ(po.Read("Mailvane.exp"), "");
  EXPECT_EQ(po.Read("Mailvane.imp"), "");
  EXPECT_TRUE(po.Exists("inbox/exported/1.msg"));
}

TEST(CycleTest, ACycleTakesInTheGatewaysMaildirFirst) {
  PostOffice po;
  MakePostOffice(po);
  po.Write("Mailvane.ini",
           Lines({"[Config]", "GateWayPO=Mailvane,ListServ", "LogScreen=0", "LastDigest=03-01-2027",
                  "SMTPGateWay=Internet", "GateWayDomain=lists.example.org", "", "[List Chat]",
                  "Description=Chat", "Owner=Jo Smith at HQ", "File=00000001", "Type=O",
                  "Archive=U", "Reply=List"}));
  po.Write("Gateway.ini", Lines({"[Gateway]", "Maildir=Maildir"}));
  po.Write("Maildir/new/1.A.host",
           "X-Original-To: chat@lists.example.org\nFrom: bob@example.net\n"
           "Subject: Hello\n\nText of Hello\n");
  po.Write("Maildir/new/2.B.host", "X-Original-To: chat@lists.example.org\n\nno sender\n");
  Post(po, "1", "Lunch");
  // The Maildir's faulty message is reported; everything else goes on.
  EXPECT_EQ(Cycle(po), 1) << po.Read("cycle.err");
  EXPECT_NE(po.Read("cycle.err").find("2.B.host: no From: address; it stays in the Maildir"),
            std::string::npos)
      << po.Read("cycle.err");
  EXPECT_EQ(Copies(po), (std::map<std::string, int>{{"Al Brown at HQ: Lunch", 1},
                                                    {"Jo Smith at HQ: Lunch", 1},
                                                    {"Al Brown at HQ: Hello", 1},
                                                    {"Jo Smith at HQ: Hello", 1}}))
      << po.Read("cycle.out");
  EXPECT_EQ(po.List("Maildir/new"), std::vector<std::string>{"2.B.host"});
}

TEST(CycleTest, AFailingServerKeepsTheExportAndTheNextCycleRunsIt) {
  PostOffice po;
  MakePostOffice(po,
                 /*with_language=*/false);  // the run ends in a fatal report
  Post(po, "1", "Lunch");
  EXPECT_EQ(Cycle(po, "--server '" MAILVANE_BINARY "'"), 1);
  EXPECT_NE(po.Read("cycle.err").find("mailvane: run failed: English.LRI"), std::string::npos);
  EXPECT_NE(po.Read("cycle.err")
                .find(" failed (exit status 1); Mailvane.exp is kept for the next "
                      "cycle and nothing was imported\n"),
            std::string::npos)
      << po.Read("cycle.err");
  const std::string exported = po.Read("Mailvane.exp");
  EXPECT_NE(exported.find("Subject: Lunch\r\n"), std::string::npos);
  EXPECT_FALSE(po.Exists("mailboxes"));

  // Mended, the next cycle runs the kept export; new mail waits a cycle.
  po.InstallEnglish();
  Post(po, "2", "Dinner");
  EXPECT_EQ(Cycle(po), 0) << po.Read("cycle.err");
  EXPECT_NE(po.Read("cycle.out").find("holds an earlier export"), std::string::npos);
  EXPECT_TRUE(po.Exists("inbox/2.msg"));
  EXPECT_EQ(Cycle(po), 0) << po.Read("cycle.err");
  EXPECT_EQ(Copies(po), (std::map<std::string, int>{{"Al Brown at HQ: Dinner", 1},
                                                    {"Al Brown at HQ: Lunch", 1},
                                                    {"Jo Smith at HQ: Dinner", 1},
                                                    {"Jo Smith at HQ: Lunch", 1}}));
}

// A server that takes its time, so that a second cycle starts while the
// first one runs.
std::string SlowServer(PostOffice& po) {
  po.Write("slow-mailvane", std::string("#!/bin/sh\nsleep 1\nexec '") + MAILVANE_BINARY + "'\n");
  std::filesystem::permissions(po.PathOf("slow-mailvane"), std::filesystem::perms::owner_all);
  return "--server '" + po.PathOf("slow-mailvane") + "'";
}

TEST(CycleTest, OverlappingCyclesDeliverEachPostingOnce) {
  PostOffice po;
  MakePostOffice(po);
  const std::string slow = SlowServer(po);
  Post(po, "1", "Lunch");
  FILE* first = ::popen(CycleCommand(po, slow, "first").c_str(), "r");
  ASSERT_NE(first, nullptr);
  // Once the export is written the first cycle holds its lock; its server
  // sleeps before it reads the export.
  for (int i = 0; i < 500 && po.Read("Mailvane.exp").find("Lunch") == std::string::npos; ++i) {
    ::usleep(10 * 1000);
  }
  Post(po, "2", "Dinner");
  // Told not to wait, a second cycle changes nothing.
  EXPECT_EQ(Cycle(po, "--no-wait"), kCycleBusy);
  EXPECT_EQ(po.Read("cycle.err"), "mailvane-po: another cycle is running in .; nothing done\n");
  EXPECT_TRUE(po.Exists("inbox/2.msg"));
  // By default it waits for the first.
  FILE* second = ::popen(CycleCommand(po, slow, "second").c_str(), "r");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Status(::pclose(first)), 0) << po.Read("first.err");
  EXPECT_EQ(Status(::pclose(second)), 0) << po.Read("second.err");
  EXPECT_EQ(Copies(po), (std::map<std::string, int>{{"Al Brown at HQ: Dinner", 1},
                                                    {"Al Brown at HQ: Lunch", 1},
                                                    {"Jo Smith at HQ: Dinner", 1},
                                                    {"Jo Smith at HQ: Lunch", 1}}));
}

TEST(CycleTest, AServerThatCannotBeFoundStopsBeforeTheExport) {
  PostOffice po;
  MakePostOffice(po);
  Post(po, "1", "Lunch");
  EXPECT_EQ(Cycle(po, "--server ./no-such-mailvane"), 1);
  EXPECT_EQ(po.Read("cycle.err"),
            "mailvane-po: ./no-such-mailvane: not an executable program; "
            "nothing done\n");
  EXPECT_TRUE(po.Exists("inbox/1.msg"));
  EXPECT_FALSE(po.Exists("Mailvane.exp"));
  // A bare name is looked up on PATH.
  const std::string shell = FindServer("sh");
  EXPECT_EQ(shell.substr(shell.size() - 3), "/sh");
  EXPECT_EQ(shell[0], '/');
}

}  // namespace
}  // namespace mailvane::po
