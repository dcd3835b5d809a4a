/*
 * Puts exported mails through one whole run and takes the replies apart again. Answer builds a
 * single mail and goes through Replies, which clears what an earlier run left before it runs the
 * program and splits Mailvane.adm into messages.
 */
#include "testing/command_mail_fixture.h"

#include <cstdio>

namespace mailvane::testing {

std::vector<Strings> CommandMailTest::Replies(const Strings& exported, const std::string& now) {
  po.Write("Mailvane.adm", "");
  po.Write("Mailvane.imp", "");
  // Each exchange stands alone: the day's count of answered mail with it.
  std::remove(po.PathOf("Replies.ini").c_str());
  po.Write("Mailvane.exp", Lines(exported));
  po.RunOnce(now);
  return Messages(po.Read("Mailvane.adm"));
}

std::vector<Strings> CommandMailTest::AnswersOfEachReply(const Strings& exported) {
  std::vector<Strings> answers;
  for (const Strings& reply : Replies(exported)) answers.push_back(Answers(reply));
  return answers;
}

Strings CommandMailTest::Answer(const std::string& from, const Strings& commands,
                                const std::string& now) {
  std::vector<Strings> replies = Replies(Mail(from, commands), now);
  // A wrong count fails the test but does not stop it, so no reply must still yield an empty list.
  EXPECT_EQ(replies.size(), 1u);
  return replies.empty() ? Strings{} : Answers(replies[0]);
}

}  // namespace mailvane::testing
