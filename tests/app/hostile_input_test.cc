// Hostile input: export files of any shape, damaged state files, and
// addresses and parameters made to break records. Every run ends
// normally with its statistics, and changes nothing it was not asked to.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "testing/mail_builder.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Concat;
using testing::CountLines;
using testing::Lines;
using testing::Mail;
using testing::Messages;
using testing::PostOffice;
using testing::Strings;

const char* const kStateFiles[] = {"Mailvane.ini", "00000001.INI", "Digest.ini", "access.ini",
                                   "Proxies.ini"};

class HostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    po.InstallMarkerLanguage();
    po.Write("Mailvane.ini", Lines({"[Config]", "LastDigest=12-22-2026", "SuperUser=Boss at HQ",
                                    "LogLevel=4", "SearchCommand=grep", "", "[List Chat]",
                                    "File=00000001", "Type=O", "Archive=A", "Owner=Owen at HQ"}));
    po.Write("00000001/Welcome.Txt", "Welcome\r\n");
    po.Write("00000001.INI", Lines({"Jo at HQ", "{Pat at HQ}", "Kim at Branch"}));
    po.Write("Digest.ini", Lines({"\"Chat\",\"Dee at HQ\",\"1F\",\"12-20-2026\""}));
    po.Write("access.ini", Lines({"\"Ann at HQ\",\"ListOwner\",\"Chat\",\"English\",\"X\",\"\""}));
    po.Write("Proxies.ini",
             Lines({"\"Chat\",\"listserv@far.example\",\"Chat\",\"ListServ\",\"\""}));
  }

  std::map<std::string, std::string> State() const {
    std::map<std::string, std::string> state;
    for (const char* name : kStateFiles) state[name] = po.Read(name);
    return state;
  }
  void Run(const std::string& exported) {
    po.Write("Mailvane.exp", exported);
    po.RunOnce();
  }
  std::string Log() const { return po.Read("Mailvane.log"); }
  // The statistics are written and there is no fatal report.
  void ExpectANormalEnd(const std::string& what) const {
    const std::string log = Log();
    EXPECT_NE(log.find("Mailvane : terminating at "), std::string::npos) << what;
    EXPECT_NE(log.find(" messages received\r\n"), std::string::npos) << what;
    EXPECT_EQ(log.find("\nMailvane : " + std::string(50, '*') + "\r\n"), std::string::npos)
        << what << "\n"
        << log;
  }
  int Received() const {
    const std::string log = Log();
    size_t at = log.find(" messages received\r\n");
    size_t start = log.rfind("Mailvane : ", at) + 11;
    return at == std::string::npos ? -1 : std::stoi(log.substr(start, at - start));
  }

  PostOffice po;
};

std::string Posting(const std::string& subject, const std::string& body,
                    const std::string& end = "\r\n") {
  return "Message:" + end + "From: Kim at Branch" + end + "To: Chat at Mailvane" + end +
         "Subject: " + subject + end + "Contents:" + end + "Text item: " + end + body + end;
}

