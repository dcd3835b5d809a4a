// A membership change on a long list: what it reads of the member file,
// and that the test of the membership made on the way answers as the
// reading of entries does.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <tuple>

#include "lists/member_file.h"
#include "support/address.h"
#include "testing/counting_file_system.h"
#include "testing/mail_builder.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Answers;
using testing::Lines;
using testing::Mail;
using testing::Messages;
using testing::PostOffice;
using testing::Strings;
using testing::TestRun;

TEST(LineHoldsAddressTest, AgreesWithTheReadingOfEntries) {
  PostOffice po;
  TestRun t(po);
  const struct {
    const char* line;
    const char* address;
  } cases[] = {
      {"Jo at HQ", "jo AT hq"},
      {"  {Jo at HQ}  ", "Jo at HQ"},
      {"[Jo at HQ]", "Jo at HQ"},
      {"Smith, Jo at HQ", "Jo at HQ"},
      {"Smith, Jo at HQ", "Smith"},
      {"Smith, Jo at HQ", "Smith, Jo at HQ"},
      {"a,,b", ""},
      {"", ""},
      {"Jo at HQ\r", "Jo at HQ"},
      {"Jo at HQ\t", "Jo at HQ"},
      {"\tJo at HQ ", "Jo at HQ"},
      {"{ Jo at HQ }", "Jo at HQ"},
      {"Jo at HQ", "Jo"},
      {"x,{Jo at HQ}", "Jo at HQ"},
  };
  for (const auto& c : cases) {
    po.Write("one.INI", std::string(c.line) + "\r\n");
    std::unique_ptr<InputFile> in = t->fs.OpenRead("one.INI");
    bool read = false;
    ForEachMemberEntry(t.run(), *in, [&](const std::string& entry, uint64_t) {
      read = EqualsIgnoreCase(EntryAddress(entry), c.address);
      return !read;
    });
    EXPECT_EQ(LineHoldsAddress(c.line, c.address), std::optional<bool>(read))
        << "\"" << c.line << "\" " << c.address;
  }
  // A quoted entry may run on past its line: no answer from the line.
  EXPECT_EQ(LineHoldsAddress("\"Doe, Al at HQ\"", "Doe, Al at HQ"), std::nullopt);
}

class MemberChangeTest : public ::testing::Test {
 protected:
  static constexpr int kMembers = 3000;

  void SetUp() override {
    po.InstallMarkerLanguage();
    po.Write("Mailvane.ini", Lines({"[Config]", "LastDigest=12-22-2026", "[List Chat]",
                                    "File=00000001", "Type=O", "Description=Talk"}));
    Strings members;
    for (int i = 0; i < kMembers; ++i) members.push_back("Member" + std::to_string(i) + " at PO");
    original = Lines(members);
    po.Write("00000001.INI", original);
  }

  // One command mail in a run of its own: its answers, and how many times
  // the run read the member file's bytes (its backup's included).
  std::pair<Strings, double> Change(const std::string& from, const std::string& command) {
    po.Write("Mailvane.adm", "");
    po.Write("Mailvane.exp", Lines(Mail(from, {command})));
    const uint64_t size = po.Read("00000001.INI").size();
    testing::CountingFileSystem fs(po.dir());
    po.RunOnce(fs, "12-22-2026 10:00:00");
    const auto replies = Messages(po.Read("Mailvane.adm"));
    const double passes =
        static_cast<double>(fs.BytesRead("00000001.INI") + fs.BytesRead("00000001.BAK")) /
        static_cast<double>(size);
    return {replies.size() == 1 ? Answers(replies[0]) : Strings{}, passes};
  }

  PostOffice po;
  std::string original;
};

TEST_F(MemberChangeTest, EachChangeReadsTheMemberFileOnce) {
  const struct {
    const char* from;
    const char* command;
    Strings answers;
    double passes;  // readings of the member file, at most
  } cases[] = {
      {"Member7 at PO", "SUBSCRIBE chat", {"<sub001>"}, 1.1},
      {"New at Branch", "SUBSCRIBE chat", {"<sub004>"}, 1.1},
      {"New at Branch", "SUBSCRIBE chat", {"<sub001>"}, 1.1},
      {"New at Branch", "SET chat NOMAIL", {"<stnml5>"}, 1.1},
      {"New at Branch", "SET chat MAIL", {"<stnml5>"}, 1.1},
      {"New at Branch", "UNSUBSCRIBE chat", {"<unsub1>", "<unsub3> chat."}, 1.1},
      // Not a member: nothing changes.
      {"New at Branch", "UNSUBSCRIBE chat", {"<unsub1>", "<unsub2> chat"}, 1.1},
      {"New at Branch", "SET chat NOMAIL", {"<stnml1>", "<stnml6>"}, 1.1},
  };
  for (const auto& c : cases) {
    const auto [answers, passes] = Change(c.from, c.command);
    EXPECT_EQ(answers, c.answers) << c.command;
    EXPECT_LE(passes, c.passes) << c.command;
  }
  EXPECT_EQ(po.Read("00000001.INI"), original);
}

