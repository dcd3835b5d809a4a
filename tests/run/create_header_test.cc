/*
 * Checks the header lines that start a message written by the program, and the probe for whether a
 * file exists. Both go through a run on a test post office.
 */
#include "run/create_header.h"

#include <gtest/gtest.h>

#include "support/error_policy.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Lines;
using testing::PostOffice;
using testing::TestRun;

// An empty sender becomes "PostMaster At Mailvane", and the recipient "SuperUser" is replaced by
// the super_user setting. The settings change between the two calls, so the order matters: the
// first header still gets the "^B70" line after "Contents:", the second has none because
// norm_color is empty by then.
TEST(CreateHeaderTest, WritesTheProgramsOwnMessageStart) {
  PostOffice po;
  TestRun t(po, "03-04-1996 07:08:09");
  {
    auto out = MessageWriter::Append(t->fs, "Mailvane.adm");
    CreateHeader(t.run(), *out, "", "Jo At HQ", "Your request");
    t->settings().super_user = "Boss At HQ";
    t->settings().norm_color = "";
    CreateHeader(t.run(), *out, "chat At Mailvane", "SuperUser", "Security");
    out->Close();
  }
  EXPECT_EQ(
      po.Read("Mailvane.adm"),
      Lines({"Message:", "From: PostMaster At Mailvane", "To: Jo At HQ",
             "Date: 03-04-1996 07:08:09", "Subject: Your request", "Priority: Low",
             "Contents:", "^B70", "Message:", "From: chat At Mailvane", "To: Boss At HQ",
             "Date: 03-04-1996 07:08:09", "Subject: Security", "Priority: Urgent", "Contents:"}));
}

// An empty file counts as present, and the name matches in another case. An absent directory gives
// false like an absent file.
TEST(IsFileTest, ProbesWithoutKeepingTheFileOpen) {
  PostOffice po;
  po.Write("access.ini", "");
  TestRun t(po);
  EXPECT_TRUE(IsFile(t.run(), "ACCESS.INI"));
  EXPECT_FALSE(IsFile(t.run(), "missing.ini"));
  EXPECT_FALSE(IsFile(t.run(), "nodir\\missing.ini"));
}

}  // namespace
}  // namespace mailvane
