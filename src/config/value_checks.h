// The checks of a Mailvane.ini value that the keys of the file share: each
// says what is wrong with a value its key takes. They name the lines the
// run warns about and mailvane --check reports; none changes what is read.
#ifndef MAILVANE_CONFIG_VALUE_CHECKS_H_
#define MAILVANE_CONFIG_VALUE_CHECKS_H_

#include <string>
#include <string_view>

namespace mailvane {

// What is wrong with a value a key takes, "" when nothing is.
using ValueCheck = std::string (*)(std::string_view value);

// A flag: "0" or "1".
std::string FlagCheck(std::string_view value);

// A number of 0 or more; a value that is none reads as 0.
std::string NumberCheck(std::string_view value);

// A limit: a number of 0 or more (0 lifts it); anything else is ignored,
// so that a mistyped value never lifts a limit.
std::string LimitCheck(std::string_view value);

// A number above 0; anything else is ignored.
std::string PositiveCheck(std::string_view value);

// A date mm-dd-yyyy, after leading blanks.
std::string DateCheck(std::string_view value);

// One of the letters, in any case, as the value's first character.
std::string LetterCheck(std::string_view value, std::string_view letters);

// LetterCheck as a ValueCheck, for a fixed set of letters.
template <const char* kLetters>
std::string LetterCheckOf(std::string_view value) {
  return LetterCheck(value, kLetters);
}

}  // namespace mailvane

#endif  // MAILVANE_CONFIG_VALUE_CHECKS_H_
