// Power failures at every point of a run that subscribes and unsubscribes,
// or creates a list: whatever the disk kept, no member is lost, the member
// file is made of whole lines, and a second run over the same export file
// has every member an uninterrupted run ends with.
#include "testing/power_failure.h"

#include <gtest/gtest.h>

#include <set>

#include "testing/mail_builder.h"
#include "testing/post_office.h"
#include "testing/recording_file_system.h"

namespace mailvane {
namespace {

using testing::Concat;
using testing::Lines;
using testing::Mail;
using testing::PostOffice;
using testing::Strings;
using testing::Tree;

constexpr const char* kNow = "12-22-2026 10:00:00";

void RunUnflushed(PostOffice& po) {
  testing::UnflushedFileSystem fs(po.dir());
  po.RunOnce(fs, kNow);
}
constexpr const char* kMembers = "00000001.INI";

std::set<std::string> MemberSet(const std::string& bytes) {
  std::set<std::string> members;
  for (const std::string& line : testing::SplitLines(bytes)) {
    if (!line.empty()) members.insert(line);
  }
  return members;
}

// A subscriber of the workload, or the cut line of its append (which may
// end inside the line end).
bool Subscriber(const std::string& line) {
  for (const std::string whole : {"New at Branch\r\n", "Eve at Branch\r\n"}) {
    if (whole.compare(0, line.size(), line) == 0) return true;
  }
  return false;
}

void SetUpPostOffice(PostOffice& po) {
  po.InstallMarkerLanguage();
  po.Write("Mailvane.ini",
           Lines({"[Config]", "LastDigest=12-22-2026", "LogLevel=4", "", "[List Chat]",
                  "File=00000001", "Type=O", "Archive=U", "Reply=Poster", "Owner=Owen at HQ"}));
  po.Write(kMembers, Lines({"Ann at HQ", "Bob at HQ", "Cy at HQ", "Di at HQ"}));
  po.Write("Mailvane.exp", Lines(Concat(Concat(Mail("New at Branch", {"SUBSCRIBE Chat"}),
                                               Mail("Bob at HQ", {"UNSUBSCRIBE Chat"})),
                                        Mail("Eve at Branch", {"SUBSCRIBE Chat", "UNSUBSCRIBE Chat",
                                                               "SUBSCRIBE Chat"}))));
}

TEST(PowerFailureTest, NoMemberIsLostAtAnyPointOfASubscriptionRewrite) {
  PostOffice po;
  SetUpPostOffice(po);
  const Tree start = testing::ReadTree(po.dir());
  const std::set<std::string> kept = {"Ann at HQ", "Cy at HQ", "Di at HQ"};

  PostOffice uninterrupted;
  testing::WriteTree(start, uninterrupted.dir());
  RunUnflushed(uninterrupted);
  const std::set<std::string> expected = MemberSet(uninterrupted.Read(kMembers));
  ASSERT_EQ(expected, (std::set<std::string>{"Ann at HQ", "Cy at HQ", "Di at HQ", "New at Branch",
                                             "Eve at Branch"}));

  testing::Recording rec;
  testing::RecordingFileSystem fs(po.dir(), rec);
  po.RunOnce(fs, kNow);
  const testing::PowerFailure failure(start, rec);
  ASSERT_GE(rec.Count(testing::Op::kRename), 3) << rec.Text();
  for (size_t index = 0; index <= failure.size(); ++index) {
    for (uint32_t seed : {0u, 1u, 2u, 3u}) {
      SCOPED_TRACE("power failure before operation " + std::to_string(index) + ", seed " +
                   std::to_string(seed));
      const Tree crashed = failure.StateAt(index, seed);
      auto it = crashed.files.find(kMembers);
      ASSERT_NE(it, crashed.files.end());
      // The members of the start are there unless the workload removes
      // them; anything else is a subscriber, or the cut line of an append
      // the failure stopped.
      const std::set<std::string> members = MemberSet(it->second);
      for (const std::string& member : kept) EXPECT_EQ(members.count(member), 1u) << member;
      for (const std::string& member : members) {
        EXPECT_TRUE(kept.count(member) > 0 || member == "Bob at HQ" || Subscriber(member))
            << member;
      }

      PostOffice again;
      testing::WriteTree(crashed, again.dir());
      RunUnflushed(again);
      // Every member the uninterrupted run ends with; beside them at most
      // the cut line of an append the power failure stopped.
      const std::set<std::string> after = MemberSet(again.Read(kMembers));
      for (const std::string& member : expected) {
        EXPECT_EQ(after.count(member), 1u) << member;
      }
      for (const std::string& member : after) {
        EXPECT_TRUE(expected.count(member) > 0 || Subscriber(member)) << member;
      }
      const std::string bytes = again.Read(kMembers);
      EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    }
  }
}

// The member file the [List name] section of a Mailvane.ini names, with
// its ".INI"; "" when the list is not there.
std::string MemberFileOf(const std::string& ini, const std::string& name) {
  bool in_section = false;
  for (const std::string& line : testing::SplitLines(ini)) {
    if (!line.empty() && line[0] == '[') in_section = line == "[List " + name + "]";
    if (in_section && line.rfind("File=", 0) == 0) return line.substr(5) + ".INI";
  }
  return "";
}

TEST(PowerFailureTest, ANewListKeepsItsCreatorAtAnyPoint) {
  PostOffice po;
  po.InstallMarkerLanguage();
  po.Write("Mailvane.ini", Lines({"[Config]", "LastDigest=12-22-2026", "NextListNo=3", "",
                                  "[List Chat]", "File=00000001", "Type=O", "Owner=Owen at HQ"}));
  po.Write(kMembers, Lines({"Ann at HQ"}));
  po.Write("Mailvane.exp", Lines(Mail("Kim at Branch", {"CREATE News x"})));
  const Tree start = testing::ReadTree(po.dir());
  testing::Recording rec;
  testing::RecordingFileSystem fs(po.dir(), rec);
  po.RunOnce(fs, kNow);
  ASSERT_EQ(po.Read(MemberFileOf(po.Read("Mailvane.ini"), "News")), Lines({"Kim at Branch"}));
  const testing::PowerFailure failure(start, rec);
  for (size_t index = 0; index <= failure.size(); ++index) {
    for (uint32_t seed : {0u, 1u, 2u, 3u}) {
      SCOPED_TRACE("power failure before operation " + std::to_string(index) + ", seed " +
                   std::to_string(seed));
      const Tree crashed = failure.StateAt(index, seed);
      // Where the list is on the disk, its creator is its member.
      const std::string ini = crashed.files.at("Mailvane.ini");
      const std::string file = MemberFileOf(ini, "News");
      if (!file.empty()) {
        ASSERT_EQ(crashed.files.count(file), 1u) << file;
        EXPECT_EQ(crashed.files.at(file), Lines({"Kim at Branch"}));
      }
      PostOffice again;
      testing::WriteTree(crashed, again.dir());
      RunUnflushed(again);
      const std::string after = MemberFileOf(again.Read("Mailvane.ini"), "News");
      ASSERT_NE(after, "");
      EXPECT_EQ(again.Read(after), Lines({"Kim at Branch"}));
    }
  }
}

}  // namespace
}  // namespace mailvane