// SET * switches every list the sender is on, testing the membership of
// each on the way of its rewrite: each member file is read once, and only
// those the sender is on are written anew.
TEST_F(MemberChangeTest, SetOnEveryListReadsEachMemberFileOnce) {
  po.Write("Mailvane.ini",
           Lines({"[Config]", "LastDigest=12-22-2026", "[List Chat]", "File=00000001", "Type=O",
                  "Description=Talk", "[List News]", "File=00000002", "Type=O", "Description=News",
                  "[List Jobs]", "File=00000003", "Type=O", "Description=Jobs"}));
  std::string others = original;
  others.replace(others.find("\r\nMember7 at PO\r\n"), 17, "\r\nOther7 at PO\r\n");
  po.Write("00000002.INI", others);
  po.Write("00000003.INI", Lines({"Member7 at PO", "[Relay at HQ]"}));
  const auto passes = [&](const std::string& command) {
    po.Write("Mailvane.adm", "");
    po.Write("Mailvane.exp", Lines(Mail("Member7 at PO", {command})));
    testing::CountingFileSystem fs(po.dir());
    po.RunOnce(fs, "12-22-2026 10:00:00");
    double most = 0;
    for (const char* file : {"00000001", "00000002", "00000003"}) {
      const double size = static_cast<double>(po.Read(std::string(file) + ".INI").size());
      most = std::max(most, static_cast<double>(fs.BytesRead(std::string(file) + ".INI") +
                                                fs.BytesRead(std::string(file) + ".BAK")) /
                                size);
    }
    const auto replies = Messages(po.Read("Mailvane.adm"));
    return std::make_pair(replies.size() == 1 ? Answers(replies[0]) : Strings{}, most);
  };
  auto [answers, most] = passes("SET * NOMAIL");
  EXPECT_EQ(answers, (Strings{"<stnml2>", "<stnml5>"}));
  EXPECT_LE(most, 1.1);
  EXPECT_EQ(po.Read("00000003.INI"), Lines({"{Member7 at PO}", "[Relay at HQ]"}));
  EXPECT_NE(po.Read("00000001.INI").find("\r\n{Member7 at PO}\r\n"), std::string::npos);
  // Not a member of News: its file and backup stay as they were.
  EXPECT_EQ(po.Read("00000002.INI"), others);
  EXPECT_FALSE(po.Exists("00000002.BAK"));
  std::tie(answers, most) = passes("SET * MAIL");
  EXPECT_EQ(answers, (Strings{"<stnml2>", "<stnml5>"}));
  EXPECT_LE(most, 1.1);
  EXPECT_EQ(po.Read("00000001.INI"), original);
}

TEST_F(MemberChangeTest, AQuotedEntryIsReadAsEntries) {
  // The quote runs over the line end: the second line is part of the
  // entry "x\r\nNew at Branch", so the sender is no member.
  po.Write("00000001.INI", "\"x\r\nNew at Branch\"\r\n" + original);
  EXPECT_EQ(Change("New at Branch", "UNSUBSCRIBE chat").first,
            (Strings{"<unsub1>", "<unsub2> chat"}));
  EXPECT_EQ(Change("New at Branch", "SET chat NOMAIL").first, (Strings{"<stnml1>", "<stnml6>"}));
  EXPECT_EQ(po.Read("00000001.INI"), "\"x\r\nNew at Branch\"\r\n" + original);
  EXPECT_EQ(Change("New at Branch", "SUBSCRIBE chat").first, Strings{"<sub004>"});
  EXPECT_EQ(po.Read("00000001.INI"), "\"x\r\nNew at Branch\"\r\n" + original + "New at Branch\r\n");
  // A digest subscriber is one too.
  po.Write("Digest.ini", "\"Chat\",\"Di at HQ\",\"1F\",\"12-20-2026\"\r\n");
  EXPECT_EQ(Change("Di at HQ", "SUBSCRIBE chat").first, Strings{"<sub001>"});
  // After the quoted entry, lines are entries again.
  po.Write("00000001.INI", "\"Doe, Al at HQ\"\r\n" + original + "New at Branch\r\n");
  EXPECT_EQ(Change("New at Branch", "SUBSCRIBE chat").first, Strings{"<sub001>"});
  EXPECT_EQ(Change("New at Branch", "SET chat NOMAIL").first, Strings{"<stnml5>"});
  EXPECT_EQ(po.Read("00000001.INI"), "\"Doe, Al at HQ\"\r\n" + original + "{New at Branch}\r\n");
  EXPECT_EQ(Change("New at Branch", "UNSUBSCRIBE chat").first,
            (Strings{"<unsub1>", "<unsub3> chat."}));
  EXPECT_EQ(po.Read("00000001.INI"), "\"Doe, Al at HQ\"\r\n" + original);
}

}  // namespace
}  // namespace mailvane
