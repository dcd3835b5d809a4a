// Who a command mail's sender is: a forged From line cannot bootstrap a
// password into the server's shell, an address that stands for others is
// no sender, and blanks around an address do not make it another one.
#include <gtest/gtest.h>

#include "lists/authority.h"
#include "testing/command_mail_fixture.h"
#include "testing/mail_builder.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Answers;
using testing::Concat;
using testing::Lines;
using testing::Mail;
using testing::Messages;
using testing::PostOffice;
using testing::Strings;

class SenderIdentityTest : public testing::CommandMailTest {
 protected:
  void SetUp() override {
    po.InstallMarkerLanguage("German");
    po.Write("Mailvane.ini",
             Lines({"[Config]", "LastDigest=12-22-2026", "SuperUser=Boss at HQ", "", "[List Chat]",
                    "File=00000001", "Type=O", "Owner=Owen at HQ", "Description=Talk"}));
    po.Write("00000001.INI", Lines({"Jo at HQ"}));
    po.Write("00000001/keep", "");
    hash_ = ScramblePassword("s3cret");
    stored_ = Lines({"\"Boss at HQ\",\"\",\"*\",\"\",\"" + hash_ + "\",\"Y\""});
    po.Write("access.ini", stored_);
  }
  std::string hash_;
  std::string stored_;
};

TEST_F(SenderIdentityTest, AForgedSuperuserCannotBootstrapAPasswordIntoTheShell) {
  // No password stored for the superuser: a forged From line of its
  // address stores none, and gives none in the same mail.
  po.Write("access.ini", "");
  EXPECT_EQ(Answer("Boss at HQ",
                   {"SETPASSWORD n3wpass", "PASSWORD n3wpass", "PASSWORD", "SETPASSWORD n3wpass",
                    "PASSWORD n3wpass", "CONFIG COMMAND touch ran", "CONFIG ATTACH access.ini"}),
            (Strings{"<stacc1>", "<comm11>", "<comm11>", "<comm10>", "<stacc1>", "<comm11>",
                     "<comm11>", "<chksu1>", "<chksu1>"}));
  EXPECT_FALSE(po.Exists("ran"));
  EXPECT_EQ(po.Read("access.ini"), "");
  // Nor can an administrator without a password set the superuser's.
  po.Write("access.ini", Lines({"\"Pat at HQ\",\"POSTMASTER\",\"*\",\"\",\"\",\"Y\""}));
  EXPECT_EQ(Answer("Pat at HQ", {"SETPASSWORD n3wpass FOR Boss at HQ"}),
            (Strings{"<stacc1>", "<comm11>"}));
  EXPECT_EQ(po.Read("access.ini").find("Boss"), std::string::npos);
  // Nor hand an administrator's level to an address whose password the
  // forger knows; a list owner's level gives no way to the shell.
  po.Write("access.ini", Lines({"\"Mal at Far\",\"\",\"*\",\"\",\"" + hash_ + "\",\"Y\""}));
  EXPECT_EQ(Answer("Boss at HQ", {"GRANT SUPERUSER TO Mal at Far", "GRANT postmaster TO Mal at Far",
                                  "GRANT LISTOWNER TO Mal at Far FOR chat"}),
            (Strings{"<stacc1>", "<stacc3>", "<stacc1>", "<stacc3>", "<stacc2> LISTOWNER"}));
  EXPECT_EQ(Answer("Mal at Far", {"PASSWORD s3cret", "SETPASSWORD n3wpass FOR Boss at HQ"}),
            (Strings{"<comm10>", "<stacc1>", "<comm11>"}));
  EXPECT_EQ(po.Read("access.ini").find("Boss"), std::string::npos);
  EXPECT_EQ(po.Read("access.ini").find("SUPERUSER"), std::string::npos);
}

