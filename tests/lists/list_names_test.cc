// List names: a new list may not take another list's command mail, owner
// mail or refused postings, and a list name is a plain name that no
// import line can be made of, at CREATE and in a hand-edited Mailvane.ini.
#include <gtest/gtest.h>

#include "testing/command_mail_fixture.h"

namespace mailvane {
namespace {

using testing::Answers;
using testing::Concat;
using testing::CountLines;
using testing::Lines;
using testing::Mail;
using testing::Messages;
using testing::PostOffice;
using testing::Strings;

// Answer hides the one inherited from CommandMailTest so that it goes through Run here, which lets
// a test count log lines of a single run.
class ListNamesTest : public testing::CommandMailTest {
 protected:
  void SetUp() override {
    Ini({});
    po.Write("00000001.INI", Lines({"Jo at HQ"}));
    po.Write("00000002.INI", Lines({"Jo at HQ"}));
    po.Write("00000003.INI", Lines({"Jo at HQ"}));
    // With no access records, authority over a list comes from its Owner entry or from SuperUser.
    po.Write("access.ini", "");
  }
  // Chat is closed, News-L moderated, Open open; Owen owns all three.
  void Ini(const Strings& more) {
    // Replaces the whole file, so a list created by an earlier run is gone again and NextListNo is
    // back at 10.
    po.Write(
        "Mailvane.ini",
        Lines(Concat({"[Config]", "LastDigest=12-22-2026", "SuperUser=Boss at HQ", "NextListNo=10",
                      "", "[List Chat]", "File=00000001", "Type=C", "Owner=Owen at HQ", "",
                      "[List News-L]", "File=00000002", "Type=M", "Owner=Owen at HQ", "",
                      "[List Open]", "File=00000003", "Type=O", "Owner=Owen at HQ"},
                     more)));
  }
  // The replies of one run, with the log of that run alone.
  std::vector<Strings> Run(const Strings& exported) {
    po.Write("Mailvane.log", "");
    return Replies(exported);
  }
  Strings Answer(const std::string& from, const Strings& commands) {
    auto replies = Run(Mail(from, commands));
    EXPECT_GE(replies.size(), 1u);
    // The expectation above reports a missing reply but does not stop the test, so an empty answer
    // is returned instead of reading replies[0].
    return replies.empty() ? Strings{} : Answers(replies[0]);
  }
  // Compares the section header letter by letter, so a created list is found only in the spelling
  // that CREATE was given.
  bool IniNames(const std::string& name) {
    return po.Read("Mailvane.ini").find("[List " + name + "]") != std::string::npos;
  }
};

TEST_F(ListNamesTest, NamesThatTakeAnotherListsMailAreRefused) {
  // Names ending in -request or -owner are refused even to a list's owner, and even where no such
  // list exists, as Nothing-OWNER shows. An -approval name is kept for those who manage the list
  // it serves. News-L loses its -L there: its approval list is News-approval.
  const struct {
    std::string from;
    std::string name;
    bool created;
  } cases[] = {
      {"Kim at Branch", "Chat-Request", false},
      {"Kim at Branch", "Chat-Owner", false},
      {"Kim at Branch", "chat-owner", false},
      {"Owen at HQ", "Chat-Request", false},  // never, not even for the owner
      {"Owen at HQ", "Nothing-OWNER", false},
      {"Kim at Branch", "Chat-approval", false},  // Chat's refused postings
      {"Kim at Branch", "NEWS-APPROVAL", false},  // News-L's moderators
      {"Kim at Branch", "Open-approval", false},  // Open may be closed later
      {"Owen at HQ", "Chat-approval", true},
      {"Owen at HQ", "News-approval", true},
      {"Kim at Branch", "Other-approval", true},  // belongs to no list
      {"Kim at Branch", "Requests", true},
  };
  for (const auto& c : cases) {
    // A list created by one case would otherwise still be there in the next.
    Ini({});
    const std::string what = c.from + " " + c.name;
    EXPECT_EQ(Answer(c.from, {"CREATE " + c.name}), Strings{c.created ? "<add004>" : "<add005>"})
        << what;
    EXPECT_EQ(IniNames(c.name), c.created) << what;
    const std::string log = po.Read("Mailvane.log");
    // A refusal leaves one log line with the name and one with the sender; a created list leaves
    // neither.
    EXPECT_EQ(CountLines(log,
                         "Mailvane : list name refused, it takes mail of another "
                         "list - " +
                             c.name),
              c.created ? 0 : 1)
        << what;
    EXPECT_EQ(CountLines(log, "Mailvane : by user " + c.from), c.created ? 0 : 1) << what;
  }
  // The superuser manages every list.
  Ini({});
  // Boss owns none of the three lists, so the right can come only from the SuperUser entry.
  EXPECT_EQ(Answer("Boss at HQ", {"CREATE Chat-approval"}), Strings{"<add004>"});
}

TEST_F(ListNamesTest, ARefusedApprovalListTakesNoRefusedPosting) {
  // Kim's attempt leaves Chat's refused posting with its sender.
  Answer("Kim at Branch", {"CREATE Chat-approval"});
  // Chat is closed and Mal is no member, so the posting is refused. It would go to Chat-approval
  // if Kim had been able to make that list.
  Run({"Message:", "From: Mal at Far", "Date: 12-21-2026 09:00:00", "To: Chat at Mailvane",
       "Subject: hello", "Contents:", "Text item: ", "secret"});
  for (const auto& message : Messages(po.Read("Mailvane.imp"))) {
    for (const std::string& line : message) EXPECT_NE(line, "bcc: Kim at Branch");
  }
}

TEST_F(ListNamesTest, NamesThatReadAsImportLinesAreRefused) {
  // Not only import keywords are refused: chat:news shows that a colon alone is enough, and so is
  // a tab or a carriage return.
  for (const std::string& name :
       Strings{"Include: access.ini", "Message:", "Contents:", "Text item:", "FILE ITEM: x",
               "chat:news", "tab\there", "cr\rhere"}) {
    // The quotes keep a name with blanks together as one name. <add002> answers an unfit name,
    // where <add005> answers one that takes another list's mail.
    EXPECT_EQ(Answer("Kim at Branch", {"CREATE \"" + name + "\""}), Strings{"<add002>"}) << name;
    EXPECT_EQ(po.Read("Mailvane.ini").find(name), std::string::npos) << name;
  }
}

TEST_F(ListNamesTest, AHandEditedNameThatIsNoPlainNameIsKeptButNeverUsed) {
  Ini({"", "[List Include: access.ini]", "File=00000004", "Type=O", "Owner=Owen at HQ",
       "Description=Hand made"});
  po.Write("00000004.INI", Lines({"Mal at Far"}));
  // One run meets the name in listings, in SUBSCRIBE and as the address of a posting. CREATE Fresh
  // is there to force a rewrite of Mailvane.ini.
  auto replies =
      Run(Concat(Mail("Kim at Branch",
                      {"LISTS", "INFO *", "SUBSCRIBE \"Include: access.ini\"", "CREATE Fresh"}),
                 {"Message:", "From: Kim at Branch", "Date: 12-21-2026 09:00:00",
                  "To: Include: access.ini at Mailvane", "Subject: hello",
                  "Contents:", "Text item: ", "text"}));
  ASSERT_GE(replies.size(), 1u);
  // Named nowhere, and no copy reaches its member.
  for (const auto& messages : {replies, Messages(po.Read("Mailvane.imp"))}) {
    for (const auto& message : messages) {
      for (const std::string& line : message) {
        // The description would give the list away in the answers to LISTS or INFO, and Mal's
        // address would show in a copy sent to the members.
        EXPECT_EQ(line.find("Hand made"), std::string::npos) << line;
        EXPECT_EQ(line.find("Mal at Far"), std::string::npos) << line;
      }
    }
  }
  // Kim's SUBSCRIBE must not have added a line to the file either.
  EXPECT_EQ(po.Read("00000004.INI"), Lines({"Mal at Far"}));
  // One warning for the run, although several requests in it come across the list.
  EXPECT_EQ(CountLines(po.Read("Mailvane.log"),
                       "Mailvane : Warning - list not used, its name is no plain name - "
                       "Include: access.ini"),
            1);
  // The rewrite of Mailvane.ini by CREATE keeps the administrator's entry.
  const std::string ini = po.Read("Mailvane.ini");
  EXPECT_NE(ini.find("[List Fresh]"), std::string::npos);
  // The keys come back as Description, Owner, File, Type, not in the order they were written
  // above: the entry is written anew with its values kept, not copied as text.
  EXPECT_NE(ini.find(Lines({"[List Include: access.ini]", "Description=Hand made",
                            "Owner=Owen at HQ", "File=00000004", "Type=O"})),
            std::string::npos);
}

TEST_F(ListNamesTest, ASetAsideListLineSurvivesARewriteOfTheListsSection) {
  const std::string line =
      "\"Include: access.ini\",\"Hand made\",\"Owen at HQ\",\"Poster\",\"00000004\","
      "\"O\",\"U\"";
  // With INIFormat=O the lists stand in one [Lists] section, a quoted line for each, instead of in
  // sections of their own.
  po.Write("Mailvane.ini",
           Lines({"[Config]", "INIFormat=O", "LastDigest=12-22-2026", "SuperUser=Boss at HQ", "",
                  "[Lists]", line,
                  "\"Chat\",\"Talk\",\"Owen at HQ\",\"Poster\",\"00000001\",\"O\",\"U\""}));
  po.Write("00000004.INI", Lines({"Mal at Far"}));
  EXPECT_EQ(Answer("Kim at Branch", {"SUBSCRIBE \"Include: access.ini\"", "CREATE Fresh"}),
            (Strings{"<sub007>", "<add004>"}));  // no such list
  EXPECT_EQ(po.Read("00000004.INI"), Lines({"Mal at Far"}));
  const std::string ini = po.Read("Mailvane.ini");
  // Fresh in the same line form shows that the section was rewritten; without this the next check
  // could be met by an untouched file.
  EXPECT_NE(ini.find("\"Fresh\","), std::string::npos);
  // In this form the line set aside has to come back exactly as it was, line end included.
  EXPECT_NE(ini.find(line + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace mailvane
