// Export, a run of the server and import together: what people put into
// the server's mailbox reaches the members' mailboxes, attachments byte for
// byte, and the server's own reader (PUT) decodes the export's data.
#include <gtest/gtest.h>

#include <filesystem>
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
namespace fs = std::filesystem;

std::string AllBytes(size_t size) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 131 + 7) % 256);
  return bytes;
}

TEST(PostOfficeRoundTripTest, PostingsAndUploadsArriveWhole) {
  PostOffice po;
  po.InstallEnglish();
  po.Write("Mailvane.ini",
           Lines({"[Config]", "LogScreen=0", "", "[List Chat]", "Description=Chat",
                  "Owner=Jo Smith at HQ", "File=00000001", "Type=O", "Archive=U", "Reply=List"}));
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
  ASSERT_EQ(ExportMailbox({po.PathOf("inbox"), po.dir()}, clock, out, err), 0) << err.str();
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
    EXPECT_NE(posting.find("\r\n\r\nSee the plan.\r\n Message: this line is text\r\n"
                           " Include: access.ini\r\n"),
              std::string::npos)
        << posting;
    EXPECT_EQ(po.Read(box + number + ".att/plan.bin"), plan);
    EXPECT_EQ(po.Read(box + number + ".att/empty.dat"), "");
  }
  EXPECT_FALSE(po.Exists("mailboxes/Kim Lee at Branch"));
  // Jo's answer to the upload comes before the posting.
  EXPECT_NE(po.Read("mailboxes/Jo Smith at HQ/0001.msg").find("Subject: Re: Files\r\n"),
            std::string::npos);
  EXPECT_EQ(po.Read("Mailvane.imp"), "");
  EXPECT_EQ(po.Read("Mailvane.adm"), "");
}

// One cycle of the scheduler: export of inbox/, a run, import. Then mail
// for the server's own post office goes back to its mailbox, as the post
// office routes it: returns how many messages did.
int Cycle(PostOffice& po, const std::string& now) {
  FixedClock clock(*ParseDateTime(now));
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(ExportMailbox({po.PathOf("inbox"), po.dir()}, clock, out, err), 0) << err.str();
  po.RunOnce(now);
  po.Write("Mailvane.exp", "");
  EXPECT_EQ(ImportPostOffice(po.dir(), out, err), 0) << err.str();
  int returned = 0;
  for (const std::string box : {"Chat at Mailvane", "Staff at Mailvane"}) {
    const fs::path folder = po.PathOf("mailboxes/" + box);
    if (!fs::exists(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      fs::rename(entry.path(), po.PathOf("inbox/" + now.substr(11, 2) + box.substr(0, 4) + name));
      ++returned;
    }
  }
  return returned;
}

TEST(PostOfficeRoundTripTest, ListsThatAreMembersOfEachOtherSendEachMemberOneCopy) {
  // Chat holds Staff and Staff holds Chat. The posting goes round once:
  // Chat's copy comes back to Staff, which sends it to its members who
  // had none from Chat, and Staff's copy back to Chat finds Chat in its
  // lists line and goes no further.
  PostOffice po;
  po.InstallEnglish();
  po.Write("Mailvane.ini",
           Lines({"[Config]", "LogScreen=0", "LogLevel=4", "", "[List Chat]", "File=00000001",
                  "Type=O", "Archive=U", "Reply=Poster", "CopyMethod=T", "", "[List Staff]",
                  "File=00000002", "Type=O", "Archive=U", "Reply=Poster", "CopyMethod=T"}));
  po.Write("00000001.INI", Lines({"Al at HQ", "Bo at HQ", "Staff at Mailvane"}));
  po.Write("00000002.INI", Lines({"Bo at HQ", "Cy at HQ", "Chat at Mailvane"}));
  po.Write("inbox/1.msg",
           "From: Kim Lee at Branch\nTo: Chat at Mailvane\nSubject: Plans\n\n"
           "See the plan.\n");

  const int returned[] = {Cycle(po, "03-01-2027 09:00:00"), Cycle(po, "03-01-2027 10:00:00"),
                          Cycle(po, "03-01-2027 11:00:00"), Cycle(po, "03-01-2027 12:00:00")};
  EXPECT_EQ(returned[0], 1);  // to Staff
  EXPECT_EQ(returned[1], 1);  // to Chat
  EXPECT_EQ(returned[2], 0);
  EXPECT_EQ(returned[3], 0);
  for (const std::string member : {"Al at HQ", "Bo at HQ", "Cy at HQ"}) {
    SCOPED_TRACE(member);
    EXPECT_EQ(po.List("mailboxes/" + member), std::vector<std::string>{"0001.msg"});
    EXPECT_NE(po.Read("mailboxes/" + member + "/0001.msg").find("See the plan."),
              std::string::npos);
  }
  EXPECT_NE(po.Read("Mailvane.log")
                .find("Mailvane : posting has passed through the list before, "
                      "not distributed again - Chat\r\n"),
            std::string::npos);
  EXPECT_EQ(po.Read("Mailvane.imp"), "");
}

TEST(PostOfficeRoundTripTest, OneCopyPerMemberAndOneRejectionPerPosting) {
  // Batches of two, so that the import's own merging of a recipient named
  // twice in one copy hides nothing.
  PostOffice po;
  po.InstallEnglish();
  po.Write("Mailvane.ini",
           Lines({"[Config]", "LogScreen=0", "AddressLimit=2", "", "[List Chat]", "File=00000001",
                  "Type=O", "Archive=U", "Reply=Poster", "", "[List Staff]", "File=00000002",
                  "Type=O", "Archive=U", "Reply=Poster"}));
  po.Write("00000001.INI", Lines({"Al at HQ", "Bo at HQ", "Cy at HQ"}));
  po.Write("00000002.INI", Lines({"bo at hq", "Di at HQ", "Al at HQ"}));
  po.Write("inbox/1.msg",
           "From: Kim Lee at Branch\nTo: Chat at Mailvane, Chat at Mailvane\n"
           "Cc: Staff at Mailvane\nBcc: CHAT at Mailvane\nSubject: Plans\n\n"
           "See the plan.\n");
  po.Write("inbox/2.msg",
           "From: Kim Lee at Branch\nTo: Nolist at Mailvane, Chat at Mailvane\n"
           "Subject: Lunch\n\nWho is in?\n");
  EXPECT_EQ(Cycle(po, "03-01-2027 09:00:00"), 0);

  for (const std::string member : {"Al at HQ", "Bo at HQ", "Cy at HQ", "Di at HQ"}) {
    SCOPED_TRACE(member);
    const bool staff_only = member == "Di at HQ";
    EXPECT_EQ(po.List("mailboxes/" + member).size(), staff_only ? 1u : 2u);
  }
  EXPECT_EQ(po.List("mailboxes/Kim Lee at Branch"), std::vector<std::string>{"0001.msg"});
  EXPECT_NE(po.Read("mailboxes/Kim Lee at Branch/0001.msg").find("Who is in?"), std::string::npos);
}

}  // namespace
}  // namespace mailvane::po
