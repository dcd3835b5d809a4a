// Byte-string helpers shared by every subsystem: ASCII-only case folding,
// prefix tests, trimming, and the two number forms the program reads and
// writes (the leading-number rule, and numbers built into texts).
#ifndef MAILVANE_SUPPORT_TEXT_H_
#define MAILVANE_SUPPORT_TEXT_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace mailvane {

// Upper-cases a-z only; every other byte is kept as it is.
std::string ToUpper(std::string_view text);
inline char ToUpperChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Case-insensitive (ASCII) equality, prefix and suffix tests; inline, as every
// line of outside text is compared with the import keywords.
inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToUpperChar(a[i]) != ToUpperChar(b[i])) return false;
  }
  return true;
}
inline bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}
inline bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}
// One more byte of a 64-bit FNV-1a hash taken over upper-cased bytes, and
// the whole hash of a text: texts that differ only in case hash alike.
constexpr uint64_t kHashIgnoringCaseBasis = 14695981039346656037ULL;
inline uint64_t HashStepIgnoringCase(uint64_t hash, char c) {
  return (hash ^ static_cast<unsigned char>(ToUpperChar(c))) * 1099511628211ULL;
}
inline uint64_t HashIgnoringCase(std::string_view text) {
  uint64_t hash = kHashIgnoringCaseBasis;
  for (char c : text) hash = HashStepIgnoringCase(hash, c);
  return hash;
}
// Position of the first case-insensitive occurrence of needle, or npos.
size_t FindIgnoreCase(std::string_view text, std::string_view needle);

bool StartsWith(std::string_view text, std::string_view prefix);
bool StartsWithAny(std::string_view text, std::initializer_list<std::string_view> prefixes);
bool EndsWith(std::string_view text, std::string_view suffix);

// Blank means the space character, as the configuration files use it.
std::string TrimBlanks(std::string_view text);
std::string TrimTrailingBlanks(std::string_view text);
std::string TrimLeadingBlanks(std::string_view text);

// The text from position n on; "" when the text is shorter.
std::string Tail(std::string_view text, size_t n);

// True when text holds a CR or LF: a damaged record file can hold such an
// item (a quoted item runs to its closing quote), which written as an
// address would add lines of its own to an outgoing message.
bool HasLineBreak(std::string_view text);
// The text with each CR and LF made a blank.
std::string OnOneLine(std::string_view text);

// True when name is one of the entries of a comma-separated list (any
// case).
bool IsListedName(std::string_view name, std::string_view comma_list);

// The text before the first comma (all of it when there is none).
std::string FirstCommaEntry(std::string_view text);

// The leading-number rule: the longest decimal number at the start of the
// text after optional blanks (sign, digits, fraction, exponent); 0 when
// there is none. Never fails.
double LeadingNumber(std::string_view text);

// A number built into a text: one leading blank in front of a non-negative
// value (the sign position), none after. 12 -> " 12", -3 -> "-3".
std::string SignedText(int64_t value);

// A number written into a configuration file: plain decimal, no leading
// blank, no fraction when whole (20, 4.5).
std::string PlainNumber(float value);

// Rounds to the nearest 16-bit signed integer, saturating at the range.
int16_t RoundToInt16(double value);

// A number held as a single-precision value, saturating at its range.
float ToSingle(double value);

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_TEXT_H_
