// The command-line reader and splitter of command mail: CommandText,
// SplitCommandLine and MaskPasswords on every line of the input.
//
// Properties: the split's positions lie inside the line and the
// parameters are the text at those positions; a password given to a
// password command never shows in the masked line: split again, the
// masked line has the mask where the password stood. The line log's form
// of a whole line (MaskedMailLine) holds exactly that masked command text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "commands/command_line.h"
#include "fuzz_support.h"
#include "support/text.h"

namespace {

using mailvane::CommandLine;
using mailvane::fuzz::Broken;

void CheckSplit(const std::string& line, const CommandLine& split) {
  const size_t npos = std::string::npos;
  if (split.parameter1_begin == npos) {
    if (split.word != line || !split.parameter1.empty() || !split.parameter2.empty()) {
      Broken("a line without a separator is not all word", line);
    }
    return;
  }
  if (split.parameter1_begin > line.size() || split.parameter1_end > line.size() ||
      split.parameter1_end < split.parameter1_begin ||
      (split.parameter2_begin != npos &&
       (split.parameter2_begin > line.size() || split.parameter2_begin < split.parameter1_end))) {
    Broken("split positions outside the line", line);
  }
  if (line.compare(0, split.word.size(), split.word) != 0) Broken("word is not the start", line);
  std::string at =
      line.substr(split.parameter1_begin, split.parameter1_end - split.parameter1_begin);
  if (at != split.parameter1 && at != "\"" + split.parameter1 + "\"") {
    Broken("parameter 1 is not the text at its position", line);
  }
  if (split.parameter2_begin != npos && line.substr(split.parameter2_begin) != split.parameter2) {
    Broken("parameter 2 is not the rest of the line", line);
  }
}

bool IsPasswordWord(const std::string& word) {
  const std::string upper = mailvane::ToUpper(word);
  return upper == "PASSWORD" || upper == "PASS" || upper == "SETPASSWORD" || upper == "SETPASS";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string raw = input.substr(start, end - start);
    start = end + 1;

    std::optional<std::string> text = mailvane::CommandText(raw);
    if (!text) continue;
    if (text->empty()) Broken("an empty command", raw);
    const std::string& line = *text;
    const CommandLine split = mailvane::SplitCommandLine(line);
    CheckSplit(line, split);

    CommandLine shown = split;
    const std::string masked = mailvane::MaskPasswords(line, shown);
    const CommandLine again = mailvane::SplitCommandLine(masked);
    const bool password_command = IsPasswordWord(split.word);
    const bool set_password = mailvane::ToUpper(split.word) == "SET" &&
                              (mailvane::ToUpper(split.parameter1) == "PASS" ||
                               mailvane::ToUpper(split.parameter1) == "PASSWORD");
    if (password_command && !split.parameter1.empty() &&
        again.parameter1.compare(0, 8, "********") != 0) {
      Broken("a password shows in the masked line", line);
    }
    const std::optional<std::string> logged = mailvane::CommandText(mailvane::MaskedMailLine(raw));
    if (!logged || *logged != masked) Broken("the logged line is not the masked one", raw);
    if (set_password && !mailvane::SplitAtBlank(split.parameter2).first.empty() &&
        again.parameter2.compare(0, 8, "********") != 0) {
      Broken("a SET PASSWORD password shows in the masked line", line);
    }
  }
  return 0;
}
