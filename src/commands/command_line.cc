/*
 * Picks the command text out of a mail line, splits it into a word and two parameters, and blanks
 * out passwords for showing and logging. The split records offsets as well as text, and masking
 * uses them to overwrite the password inside the whole line. A split must therefore be passed to
 * masking with the very text it came from. The form for logging runs the three steps in turn and
 * puts the result back into the mail line.
 */
#include "commands/command_line.h"

#include "support/text.h"

namespace mailvane {
namespace {

constexpr std::string_view kMask = "********";

// A blank wins even when a tab stands before it: "A\tB C" splits after "A\tB".
size_t SeparatorOf(std::string_view text) {
  size_t blank = text.find(' ');
  return blank != std::string_view::npos ? blank : text.find('\t');
}

}  // namespace

std::optional<std::string> CommandText(std::string_view line) {
  size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view text = line.substr(start);
  if (text[0] == '\t') {
    text.remove_prefix(1);
    size_t rest = text.find_first_not_of(' ');
    text = rest == std::string_view::npos ? std::string_view() : text.substr(rest);
  }
  if (text.empty()) return std::nullopt;
  // The cast keeps bytes from 0x80 up from comparing as negative where char is signed, which would
  // drop such lines as sorting before "?".
  if (StartsWithIgnoreCase(text, "TEXT ITEM:") || text[0] == '^' ||
      static_cast<unsigned char>(text[0]) < '?') {
    return std::nullopt;
  }
  constexpr std::string_view kMailSuffix = " F=MAIL";
  if (text.size() >= kMailSuffix.size() &&
      EqualsIgnoreCase(text.substr(text.size() - kMailSuffix.size()), kMailSuffix)) {
    text.remove_suffix(kMailSuffix.size());
  }
  return std::string(text);
}

std::pair<std::string, std::string> SplitAtBlank(std::string_view text) {
  size_t separator = SeparatorOf(text);
  if (separator == std::string_view::npos) return {std::string(text), ""};
  return {std::string(text.substr(0, separator)), std::string(text.substr(separator + 1))};
}

// Only one separator is consumed between unquoted parts, so a second blank leaves parameter 1
// empty and moves the next word into parameter 2. An opening quote without a closing one is
// treated as ordinary text.
CommandLine SplitCommandLine(std::string_view line) {
  CommandLine split;
  size_t separator = SeparatorOf(line);
  if (separator == std::string_view::npos) {
    split.word = line;
    return split;
  }
  split.word = line.substr(0, separator);
  const size_t rest_begin = separator + 1;
  std::string_view rest = line.substr(rest_begin);
  split.parameter1_begin = rest_begin;
  if (!rest.empty() && rest[0] == '"') {
    size_t close = rest.find('"', 1);
    if (close != std::string_view::npos) {
      split.parameter1 = rest.substr(1, close - 1);
      // For GET "my file.txt" x, rest begins at 4 and close is 12, so parameter 1 ends at 17, past
      // its closing quote, and parameter 2 begins at 18.
      split.parameter1_end = rest_begin + close + 1;
      size_t after = rest.find_first_not_of(' ', close + 1);
      split.parameter2_begin = after == std::string_view::npos ? line.size() : rest_begin + after;
      split.parameter2 = line.substr(split.parameter2_begin);
      return split;
    }
  }
  size_t inner = SeparatorOf(rest);
  if (inner == std::string_view::npos) {
    split.parameter1 = rest;
    split.parameter1_end = line.size();
    return split;
  }
  split.parameter1 = rest.substr(0, inner);
  split.parameter1_end = rest_begin + inner;
  split.parameter2_begin = rest_begin + inner + 1;
  split.parameter2 = line.substr(split.parameter2_begin);
  return split;
}

namespace {

// Where a second blank left the command's password empty, the word the
// sender meant as the password stands first in parameter 2: it does not
// show either.
void MaskFirstWordOfParameter2(std::string& masked, CommandLine& shown) {
  // Without parameter 2 the offset is npos, and replace would throw.
  if (shown.parameter2_begin == std::string::npos) return;
  const size_t skip = shown.parameter2.find_first_not_of(' ');
  if (skip == std::string::npos) return;
  const size_t length = SplitAtBlank(std::string_view(shown.parameter2).substr(skip)).first.size();
  masked.replace(shown.parameter2_begin + skip, length, kMask);
  shown.parameter2.replace(skip, length, kMask);
}

}  // namespace

std::string MaskPasswords(std::string_view line, CommandLine& shown) {
  const std::string word = ToUpper(shown.word);
  std::string masked(line);
  if (word == "PASSWORD" || word == "PASS" || word == "SETPASSWORD" || word == "SETPASS" ||
      word == "CONFIRM") {
    if (!shown.parameter1.empty()) {
      // The range includes any quotes, so PASS "a b" becomes PASS ********. The offsets in shown
      // keep referring to the unmasked line.
      masked.replace(shown.parameter1_begin, shown.parameter1_end - shown.parameter1_begin, kMask);
      shown.parameter1 = kMask;
    } else {
      MaskFirstWordOfParameter2(masked, shown);
    }
    return masked;
  }
  const std::string target = ToUpper(shown.parameter1);
  if (word == "SET" && (target == "PASS" || target == "PASSWORD") &&
      shown.parameter2_begin != std::string::npos) {
    auto [password, rest] = SplitAtBlank(shown.parameter2);
    if (!password.empty()) {
      masked.replace(shown.parameter2_begin, password.size(), kMask);
      shown.parameter2.replace(0, password.size(), kMask);
    } else {
      MaskFirstWordOfParameter2(masked, shown);
    }
  }
  return masked;
}

std::string MaskedMailLine(std::string_view line) {
  const std::optional<std::string> text = CommandText(line);
  if (!text) return std::string(line);
  CommandLine shown = SplitCommandLine(*text);
  const std::string masked = MaskPasswords(*text, shown);
  if (masked == *text) return std::string(line);
  // The command text is the line without its leading blanks (and tab) and
  // without a final " F=MAIL": it first occurs where those blanks end.
  const size_t at = line.find(*text);
  // With "  PASS abc F=MAIL" the text "PASS abc" is found at 2, giving "  PASS ******** F=MAIL".
  // The tail is taken by the unmasked text's length, since the mask may be longer or shorter.
  return std::string(line.substr(0, at)) + masked + std::string(line.substr(at + text->size()));
}

}  // namespace mailvane
