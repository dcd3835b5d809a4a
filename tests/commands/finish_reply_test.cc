/*
 * Gives FinishReply a reply with 45 attachments and checks how its "File item:" lines are spread
 * over the caller's own message and the continuation messages that it adds. The text is read back
 * after the writer is closed.
 */
#include <gtest/gtest.h>

#include "commands/admin_response.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

TEST(FinishReplyTest, AttachmentsAreSplitOverContinuations) {
  testing::PostOffice po;
  testing::TestRun t(po);
  {
    auto adm = MessageWriter::Append(t->fs, "Mailvane.adm");
    CommandMail mail(*adm);
    mail.sender = "Jo at HQ";
    mail.reply_subject = "Re: files";
    for (int i = 0; i < 45; ++i) mail.attachments.push_back("00000001\\f" + std::to_string(i));
    FinishReply(t.run(), mail);
    adm->Close();
  }
  std::string text = po.Read("Mailvane.adm");
  auto messages = testing::Messages(text);
  ASSERT_EQ(messages.size(), 2u);  // the reply's own header is the caller's
  EXPECT_EQ(testing::CountLines(text, "File item: 00000001\\f0"), 1);
  int first = 0;
  for (const std::string& line : testing::SplitLines(text.substr(0, text.find("Message:")))) {
    first += line.rfind("File item: ", 0) == 0;
  }
  // 21 items stay in the reply itself, then 20 and 4 follow in the two continuations: 21 + 20 + 4
  // = 45, so none is lost or repeated.
  EXPECT_EQ(first, 21);
  for (int m = 0; m < 2; ++m) {
    int items = 0;
    for (const std::string& line : messages[m]) items += line.rfind("File item: ", 0) == 0;
    EXPECT_EQ(items, m == 0 ? 20 : 4);
    EXPECT_EQ(messages[m][3], "Subject: Re: files (cont.)");
  }
}

}  // namespace
}  // namespace mailvane
