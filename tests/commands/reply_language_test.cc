// Whole runs with two people of different languages: every reply, notice
// and digest is written in its own recipient's language, whoever was
// answered before.
#include <gtest/gtest.h>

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

class ReplyLanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    po.InstallMarkerLanguage();
    // German texts are marked "<de:key>".
    std::string german;
    for (const std::string& key : testing::ShippedKeys()) {
      german += key + "=<de:" + key + ">\r\n" + key + ":<de:" + key + ">\r\n";
    }
    po.Write("German.LRI", german);
    po.Write("access.ini", Lines({"\"Hans at HQ\",\"\",\"\",\"German\",\"X\",\"Y\""}));
    po.Write("Mailvane.ini",
             Lines({"[Config]", "LastDigest=12-21-2026", "LogLevel=4", "", "[List Chat]",
                    "File=00000001", "Type=O", "Archive=U", "Reply=Poster", "Owner=Owen at HQ", "",
                    "[List Closed]", "File=00000002", "Type=C"}));
    po.Write("00000001.INI", Lines({"Al at HQ"}));
    po.Write("00000002.INI", Lines({"Al at HQ"}));
    po.Write("Digest.ini", Lines({"\"chat\",\"Hans at HQ\",\"1\",\"12-20-2026\"",
                                  "\"chat\",\"Kim at HQ\",\"1\",\"12-20-2026\""}));
  }
  static Strings Posting(const std::string& from, const std::string& list,
                         const Strings& extra = {}) {
    return Concat(
        Concat({"Message:", "From: " + from, "To: " + list + " at Mailvane", "Subject: s"}, extra),
        {"Contents:", "Text item: ", "text"});
  }
  void Run(const Strings& exported) {
    po.Write("Mailvane.exp", Lines(exported));
    po.RunOnce("12-22-2026 10:00:00");
  }
  // The message of the import text addressed to address ("To: " line).
  static Strings For(const std::string& text, const std::string& address) {
    for (const Strings& m : Messages(text)) {
      for (const std::string& line : m) {
        if (line == "To: " + address) return m;
      }
    }
    return {};
  }

  PostOffice po;
};

TEST_F(ReplyLanguageTest, EachPersonIsAnsweredInTheirOwnLanguage) {
  // Hans first, then everyone else: nothing of his language may stay.
  Run(Concat(Concat(Concat(Mail("Hans at HQ", {"HELP"}), Mail("Kim at HQ", {"HELP"})),
                    Concat(Posting("Kim at HQ", "closed"),
                           Posting("Kim at HQ", "chat", {"Receipt Requested"}))),
             Concat(Posting("Hans at HQ", "closed"),
                    Posting("Hans at HQ", "chat", {"Receipt Requested"}))));
  const std::string adm = po.Read("Mailvane.adm");
  const std::string imp = po.Read("Mailvane.imp");

  const auto replies = Messages(adm);
  ASSERT_EQ(replies.size(), 4u);
  // Command replies, their greeting included.
  EXPECT_EQ(CountLines(Lines(replies[0]), "<de:greet1> Hans"), 1);
  EXPECT_EQ(CountLines(Lines(replies[0]), "<de:help01>"), 1);
  EXPECT_EQ(CountLines(Lines(replies[1]), "<greet1> Kim"), 1);
  EXPECT_EQ(CountLines(Lines(replies[1]), "<help01>"), 1);
  // Receipts.
  EXPECT_EQ(CountLines(Lines(replies[2]), "Subject: <recpt1> Chat"), 1);
  EXPECT_EQ(CountLines(Lines(replies[2]), "<recpt2>"), 1);
  EXPECT_EQ(CountLines(Lines(replies[3]), "Subject: <de:recpt1> Chat"), 1);
  EXPECT_EQ(CountLines(Lines(replies[3]), "<de:recpt2>"), 1);

  // Refusals, and the digests sent at the end of the run.
  EXPECT_EQ(CountLines(Lines(For(imp, "Kim at HQ")), "Subject: <clrej1> s"), 1);
  EXPECT_EQ(CountLines(Lines(For(imp, "Hans at HQ")), "Subject: <de:clrej1> s"), 1);
  std::vector<Strings> digests;
  for (const Strings& m : Messages(imp)) {
    if (!m.empty() && m[0] == "From: chat At Mailvane") digests.push_back(m);
  }
  ASSERT_EQ(digests.size(), 2u);
  EXPECT_EQ(CountLines(Lines(digests[0]), "<de:digst8>"), 1);
  EXPECT_EQ(CountLines(Lines(digests[0]), "Subject: <de:digst1> chat (12-21-2026)"), 1);
  EXPECT_EQ(CountLines(Lines(digests[1]), "<digst8>"), 1);
  EXPECT_EQ(CountLines(Lines(digests[1]), "Subject: <digst1> chat (12-21-2026)"), 1);
}

TEST_F(ReplyLanguageTest, ANoticeToAnotherPersonIsInThatPersonsLanguage) {
  // The owner adds Hans and Kim after Hans's own mail: each welcome in its
  // reader's language, the owner's reply in the default one.
  po.Write("Digest.ini", "");
  Run(Concat(Mail("Hans at HQ", {"HELP"}),
             Mail("Owen at HQ", {"ADD chat Hans at HQ", "ADD chat Kim at HQ"})));
  const std::string imp = po.Read("Mailvane.imp");
  EXPECT_EQ(CountLines(Lines(For(imp, "Hans at HQ")), "<de:sub004>"), 1);
  EXPECT_EQ(CountLines(Lines(For(imp, "Kim at HQ")), "<sub004>"), 1);
  const auto replies = Messages(po.Read("Mailvane.adm"));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(CountLines(Lines(replies[1]), "<sub002>"), 2) << Lines(replies[1]);
}

TEST_F(ReplyLanguageTest, AGreetingFallsBackToTheDefaultLanguage) {
  // A German file without the greeting word: the default language's.
  std::string german = po.Read("German.LRI");
  german.erase(german.find("greet1="), std::string("greet1=<de:greet1>\r\n").size());
  po.Write("German.LRI", german);
  Run(Mail("Hans at HQ", {"HELP"}));
  const auto replies = Messages(po.Read("Mailvane.adm"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(CountLines(Lines(replies[0]), "<greet1> Hans"), 1);
  EXPECT_EQ(CountLines(Lines(replies[0]), "<de:help01>"), 1);
}

}  // namespace
}  // namespace mailvane