TEST_F(SenderIdentityTest, APasswordStoredDuringTheRunOpensNoShellUntilTheNextRun) {
  // Changed in one mail: the new password gives no password state in that
  // mail, and opens neither shell nor files in a later mail of the run.
  auto replies = AnswersOfEachReply(
      Concat(Mail("Boss at HQ", {"PASSWORD s3cret", "SETPASSWORD n3wpass", "PASSWORD n3wpass"}),
             Mail("Boss at HQ", {"PASSWORD n3wpass", "CONFIG COMMAND touch ran",
                                 "CONFIG ATTACH access.ini", "CONFIG ANNOUNCE chat"})));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], (Strings{"<comm10>", "<comm10>", "<comm11>"}));
  EXPECT_EQ(replies[1], (Strings{"<comm10>", "<chksu1>", "<chksu1>", "<confn3>chat"}));
  EXPECT_TRUE(po.commands().calls().empty());
  // In the next run it is a password stored before the run.
  EXPECT_EQ(Answer("Boss at HQ", {"PASSWORD n3wpass", "CONFIG COMMAND touch ran"}),
            (Strings{"<comm10>", "<confc1>", "<confc2>"}));
  ASSERT_EQ(po.commands().calls().size(), 1u);
  EXPECT_EQ(po.commands().calls()[0].argv, testing::ShellArgv("touch ran", {}));
}

TEST_F(SenderIdentityTest, AnAdministratorsPasswordNeedsAStoredPasswordGiven) {
  const std::string postmaster = Lines({"\"P*\",\"POSTMASTER\",\"*\",\"\",\"\",\"Y\""});
  const struct {
    const char* what;
    std::string from;
    Strings commands;
    Strings answers;
    const char* target;  // whose password record is looked for
    bool stored;
  } cases[] = {
      {"a postmaster without password",
       "Pat at HQ",
       {"PASSWORD", "SETPASSWORD n3wpass"},
       {"<comm10>", "<stacc1>", "<comm11>"},
       "Pat at HQ",
       false},
      {"the same with SET PASSWORD",
       "Pat at HQ",
       {"PASSWORD", "SET PASSWORD n3wpass"},
       {"<comm10>", "<stacc1>", "<comm11>"},
       "Pat at HQ",
       false},
      {"for another administrator",
       "Pat at HQ",
       {"SETPASSWORD n3wpass FOR Pia at HQ"},
       {"<stacc1>", "<comm11>"},
       "Pia at HQ",
       false},
      {"the superuser with its password",
       "Boss at HQ",
       {"PASSWORD s3cret", "SETPASSWORD n3wpass FOR Pat at HQ"},
       {"<comm10>", "<comm10>"},
       "Pat at HQ",
       true},
      {"the superuser without giving it",
       "Boss at HQ",
       {"SETPASSWORD n3wpass FOR Pat at HQ"},
       {"<stacc1>", "<comm11>"},
       "Pat at HQ",
       false},
      // A list owner's own password is no way to the shell: set as before.
      {"a list owner without password",
       "Owen at HQ",
       {"PASSWORD", "SETPASSWORD n3wpass"},
       {"<comm10>", "<comm10>"},
       "Owen at HQ",
       true},
      {"a postmaster for a list owner",
       "Pat at HQ",
       {"SETPASSWORD n3wpass FOR Owen at HQ"},
       {"<comm10>"},
       "Owen at HQ",
       true},
  };
  for (const auto& c : cases) {
    po.Write("access.ini", stored_ + postmaster);
    EXPECT_EQ(Answer(c.from, c.commands), c.answers) << c.what;
    const std::string record = "\"" + std::string(c.target) + "\",\"\",\"*\",\"\",\"$";
    EXPECT_EQ(po.Read("access.ini").find(record) != std::string::npos, c.stored) << c.what;
  }
  // An address that manages nothing keeps setting its own password.
  EXPECT_EQ(Answer("Kim at Branch", {"PASSWORD", "SETPASSWORD n3wpass"}),
            (Strings{"<comm10>", "<comm10>"}));
}

