// Files an outside command changes in the middle of a run: the commands
// after it in the same export see the files as the command left them.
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

class OutsideChangesTest : public testing::CommandMailTest {
 protected:
  void SetUp() override {
    po.Write("Mailvane.ini",
             Lines({"[Config]", "LastDigest=12-22-2026", "SuperUser=Boss at HQ", "", "[List Chat]",
                    "File=00000001", "Type=O", "Owner=Owen at HQ", "", "[List News]",
                    "File=00000002", "Type=O", "Owner=Owen at HQ"}));
    po.Write("00000001.INI", Lines({"Jo at HQ"}));
    po.Write("00000002.INI", "");
    po.Write("access.ini", Lines({"\"Boss at HQ\",\"\",\"*\",\"\",\"" + ScramblePassword("s3cret") +
                                  "\",\"Y\""}));
  }
  // The superuser's mail running one shell command line.
  static Strings Shell(const std::string& command_line) {
    return Mail("Boss at HQ", {"PASSWORD s3cret", "CONFIG COMMAND " + command_line});
  }
};

TEST_F(OutsideChangesTest, AccessRecordsWrittenByACommandCountAtOnce) {
  po.UseRealCommands();  // the command changes the files
  auto replies =
      Replies(Concat(Shell("printf '\"Kim at Branch\",\"SUPERUSER\",\"*\",\"\",\"X\",\"Y\"\\r\\n' "
                           ">> access.ini"),
                     Mail("Kim at Branch", {"CONFIG ANNOUNCE news"})));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(Answers(replies[0]), (Strings{"<comm10>", "<confc1>", "<confc2>"}));
  EXPECT_EQ(Answers(replies[1]), Strings{"<confn3>news"});
}

TEST_F(OutsideChangesTest, AMemberFileRewrittenByACommandIsPlacedInAfresh) {
  po.UseRealCommands();  // the command changes the files
  // The first subscription leaves its post office last in the file; the
  // command puts another after it, so the next one of the same post
  // office goes next to its own instead of at the end.
  Replies(Concat(Concat(Mail("Al at Branch", {"SUBSCRIBE chat"}),
                        Shell("printf 'Zed at Far\\r\\n' >> 00000001.INI")),
                 Mail("Bo at Branch", {"SUBSCRIBE chat"})));
  EXPECT_EQ(po.Read("00000001.INI"),
            Lines({"Jo at HQ", "Bo at Branch", "Al at Branch", "Zed at Far"}));
}

}  // namespace
}  // namespace mailvane
