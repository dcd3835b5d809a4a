// Command lines of command mail: which text lines are commands, and how a
// command line splits into its command word and two parameters.
#ifndef MAILVANE_COMMANDS_COMMAND_LINE_H_
#define MAILVANE_COMMANDS_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <string_view>

namespace mailvane {

// The command text of a line of a command mail's text (leading blanks and
// a tab removed, a final " F=MAIL" cut), or nullopt for a line that is no
// command: empty, a "Text item:" line, or one that begins with "^" or a
// character sorting before "?".
std::optional<std::string> CommandText(std::string_view line);

struct CommandLine {
  std::string word;
  std::string parameter1;
  std::string parameter2;
  // Where parameter 1 stands in the line, its quotes included, and where
  // parameter 2 begins; npos when there is none.
  size_t parameter1_begin = std::string::npos;
  size_t parameter1_end = std::string::npos;
  size_t parameter2_begin = std::string::npos;
};

CommandLine SplitCommandLine(std::string_view line);

// Splits text at its first blank, or without one its first tab, into the
// part before and the part after; without either, all of it and "".
std::pair<std::string, std::string> SplitAtBlank(std::string_view text);

// The command line as it may be shown and logged: a password given to
// PASSWORD, PASS, SETPASSWORD, SETPASS or SET PASS/PASSWORD, and the token
// of CONFIRM, is replaced by eight asterisks. Also masks the split's parameters.
std::string MaskPasswords(std::string_view line, CommandLine& shown);

// A line of mail as it may be logged: when its command text (CommandText)
// gives a password, that password is masked as MaskPasswords masks it and
// the rest of the line is kept byte for byte; any other line is returned
// as it is.
std::string MaskedMailLine(std::string_view line);

}  // namespace mailvane

#endif  // MAILVANE_COMMANDS_COMMAND_LINE_H_
