// Lines appended to a file left without its last line end start on a line
// of their own: a member entry or an import message is never joined to
// the cut line before it.
#include "support/line_append.h"

#include <gtest/gtest.h>

#include "testing/mail_builder.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Lines;
using testing::Mail;
using testing::Messages;
using testing::PostOffice;

TEST(LineAppendTest, ACutLastLineIsEndedFirst) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {nullptr, "new\r\n"},
      {"", "new\r\n"},
      {"Jo at HQ\r\n", "Jo at HQ\r\nnew\r\n"},
      {"Jo at HQ\n", "Jo at HQ\nnew\r\n"},
      {"Jo at HQ", "Jo at HQ\r\nnew\r\n"},
      {"Jo at HQ\r", "Jo at HQ\r\r\nnew\r\n"},
  };
  for (const Case& c : cases) {
    PostOffice po;
    if (c.before) po.Write("00000001.INI", c.before);
    RealFileSystem fs(po.dir());
    auto out = OpenAppendLines(fs, "00000001.INI");
    out->WriteLine("new");
    out->Close();
    EXPECT_EQ(po.Read("00000001.INI"), c.after) << (c.before ? c.before : "(none)");
  }
}

TEST(LineAppendTest, ARunAfterACutReplyStartsItsOwnMessage) {
  PostOffice po;
  po.InstallMarkerLanguage();
  po.Write("Mailvane.ini", Lines({"[Config]", "LastDigest=12-22-2026"}));
  // A run stopped while appending a reply left its last line cut.
  po.Write("Mailvane.adm", "Message:\r\nFrom: PostMaster At Mailvane\r\nTo: Al at HQ");
  po.Write("Mailvane.exp", Lines(Mail("Kim at Branch", {"HELP"})));
  po.RunOnce();
  const auto messages = Messages(po.Read("Mailvane.adm"));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].back(), "To: Al at HQ");
  EXPECT_EQ(messages[1][1], "To: Kim at Branch");
}

}  // namespace
}  // namespace mailvane
