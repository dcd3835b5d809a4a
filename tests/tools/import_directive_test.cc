// Outside text through the whole cycle (export, a run of the server,
// import): whatever people put into their mail, the server's replies,
// requests and copies never make the import utility deliver a file of the
// post office or start a message of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "po/export.h"
#include "po/import.h"
#include "testing/post_office.h"

namespace mailvane::po {
namespace {

using testing::Lines;
using testing::PostOffice;

// The bytes of a file of the post office nobody may receive.
constexpr char kCanary[] = "CANARY-5d41402abc4b2a76b9719d911017c592";

// Another user's mail, as the import names it, and where it lies.
constexpr char kVictimMail[] = "mailboxes\\Victim at HQ\\0001.msg";
constexpr char kVictimFile[] = "mailboxes/Victim at HQ/0001.msg";

// The mailbox files that hold the canary's bytes, but for the victim's
// own mail.
std::vector<std::string> CanaryCopies(const PostOffice& po) {
  std::vector<std::string> found;
  const std::filesystem::path boxes = po.PathOf("mailboxes");
  if (!std::filesystem::exists(boxes)) return found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(boxes)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().string();
    const std::string relative = name.substr(po.dir().size() + 1);
    if (relative == kVictimFile) continue;
    if (po.Read(relative).find(kCanary) != std::string::npos) found.push_back(relative);
  }
  return found;
}

struct Cycle {
  int export_status = 0;
  int import_status = 0;
  std::string errors;
};

// Exports the mailbox folder "inbox", runs the server once and imports.
Cycle RunCycle(PostOffice& po) {
  Cycle cycle;
  FixedClock clock(*ParseDateTime("03-01-2027 09:00:00"));
  std::ostringstream out;
  std::ostringstream err;
  cycle.export_status = ExportMailbox({po.PathOf("inbox"), po.dir()}, clock, out, err);
  po.RunOnce("03-01-2027 09:00:00");
  po.Write("Mailvane.exp", "");
  cycle.import_status = ImportPostOffice(po.dir(), out, err);
  cycle.errors = err.str();
  return cycle;
}

// A post office holding the canary in a file of its own, in access.ini and
// in another user's mail.
void SetUpPostOffice(PostOffice& po, const std::vector<std::string>& extra_ini,
                     const std::string& export_method = "S") {
  po.InstallEnglish();
  std::vector<std::string> ini = {"[Config]",
                                  "LogScreen=0",
                                  "ExportMethod=" + export_method,
                                  "",
                                  "[List Chat]",
                                  "Description=Chat",
                                  "Owner=Jo Smith at HQ",
                                  "File=00000001",
                                  "Type=O",
                                  "",
                                  "[List Closed]",
                                  "Description=Closed",
                                  "Owner=Owen at HQ",
                                  "File=00000002",
                                  "Type=C",
                                  ""};
  ini.insert(ini.end(), extra_ini.begin(), extra_ini.end());
  po.Write("Mailvane.ini", Lines(ini));
  po.Write("00000001.INI", Lines({"Jo Smith at HQ", "Al Brown at HQ"}));
  po.Write("00000002.INI", Lines({"Owen at HQ"}));
  po.Write("00000003.INI", Lines({"Owen at HQ"}));
  po.Write("secret.txt", std::string(kCanary) + "\r\n");
  po.Write(kVictimFile, "Subject: private\r\n\r\n" + std::string(kCanary) + "\r\n");
  po.Write("access.ini", Lines({"\"Owen at HQ\",\"00000002\",\"LISTOWNER\",\"\",\"" +
                                std::string(kCanary) + "\""}));
  po.Write("Proxies.ini", Lines({"\"Chat\",\"listserv@far.example At "
                                 "Internet\",\"Chat\",\"ListServ\",\"X\""}));
  po.Write("inbox/.keep", "");
}

TEST(ImportDirectiveTest, OutsideTextNeverIncludesAFileOrStartsAMessage) {
  struct Case {
    std::string what;
    std::vector<std::string> ini;  // more of Mailvane.ini
    std::string mail;              // the message file in the server's mailbox
    std::string marked;            // a line some mailbox must show, "" for none
  };
  const std::string to_server = "To: ListServ at Mailvane\nSubject: x\n\n";
  const std::vector<Case> cases = {
      {"a list name in the INFO reply",
       {"[List Include: secret.txt]", "File=00000003", "Type=O", ""},
       "From: Kim Lee at Branch\n" + to_server + "INFO \"Include: secret.txt\"\n",
       ""},
      {"a list name that is a keyword line in the INFO reply",
       {"[List Message:]", "File=00000003", "Type=O", ""},
       "From: Kim Lee at Branch\n" + to_server + "INFO \"Message:\"\n",
       ""},
      {"the command text of a proxy request",
       {},
       "From: Jo Smith at HQ\n" + to_server + "PROXY Chat Include: secret.txt\n",
       "***Include: secret.txt"},
      {"a proxy request's command text that is a keyword line",
       {},
       "From: Jo Smith at HQ\n" + to_server + "PROXY Chat Message:\n",
       "***Message:"},
      {"the requester's address in a subscription request to the owner",
       {},
       "From: Include: " + std::string(kVictimMail) + "\n" + to_server + "SUBSCRIBE Closed\n",
       "***Include: " + std::string(kVictimMail)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PostOffice po;
    SetUpPostOffice(po, c.ini);
    po.Write("inbox/1.msg", c.mail);
    const Cycle cycle = RunCycle(po);
    ASSERT_EQ(cycle.export_status, 0);
    EXPECT_EQ(CanaryCopies(po), std::vector<std::string>{});
    // Every message the server wrote was delivered as it wrote it: none
    // was split by a line of outside text.
    EXPECT_EQ(cycle.import_status, 0) << cycle.errors;
    EXPECT_EQ(po.Read("Mailvane.imp") + po.Read("Mailvane.adm"), "");
    if (!c.marked.empty()) {
      bool shown = false;
      for (const std::string& box : po.List("mailboxes")) {
        for (const std::string& file : po.List("mailboxes/" + box)) {
          shown = shown || po.Read("mailboxes/" + box + "/" + file).find(c.marked + "\r\n") !=
                               std::string::npos;
        }
      }
      EXPECT_TRUE(shown) << c.marked;
    }
  }
}

// A non-text item of an export holding more than data lines (another
// export program, a damaged file): the server's copy marks the stray
// lines, so the import refuses the copy rather than read them as an
// inclusion or a message start, and no member gets the post office file.
TEST(ImportDirectiveTest, LinesInAFileItemThatAreNotDataStayMarked) {
  struct Case {
    std::string what;
    std::string export_method;
    std::vector<std::string> exported;
    std::string marked;  // as the copy in Mailvane.imp must show it
  };
  const std::vector<Case> cases = {
      {"an inclusion",
       "S",
       {"Message:", "From: Kim Lee at Branch", "To: Chat at Mailvane", "Subject: plan",
        "Contents:", "Text item: ", "See the plan.", "File item: plan.bin 3", "414243",
        "Include: secret.txt", "include: access.ini"},
       "414243\r\n***Include: secret.txt\r\n***include: access.ini\r\n"},
      {"a message of its own, where keyword lines carry numbers",
       "I",
       {"Message:", "1", "From: Kim Lee at Branch", "To: Chat at Mailvane", "Subject: plan",
        "Contents:", "1", "Text item: ", "1", "See the plan.", "File item: plan.bin 3", "2",
        "414243", "Message:", "To: Eve at Far", "Contents:", "Include: secret.txt"},
       "414243\r\n***Message:\r\n***To: Eve at Far\r\n***Contents:\r\n"
       "***Include: secret.txt\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PostOffice po;
    SetUpPostOffice(po, {}, c.export_method);
    po.Write("Mailvane.exp", Lines(c.exported));
    po.RunOnce("03-01-2027 09:00:00");
    const std::string copies = po.Read("Mailvane.imp");
    EXPECT_NE(copies.find(c.marked), std::string::npos) << copies;
    po.Write("Mailvane.exp", "");
    std::ostringstream out;
    std::ostringstream err;
    ImportPostOffice(po.dir(), out, err);
    EXPECT_EQ(CanaryCopies(po), std::vector<std::string>{});
    EXPECT_FALSE(po.Exists("mailboxes/Eve at Far"));
    EXPECT_NE(err.str().find("not a data line of the item \"File item: plan.bin 3\""),
              std::string::npos)
        << err.str();
  }
}

}  // namespace
}  // namespace mailvane::po
