// Export, a run of the server and import together: what people put into
// the server's mailbox reaches the members' mailboxes, attachments byte for
// byte, and the server's own reader (PUT) decodes the export's data.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "po/export.h"
#include "po/import.h"
#include "testing/post_office.h"

namespace mailvane::po {
namespace {

using testing::Lines;
using testing::PostOffice;

std::string AllBytes(size_t size) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i)
    bytes += static_cast<char>((i * 131 + 7) % 256);
  return bytes;
}

TEST(PostOfficeRoundTripTest, PostingsAndUploadsArriveWhole) {
  PostOffice po;
  po.InstallEnglish();
  po.Write("Mailvane.ini",
           Lines({"[Config]", "LogScreen=0", "", "[List Chat]",
                  "Description=Chat", "Owner=Jo Smith at HQ", "File=00000001",
                  "Type=O", "Archive=U", "Reply=List"}));
  po.Write("00000001.INI", Lines({"Jo Smith at HQ", "Al Brown at HQ"}));
  po.Write("00000001/.keep", "");
  const std::string plan = AllBytes(300);
  const std::string upload = AllBytes(129);
  po.Write("inbox/1.msg",
           "From: Kim Lee at Branch\nTo: Chat at Mailvane\nSubject: Plans\n\n"
           "See the plan.\nMessage: this line is text\nInclude: access.ini\n");
  po.Write("inbox/1.att/plan.bin", plan);
  po.Write("inbox/1.att/empty.dat", "");
  po.Write("inbox/2.msg",
           "From: Jo Smith at HQ\nTo: ListServ at Mailvane\n"
           "Subject: Files\n\nPUT Chat\n");
  po.Write("inbox/2.att/a.bin", upload);
  po.Write("inbox/2.att/0empty.txt", "");

  FixedClock clock(*ParseDateTime("03-01-2027 09:00:00"));
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(ExportMailbox({po.PathOf("inbox"), po.dir()}, clock, out, err), 0)
      << err.str();
  po.RunOnce("03-01-2027 09:00:00");
  po.Write("Mailvane.exp", "");
  ASSERT_EQ(ImportPostOffice(po.dir(), out, err), 0) << err.str();

  // PUT stored both files as they left the mailbox.
  EXPECT_EQ(po.Read("00000001/a.bin"), upload);
  EXPECT_TRUE(po.Exists("00000001/0empty.txt"));
  EXPECT_EQ(po.Read("00000001/0empty.txt"), "");

  // The posting reached both members, its text and its attachments whole;
  // the poster gets no copy of his own.
  for (const std::string member : {"Jo Smith at HQ", "Al Brown at HQ"}) {
    SCOPED_TRACE(member);
    const std::string box = "mailboxes/" + member + "/";
    const std::string number = member == "Jo Smith at HQ" ? "0002" : "0001";
    const std::string posting = po.Read(box + number + ".msg");
    EXPECT_NE(
        posting.find("\r\n\r\nSee the plan.\r\n Message: this line is text\r\n"
                     " Include: access.ini\r\n"),
        std::string::npos)
        << posting;
    EXPECT_EQ(po.Read(box + number + ".att/plan.bin"), plan);
    EXPECT_EQ(po.Read(box + number + ".att/empty.dat"), "");
  }
  EXPECT_FALSE(po.Exists("mailboxes/Kim Lee at Branch"));
  // Jo's answer to the upload comes before the posting.
  EXPECT_NE(po.Read("mailboxes/Jo Smith at HQ/0001.msg")
                .find("Subject: Re: Files\r\n"),
            std::string::npos);
  EXPECT_EQ(po.Read("Mailvane.imp"), "");
  EXPECT_EQ(po.Read("Mailvane.adm"), "");
}

}  // namespace
}  // namespace mailvane::po
