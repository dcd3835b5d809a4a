// Whole runs in which each message must be judged and answered on its
// own: nothing of one message (its sender, its reader position) reaches
// the next.
#include <gtest/gtest.h>

#include "testing/mail_builder.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Concat;
using testing::CountLines;
using testing::Lines;
using testing::Messages;
using testing::PostOffice;
using testing::Strings;

class IndependenceTest : public ::testing::Test {
 protected:
  void SetUp() override { po.InstallMarkerLanguage(); }

  void Ini(const Strings& lines) {
    po.Write("Mailvane.ini",
             Lines(Concat({"[Config]", "LastDigest=12-22-2026", "LogLevel=4"}, lines)));
  }
  static Strings List(const std::string& name, const std::string& file, const Strings& extra = {}) {
    return Concat({"", "[List " + name + "]", "File=" + file, "Type=O", "Archive=U", "Reply=Poster",
                   "Owner=Owen at HQ"},
                  extra);
  }
  std::string Run(const Strings& exported) {
    po.Write("Mailvane.exp", Lines(exported));
    po.RunOnce();
    return po.Read("Mailvane.imp");
  }
  int Logged(const std::string& text) {
    return CountLines(po.Read("Mailvane.log"), "Mailvane : " + text);
  }

  PostOffice po;
};

TEST_F(IndependenceTest, AMessageWithoutFromIsNotJudgedAsThePreviousSender) {
  Ini(List("Staff", "00000001", {"Type=C"}));
  po.Write("00000001.INI", Lines({"Kim at HQ", "Al at HQ"}));
  Strings member = {"Message:",
                    "From: Kim at HQ",
                    "To: staff at Mailvane",
                    "Subject: from Kim",
                    "Contents:",
                    "Text item: ",
                    "one"};
  Strings anonymous = {"Message:",
                       "To: staff at Mailvane",
                       "Subject: from nobody",
                       "Receipt Requested",
                       "Contents:",
                       "Text item: ",
                       "two"};
  const std::string imp = Run(Concat(member, anonymous));
  auto messages = Messages(imp);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(CountLines(Lines(messages[0]), "bcc: Al at HQ"), 1);
  // The closed list refuses the second, and the refusal is not Kim's.
  EXPECT_EQ(CountLines(imp, "bcc: Al at HQ"), 1);
  EXPECT_EQ(CountLines(Lines(messages[1]), "To: Kim at HQ"), 0);
  EXPECT_EQ(CountLines(Lines(messages[1]), "Subject: <clrej1> from nobody"), 1);
  EXPECT_EQ(Logged("by user Kim at HQ"), 0);
  EXPECT_EQ(Logged("bad send to closed list - Staff"), 1);
  // Nor does Kim get a receipt for a message she did not send.
  EXPECT_EQ(po.Read("Mailvane.adm").find("Kim at HQ"), std::string::npos);
}

TEST_F(IndependenceTest, AMessageWithoutFromHasNobodysRights) {
  // A closed list without an owner: an absent sender is not its owner.
  po.Write("Mailvane.ini", Lines({"[Config]", "LastDigest=12-22-2026", "LogLevel=4", "",
                                  "[List Staff]", "File=00000001", "Type=C"}));
  po.Write("00000001.INI", Lines({"Kim at HQ"}));
  auto messages = Messages(Run(
      {"Message:", "To: staff at Mailvane", "Subject: anon", "Contents:", "Text item: ", "two"}));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(CountLines(Lines(messages[0]), "bcc: Kim at HQ"), 0);
  EXPECT_EQ(CountLines(Lines(messages[0]), "Subject: <clrej1> anon"), 1);
  // With nobody to return it to, the refusal goes to the superuser.
  EXPECT_EQ(CountLines(Lines(messages[0]), "To: Administrator"), 1);
  EXPECT_EQ(Logged("bad send to closed list - Staff"), 1);
}

TEST_F(IndependenceTest, ADroppedMessageWithoutContentsKeepsTheNextOne) {
  // Mail of the list's proxy with a filtered subject is dropped without a
  // notice, and with it nothing of the message after it.
  Ini(Concat(List("Chat", "00000001"), {"", "[Kill Subjects]", "MONEY"}));
  po.Write("00000001.INI", Lines({"Al at HQ"}));
  po.Write("Proxies.ini", Lines({"\"Chat\",\"Feed at Far\",\"chat\",\"majordomo\",\"X\""}));
  Strings dropped = {"Message:", "From: Robot at Far", "To: chat at Mailvane", "Subject: money"};
  Strings posting = {"Message:",
                     "From: Kim at HQ",
                     "To: chat at Mailvane",
                     "Subject: kept",
                     "Contents:",
                     "Text item: ",
                     "two"};
  auto messages = Messages(Run(Concat(Concat(dropped, posting), dropped)));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].back(), "two");
  EXPECT_EQ(Logged(" 3 messages received"), 1);
  EXPECT_EQ(Logged(" 2 messages returned (filtered subject)"), 1);
}

}  // namespace
}  // namespace mailvane
