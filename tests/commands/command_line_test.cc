/*
 * Checks in tables how one line of mail turns into a command and how its password is kept out of
 * sight. A line is first judged and trimmed by CommandText, then cut by SplitCommandLine into a
 * word and two parameters. MaskPasswords needs both the line and that split, since it hides the
 * password in each. MaskedMailLine takes a raw mail line alone and leaves it unchanged when it is
 * no password command.
 */
#include "commands/command_line.h"

#include <gtest/gtest.h>

namespace mailvane {
namespace {

// The first character after the leading blanks decides. The byte 0xe4 must pass as a letter, so
// the comparison has to treat bytes as unsigned; "^" and "Text item:" are turned down although
// they sort after "?".
TEST(CommandTextTest, WhichLinesAreCommands) {
  const struct {
    const char* line;
    const char* command;  // nullptr: no command
  } cases[] = {
      {"SUBSCRIBE chat", "SUBSCRIBE chat"},
      {"   subscribe chat", "subscribe chat"},
      {"  \t  HELP", "HELP"},
      {"\t\tHELP", nullptr},  // only one tab goes; the second sorts before "?"
      {"?", "?"},
      {"> quoted HELP", nullptr},
      {"-- signature", nullptr},
      {"1. SUBSCRIBE chat", nullptr},
      {"^B70", nullptr},
      {"Text item: x", nullptr},
      {"   ", nullptr},
      {"SUBSCRIBE chat f=Mail", "SUBSCRIBE chat"},
      {"\xe4nderung", "\xe4nderung"},
  };
  for (const auto& c : cases) {
    std::optional<std::string> text = CommandText(c.line);
    if (c.command == nullptr) {
      EXPECT_FALSE(text.has_value()) << c.line;
    } else {
      EXPECT_EQ(text.value_or("<none>"), c.command) << c.line;
    }
  }
}

// One blank or tab ends the word, so a second blank leaves the first parameter empty and moves
// "chat" to the second. Quotes are taken off a balanced first parameter only; the second keeps its
// quotes and its trailing blanks.
TEST(SplitCommandLineTest, WordAndTwoParameters) {
  const struct {
    const char* line;
    const char* word;
    const char* p1;
    const char* p2;
  } cases[] = {
      {"HELP", "HELP", "", ""},
      {"SUBSCRIBE chat", "SUBSCRIBE", "chat", ""},
      {"SUBSCRIBE  chat", "SUBSCRIBE", "", "chat"},
      {"ADD chat Jo Smith at HQ", "ADD", "chat", "Jo Smith at HQ"},
      {"CREATE \"Book Club\"   \"Books we read\"", "CREATE", "Book Club", "\"Books we read\""},
      {"CREATE \"unbalanced quote", "CREATE", "\"unbalanced", "quote"},
      {"SET\tchat\tNOMAIL", "SET", "chat", "NOMAIL"},
      {"SET chat DIGEST weekly ", "SET", "chat", "DIGEST weekly "},
  };
  for (const auto& c : cases) {
    CommandLine split = SplitCommandLine(c.line);
    EXPECT_EQ(split.word, c.word) << c.line;
    EXPECT_EQ(split.parameter1, c.p1) << c.line;
    EXPECT_EQ(split.parameter2, c.p2) << c.line;
  }
}

TEST(MaskPasswordsTest, PasswordsNeverShow) {
  const struct {
    const char* line;
    const char* shown;
  } cases[] = {
      {"PASSWORD s3cret", "PASSWORD ********"},
      {"pass \"two words\" x", "pass ******** x"},
      {"SETPASSWORD newpw FOR jo at hq", "SETPASSWORD ******** FOR jo at hq"},
      {"SET PASSWORD newpw FOR jo", "SET PASSWORD ******** FOR jo"},
      {"set pass newpw", "set pass ********"},
      {"PASSWORD", "PASSWORD"},
      // A second blank leaves the command's password empty; what follows
      // is still the sender's password.
      {"PASSWORD  s3cret", "PASSWORD  ********"},
      {"SETPASSWORD  newpw FOR jo", "SETPASSWORD  ******** FOR jo"},
      {"SET PASSWORD  newpw", "SET PASSWORD  ********"},
      {"SET chat NOMAIL", "SET chat NOMAIL"},
      // A confirmation code is as good as a password while it is pending.
      {"CONFIRM s3cret", "CONFIRM ********"},
      {"confirm  s3cret", "confirm  ********"},
  };
  for (const auto& c : cases) {
    CommandLine shown = SplitCommandLine(c.line);
    EXPECT_EQ(MaskPasswords(c.line, shown), c.shown);
    // The split of "PASSWORD s3cret" holds the password as its first parameter, so the call above
    // must also overwrite the split it is given, not just return a masked line.
    EXPECT_EQ(shown.parameter1.find("s3cret"), std::string::npos);
    EXPECT_EQ(shown.parameter2.find("newpw"), std::string::npos);
  }
}

// A line of mail for the log: the password of a command line is masked
// in place, every other byte of the line kept.
TEST(MaskPasswordsTest, MailLinesKeepAllButThePassword) {
  // A quoted password is masked whole, its blank included. The "F=MAIL" that CommandText would cut
  // off has to stay here, and a password word behind "Subject:" or ">" is not at the command's
  // place, so it is left alone.
  const struct {
    const char* line;
    const char* shown;
  } cases[] = {
      {"PASSWORD s3cret", "PASSWORD ********"},
      {"   \t pass \"s 3\" more", "   \t pass ******** more"},
      {"SETPASS s3cret F=MAIL", "SETPASS ******** F=MAIL"},
      {"set pass s3cret  for jo", "set pass ********  for jo"},
      {"Subject: PASSWORD s3cret", "Subject: PASSWORD s3cret"},
      {"> PASSWORD quoted", "> PASSWORD quoted"},
      {"SUBSCRIBE chat", "SUBSCRIBE chat"},
      {"", ""},
      {"   ", "   "},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskedMailLine(c.line), c.shown) << c.line;
}

}  // namespace
}  // namespace mailvane