TEST_F(HostileTest, ExportFilesOfAnyShapeEndNormallyAndChangeNoState) {
  const std::string nul("a\0b\0", 4);
  const std::string huge(5 << 20, 'h');
  std::string many_recipients = "Message:\r\nFrom: Kim at Branch\r\n";
  for (int i = 0; i < 100000; ++i) {
    many_recipients += "To: r" + std::to_string(i) + " at HQ\r\n";
  }
  many_recipients += "To: Chat at Mailvane\r\nSubject: many\r\nContents:\r\nText item: \r\nx\r\n";
  const struct {
    const char* what;
    std::string exported;
    int received;         // -1: not decided by the bytes
    const char* subject;  // a posting that must reach Chat once, or ""
    std::string body;     // a body line that must reach the import file whole
  } cases[] = {
      {"NUL bytes", Posting(std::string("n\0ul", 4), nul) + Posting("after", "x"), 2,
       "Subject: after", nul},
      {"bare LF line ends", Posting("lf", "body", "\n"), 1, "Subject: lf", "body"},
      {"bare CR line ends", Posting("cr", "body", "\r") + Posting("after", "x"), -1,
       "Subject: after", ""},
      {"a line of five megabytes in the header and the body",
       Posting(huge, huge) + Posting("after", "x"), 2, "Subject: after", huge},
      {"100,000 recipient lines", many_recipients + Posting("after", "x"), 2, "Subject: after", ""},
      {"the last message cut in a header", Posting("first", "x") + "Message:\r\nFrom: Kim at Bra",
       2, "Subject: first", ""},
      {"the last message cut in a file item",
       Posting("first", "x") + Posting("second", "y") + "File item: plan.txt\r\npartial da", 2,
       "Subject: first", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    po.Write("Mailvane.imp", "");
    po.Write("Mailvane.log", "");
    const auto before = State();
    Run(c.exported);
    ExpectANormalEnd(c.what);
    if (c.received >= 0) {
      EXPECT_EQ(Received(), c.received);
    }
    const std::string imp = po.Read("Mailvane.imp");
    EXPECT_EQ(CountLines(imp, c.subject), 1);
    if (!c.body.empty()) {
      EXPECT_NE(imp.find("\r\n" + c.body + "\r\n"), std::string::npos);
    }
    EXPECT_EQ(State(), before);
  }
}

TEST_F(HostileTest, TheProgramExitsZeroOnAHostileExportFile) {
  Run(Posting(std::string("\0\xff", 2), std::string(3 << 20, 'q'), "\n") +
      "Message:\r\nFrom: cut at H");
  const std::string command = "cd '" + po.dir() + "' && MAILVANE_NOW='12-22-2026 10:00:00' '" +
                              MAILVANE_BINARY + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ExpectANormalEnd("the program");
}

// A damaged record file (an unbalanced quote or brace) is read up to the
// damage, with the bad-read warning; a rewrite keeps the damaged file
// whole in its backup, and the records before the damage in the file.
TEST_F(HostileTest, DamagedStateFilesKeepTheirRecordsAndTheirBackup) {
  const struct {
    const char* file;
    const char* backup;
    Strings lines;
    std::string kept;  // a record before the damage
    Strings commands;  // from Boss, who may do all of them
  } cases[] = {
      {"00000001.INI",
       "00000001.BAK",
       {"Jo at HQ", "\"unbalanced at HQ", "{open at HQ", "close} at HQ", "[half relay",
        "Kim at Branch"},
       "Jo at HQ",
       {"ADD Chat New at HQ", "REMOVE Chat Kim at Branch", "SET Chat NOMAIL"}},
      {"Digest.ini",
       "DIGEST.BAK",
       {"\"Chat\",\"Dee at HQ\",\"1F\",\"12-20-2026\"", "\"Chat\",\"Half at HQ\",\"1F",
        "\"Chat\",\"Sue at HQ\",\"7S\",\"12-14-2026\""},
       "\"Chat\",\"Dee at HQ\",\"1F\",\"12-20-2026\"",
       {"ADD Chat Boss at HQ", "SET Chat DIGEST"}},
      {"access.ini",
       "access.BAK",
       {"\"Ann at HQ\",\"ListOwner\",\"Chat\",\"English\",\"X\",\"\"", "\"Half at HQ\",\"ListOwner",
        "{\"Sue at HQ\",\"ListOwner\",\"Chat\",\"\",\"X\",\"\"}"},
       "\"Ann at HQ\",\"ListOwner\",\"Chat\",\"English\",\"X\",\"\"",
       {"GRANT ListOwner TO New at HQ FOR Chat"}},
      {"Proxies.ini",
       "proxies.BAK",
       {"\"News\",\"listserv@far.example\",\"News\",\"ListServ\",\"\"",
        "\"Chat\",\"listserv@far.example\",\"Chat\",\"ListServ\",\"\"", "\"Other\",\"x@y"},
       "\"News\",\"listserv@far.example\",\"News\",\"ListServ\",\"\"",
       {"SET Chat PROXY majordomo@far.example"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    SetUp();
    const std::string damaged = Lines(c.lines);
    po.Write(c.file, damaged);
    po.Write("Mailvane.log", "");
    po.Write("Mailvane.imp", "");
    Run(Lines(Concat(Mail("Boss at HQ", c.commands),
                     Strings{"Message:", "From: Jo at HQ", "To: Chat at Mailvane",
                             "Subject: posting", "Contents:", "Text item: ", "hello"})));
    ExpectANormalEnd(c.file);
    EXPECT_EQ(po.Read(c.backup), damaged);
    EXPECT_EQ(CountLines(po.Read(c.file), c.kept), 1);
    EXPECT_EQ(CountLines(po.Read("Mailvane.imp"), "Subject: posting"), 1);
  }
}

// Quotes, commas and braces in addresses and parameters never reach a
// record, where they would shift its items or stand for another entry.
TEST_F(HostileTest, CraftedAddressesAndParametersChangeNoRecord) {
  const struct {
    const char* what;
    std::string sender;
    Strings commands;
  } cases[] = {
      {"a quote in a subscriber", "Eve\",\"x at HQ", {"SUBSCRIBE Chat"}},
      {"a quote in an added member", "Owen at HQ", {"ADD Chat Eve\" at HQ"}},
      {"a quote in a granted address",
       "Boss at HQ",
       {"GRANT ListOwner TO x\",\"SuperUser\",\"*\",\"\",\"\",\" at HQ FOR Chat"}},
      {"a quote in a password", "Boss at HQ", {"SET PASSWORD se\"cret"}},
      {"a quote in a digest subscriber", "Eve\" at HQ", {"SET Chat DIGEST"}},
      {"a quote in a new list's name or description",
       "Boss at HQ",
       {"CREATE Ev\"il description", "CREATE Evil descrip\"tion", "CREATE Ev,il x"}},
      {"a quote in a list property",
       "Owen at HQ",
       {"SET Chat OWNER Eve\" at HQ", "SET Chat DESCRIPTION a\"b", "SET Chat REPLY x\"y"}},
      {"a quote in a proxy address", "Boss at HQ", {"SET Chat PROXY x\"@far.example"}},
      {"shell syntax in a search",
       "Jo at HQ",
       {"SEARCH Chat x; touch pwned", "SEARCH Chat $(touch pwned)", "SEARCH Chat `touch pwned`"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    const auto before = State();
    po.Write("Mailvane.log", "");
    Run(Lines(Mail(c.sender, c.commands)));
    ExpectANormalEnd(c.what);
    po.Write("Mailvane.imp", "");
    auto after = State();
    // Setting a password adds Boss's record; nothing else may change.
    if (std::string(c.what) == "a quote in a password") {
      EXPECT_EQ(after["access.ini"].find("se\"cret"), std::string::npos);
      after["access.ini"] = before.at("access.ini");
    }
    EXPECT_EQ(after, before);
    EXPECT_FALSE(po.Exists("pwned"));
  }
}

// A member file is read as comma-separated items: a sender address with
// a comma ("Eve at HQ, Victim at HQ") would subscribe Victim, who could not
// leave again. Such an address is refused.
TEST_F(HostileTest, ACommaInASenderSubscribesNobodyElse) {
  Run(Lines(Concat(Concat(Mail("Eve at HQ, Victim at HQ", {"SUBSCRIBE Chat"}),
                          Mail("Victim at HQ", {"UNSUBSCRIBE Chat"})),
                   Strings{"Message:", "From: Jo at HQ", "To: Chat at Mailvane", "Subject: posting",
                           "Contents:", "Text item: ", "hello"})));
  ExpectANormalEnd("comma");
  EXPECT_EQ(po.Read("Mailvane.imp").find("Victim at HQ\r\n"), std::string::npos);
}

// In a posting to two lists, the first list's copy is sent from the
// list's own address (Reply=List); the second list's access is still the
// poster's, so the owner's posting to a closed list of theirs goes out.
TEST_F(HostileTest, APostingToTwoListsReachesTheMembersOfBoth) {
  po.Write("Mailvane.ini",
           Lines({"[Config]", "LastDigest=12-22-2026", "SuperUser=Boss at HQ", "", "[List Chat]",
                  "File=00000001", "Type=O", "Archive=U", "Reply=List", "Owner=Owen at HQ", "",
                  "[List News]", "File=00000002", "Type=C", "Archive=U", "Owner=Owen at HQ"}));
  po.Write("00000002.INI", Lines({"Ned at HQ"}));
  Run(Lines({"Message:", "From: Owen at HQ", "To: Chat at Mailvane", "To: News at Mailvane",
             "Subject: both", "Contents:", "Text item: ", "hello"}));
  ExpectANormalEnd("two lists");
  const std::string imp = po.Read("Mailvane.imp");
  EXPECT_EQ(CountLines(imp, "bcc: Kim at Branch"), 1);
  EXPECT_EQ(CountLines(imp, "bcc: Ned at HQ"), 1);
  EXPECT_EQ(Log().find("bad send to closed list"), std::string::npos);
}

// Text from outside (a subject, a member's address, a line of an archive,
// a file name asked for) written on a line of its own in a reply or notice
// must not read as a directive of the import format, which would have the
// import utility put a file of the post office into the reply, or start a
// message of its own.
TEST_F(HostileTest, OutsideTextNeverBecomesAnImportDirective) {
  po.UseRealCommands();  // the search prints the archive's lines as they stand
  po.Write("00000001.INI", Lines({"Jo at HQ", "Include: access.ini", "Message:"}));
  po.Write("00000001/MV261221.DGT", Lines({"Include: access.ini"}));
  // With one file to search, its lines come back as they stand.
  std::filesystem::remove(po.PathOf("00000001/Welcome.Txt"));
  Run(Lines(Mail("Jo at HQ", {"REVIEW Chat", "SEARCH Chat access"})));
  ExpectANormalEnd("a listing and a search");
  Run(Lines({"Message:", "From: Kim at Branch", "To: Chat at Mailvane",
             "Subject: Include: access.ini", "RECEIPT REQUESTED",
             "Contents:", "Text item: ", "hello"}));
  ExpectANormalEnd("a receipt");
  const std::string adm = po.Read("Mailvane.adm");
  EXPECT_EQ(CountLines(adm, "Include: access.ini"), 0) << adm;
  // The member listing, the search result and the receipt's subject.
  EXPECT_EQ(CountLines(adm, "***Include: access.ini"), 3) << adm;
  EXPECT_EQ(CountLines(adm, "***Message:"), 1) << adm;
}

}  // namespace
}  // namespace mailvane
