#include "lists/member_file.h"

#include <gtest/gtest.h>

#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Lines;
using testing::PostOffice;
using testing::TestRun;

struct MemberFixture {
  PostOffice po;
  std::unique_ptr<TestRun> t;
  MemberFixture() {
    t = std::make_unique<TestRun>(po);
    Config& config = (*t)->config;
    config.lists.resize(2);
    config.lists[0].Name = "Chat";
    config.lists[0].File = "00000001";
    config.lists[1].Name = "News";
    config.lists[1].File = "00000002";
  }
  Membership IsMember(const char* list, const char* address) {
    return mailvane::IsMember(t->run(), list, address);
  }
};

TEST(IsMemberTest, EntryFormsAndDigestRecords) {
  MemberFixture f;
  f.po.Write("00000001.INI", Lines({"{Jo Smith at PO2}", "[Relay at PO3]", "Smith, Jo at PO4",
                                    "\"Doe, Al at PO5\"", "Both At X"}));
  f.po.Write("Digest.ini", Lines({"\"chat\",\"{Di Gest At X}\",\"D\",\"01-01-1995\"",
                                  "\"chat\",\"Both At X\",\"D\",\"01-01-1995\"",
                                  "\"news\",\"Only News At X\",\"D\",\"01-01-1995\""}));
  EXPECT_EQ(f.IsMember("chat", "jo smith AT po2"), Membership::kMember);
  EXPECT_EQ(f.IsMember("chat", "relay at po3"), Membership::kMember);
  EXPECT_EQ(f.IsMember("chat", "Smith"), Membership::kMember);
  EXPECT_EQ(f.IsMember("chat", "Jo at PO4"), Membership::kMember);
  EXPECT_EQ(f.IsMember("chat", "Doe, Al at PO5"), Membership::kMember);
  EXPECT_EQ(f.IsMember("chat", "Both At X"), Membership::kMember);  // the member file first
  EXPECT_EQ(f.IsMember("CHAT", "di gest at x"), Membership::kDigestMember);
  EXPECT_EQ(f.IsMember("chat", "Only News At X"), Membership::kNotMember);
  EXPECT_EQ(f.IsMember("nolist", "Smith"), Membership::kNotMember);
}

TEST(IsMemberTest, MissingFilesAndBadReads) {
  MemberFixture f;
  // No member file: no member, without looking at Digest.ini, which stays absent.
  EXPECT_EQ(f.IsMember("news", "x"), Membership::kNotMember);
  EXPECT_FALSE(f.po.Exists("Digest.INI"));
  f.po.Write("00000001.INI", Lines({"a"}));
  EXPECT_EQ(f.IsMember("chat", "x"), Membership::kNotMember);
  EXPECT_TRUE(f.po.Exists("Digest.INI"));
  f.po.Write("00000001.INI", "a\r\n\"b At X");
  EXPECT_EQ(f.IsMember("chat", "b At X"), Membership::kNotMember);
  EXPECT_NE(f.t->screen().find("Mailvane : Warning - Bad Read on File In Procedure IsMember"),
            std::string::npos);
}

TEST(RewriteMemberFileTest, ChangesLinesThroughTheBackup) {
  MemberFixture f;
  f.po.Write("00000001.INI", Lines({"a At X", "b At Y", "c At Z"}));
  RewriteMemberFile(f.t->run(), "00000001",
                    [](const std::string& line) -> std::optional<std::string> {
                      if (line == "a At X") return std::nullopt;
                      if (line == "b At Y") return "{b At Y}";
                      return line;
                    });
  EXPECT_EQ(f.po.Read("00000001.INI"), Lines({"{b At Y}", "c At Z"}));
  EXPECT_EQ(f.po.Read("00000001.BAK"), Lines({"a At X", "b At Y", "c At Z"}));
}

}  // namespace
}  // namespace mailvane
