// The shared fixture of the command mail tests: a post office with the
// marker language, whole runs over exported mails, and the replies and
// answers they leave in Mailvane.adm. Each test suite writes its own
// Mailvane.ini and list files in SetUp.
#ifndef MAILVANE_TESTS_TESTING_COMMAND_MAIL_FIXTURE_H_
#define MAILVANE_TESTS_TESTING_COMMAND_MAIL_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/mail_builder.h"
#include "testing/post_office.h"

namespace mailvane::testing {

class CommandMailTest : public ::testing::Test {
 protected:
  static constexpr const char* kNow = "12-22-2026 10:00:00";

  CommandMailTest() { po.InstallMarkerLanguage(); }

  // The reply messages of one run over the exported lines; the reply and
  // import files start empty.
  std::vector<Strings> Replies(const Strings& exported, const std::string& now = kNow);
  // The answers of each reply of one such run.
  std::vector<Strings> AnswersOfEachReply(const Strings& exported);
  // The answers to one command mail from sender, which must get one reply.
  Strings Answer(const std::string& from, const Strings& commands, const std::string& now = kNow);

  PostOffice po;
};

}  // namespace mailvane::testing

#endif  // MAILVANE_TESTS_TESTING_COMMAND_MAIL_FIXTURE_H_