TEST_F(SenderIdentityTest, AnAddressThatStandsForOthersWritesNoRecordAboutItself) {
  // A record for "* at HQ" would give every address of HQ its password
  // and language.
  po.Write("access.ini", "");
  // A bare "*" names no post office: without loop detection it is
  // answered like any sender.
  po.Write("Mailvane.ini", Lines({"[Config]", "LastDigest=12-22-2026", "SuperUser=Boss at HQ", "",
                                  "[Options]", "BreakLoop=0"}));
  for (const std::string sender : {"*", "* at HQ", "J* at HQ"}) {
    EXPECT_EQ(
        Answer(sender, {"PASSWORD", "Text item: 2", "SETPASSWORD n3wpass", "SET PASSWORD n3wpass",
                        "GRANT SUPERUSER TO " + sender, "SET LANGUAGE German"}),
        (Strings{"<comm11>", "<stacc1>", "<comm11>", "<stacc1>", "<comm11>", "<stacc1>", "<stacc3>",
                 "<stlng1>", "<stlng3>"}))
        << sender;
    EXPECT_EQ(po.Read("access.ini"), "") << sender;
  }
  // Nor may an administrator give such an address a password: the
  // superuser's own address would match it.
  const std::string postmaster = Lines({"\"Pat at HQ\",\"POSTMASTER\",\"*\",\"\",\"\",\"Y\""});
  po.Write("access.ini", postmaster);
  EXPECT_EQ(Answer("Pat at HQ", {"SETPASSWORD n3wpass FOR * at HQ", "SETPASSWORD n3wpass FOR B*"}),
            (Strings{"<stacc1>", "<comm11>", "<stacc1>", "<comm11>"}));
  EXPECT_EQ(po.Read("access.ini"), postmaster);
  // Everybody else still needs no password.
  EXPECT_EQ(Answer("Jo at HQ", {"PASSWORD"}), Strings{"<comm10>"});
}

TEST_F(SenderIdentityTest, BlanksAroundAnAddressMakeNoOtherAddress) {
  // A sender with blanks or tabs around its address joins and leaves as
  // the address itself.
  for (const std::string padding : {"\t", " ", " \t "}) {
    po.Write("00000001.INI", Lines({"Jo at HQ"}));
    EXPECT_EQ(Answer("Tab at HQ" + padding, {"SUBSCRIBE chat"}), Strings{"<sub004>"})
        << "[" << padding << "]";
    EXPECT_EQ(po.Read("00000001.INI"), Lines({"Tab at HQ", "Jo at HQ"}));
    EXPECT_EQ(Answer(padding + "Tab at HQ" + padding, {"SUBSCRIBE chat", "UNSUBSCRIBE chat"}),
              (Strings{"<sub001>", "<unsub1>", "<unsub3> chat."}))
        << "[" << padding << "]";
    EXPECT_EQ(po.Read("00000001.INI"), Lines({"Jo at HQ"})) << "[" << padding << "]";
  }
  // Entries stored padded by earlier runs are the same address too: in
  // member files, NOMAIL switches, digest records and access records.
  po.Write("00000001.INI", Lines({"Jo at HQ", "Tab at HQ\t", "{Nomail at HQ\t}"}));
  po.Write("Digest.ini", Lines({"\"Chat\",\"Dig at HQ \",\"1D\",\"12-20-2026\""}));
  po.Write("access.ini",
           stored_ + Lines({"\"Pad at HQ\t\",\"\",\"*\",\"\",\"" + hash_ + "\",\"Y\""}));
  EXPECT_EQ(Answer("Tab at HQ", {"UNSUBSCRIBE chat"}), (Strings{"<unsub1>", "<unsub3> chat."}));
  EXPECT_EQ(Answer("Nomail at HQ", {"SET chat MAIL"}), (Strings{"<stnml5>"}));
  EXPECT_EQ(po.Read("00000001.INI"), Lines({"Jo at HQ", "Nomail at HQ"}));
  EXPECT_EQ(Answer("Dig at HQ", {"UNSUBSCRIBE chat"}), (Strings{"<unsub1>", "<unsub3> chat."}));
  EXPECT_EQ(po.Read("Digest.ini"), "");
  EXPECT_EQ(Answer("Pad at HQ", {"PASSWORD", "PASSWORD s3cret"}),
            (Strings{"<comm11>"}));  // its stored password is needed
}

}  // namespace
}  // namespace mailvane
