/*
 * Searches, trims, splits and converts byte strings without keeping any state between calls.
 * Letter case is folded for ASCII only, and a blank is the space character alone, so tabs survive
 * trimming. The number conversions do not report errors: input without a usable value gives 0, and
 * the narrowing ones clamp to the range of their result.
 */
#include "support/text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace mailvane {

std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToUpperChar(c);
  return out;
}

// An empty needle is found at 0. Otherwise one pass runs for each case of the needle's last
// character, and best keeps the earlier of their two matches.
size_t FindIgnoreCase(std::string_view text, std::string_view needle) {
  if (needle.empty()) return 0;
  if (needle.size() > text.size()) return std::string_view::npos;
  // Candidates end where the needle's last character stands; found with
  // memchr for each case of it.
  const char last = needle.back();
  const char upper = ToUpperChar(last);
  const char lower = (upper >= 'A' && upper <= 'Z') ? static_cast<char>(upper - 'A' + 'a') : upper;
  const size_t first_end = needle.size() - 1;
  size_t best = std::string_view::npos;
  for (char c : {upper, lower}) {
    // No match can end before first_end, so start below cannot go negative: for "ab" the scan
    // begins at index 1, and a hit at 2 means a start of 1.
    size_t from = first_end;
    while (from < text.size()) {
      const void* hit = std::memchr(text.data() + from, c, text.size() - from);
      if (hit == nullptr) break;
      const size_t end = static_cast<const char*>(hit) - text.data();
      const size_t start = end - first_end;
      // Hits come in rising order, so the first match of a pass is its earliest; the second pass
      // counts only if it beats the first.
      if (start < best && EqualsIgnoreCase(text.substr(start, needle.size()), needle)) {
        best = start;
        break;
      }
      from = end + 1;
    }
    // A last character that is not a letter has one form, so a second pass would repeat the first.
    if (c == upper && upper == lower) break;
  }
  return best;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool StartsWithAny(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    if (StartsWith(text, prefix)) return true;
  }
  return false;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  // The size test must come first: with a longer suffix the subtraction would wrap and substr
  // would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string TrimLeadingBlanks(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

std::string TrimTrailingBlanks(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string TrimBlanks(std::string_view text) {
  return TrimTrailingBlanks(TrimLeadingBlanks(text));
}

std::string Tail(std::string_view text, size_t n) {
  return n < text.size() ? std::string(text.substr(n)) : std::string();
}

// Entries are compared whole, blanks included: "a, b" lists "a" and " b", not "b". An empty list
// counts as one empty entry, which an empty name matches.
bool IsListedName(std::string_view name, std::string_view comma_list) {
  size_t start = 0;
  while (true) {
    size_t comma = comma_list.find(',', start);
    std::string_view entry = comma_list.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (EqualsIgnoreCase(entry, name)) return true;
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}

std::string FirstCommaEntry(std::string_view text) {
  return std::string(text.substr(0, text.find(',')));
}

// Finds the extent of the number by hand and passes only that part to strtod, so forms strtod also
// knows, such as "0x10" or "inf", are not taken; both give 0 here.
double LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t digits_start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  size_t mantissa_digits = i - digits_start;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const size_t frac_start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    mantissa_digits += i - frac_start;
  }
  if (mantissa_digits == 0) return 0;
  size_t end = i;
  // The exponent counts only if a digit follows it: "12e+" ends after 12. A 'd' may mark it as
  // well, and is changed to 'e' for strtod, so "1d2" gives 100.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const size_t exp_start = j;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    if (j > exp_start) end = j;
  }
  std::string number(text.substr(start, end - start));
  for (char& c : number) {
    if (c == 'd' || c == 'D') c = 'e';
  }
  double value = std::strtod(number.c_str(), nullptr);
  // A number too large for a double, such as "1e999", comes back infinite and is turned into 0.
  return std::isfinite(value) ? value : 0;
}

std::string SignedText(int64_t value) {
  return value >= 0 ? " " + std::to_string(value) : std::to_string(value);
}

std::string PlainNumber(float value) {
  if (!std::isfinite(value)) return "0";
  char buffer[64];
  // Without a precision to_chars writes the fewest digits that read back as the same float, so
  // 4.5f gives "4.5" and 20 gives "20".
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return "0";
  return std::string(buffer, result.ptr);
}

int16_t RoundToInt16(double value) {
  if (!(value == value)) return 0;  // NaN
  // Under the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
  // Clamping precedes the cast, which is undefined for values out of range.
  double rounded = std::nearbyint(value);
  if (rounded > 32767) return 32767;
  if (rounded < -32768) return -32768;
  return static_cast<int16_t>(rounded);
}

float ToSingle(double value) {
  constexpr double kMax = 3.4028234663852886e38;
  if (!(value == value)) return 0;
  if (value > kMax) return static_cast<float>(kMax);
  if (value < -kMax) return static_cast<float>(-kMax);
  return static_cast<float>(value);
}

bool HasLineBreak(std::string_view text) {
  // Called for every member of a posting: two memchr scans are cheaper
  // than a general search for either character.
  return std::memchr(text.data(), '\n', text.size()) != nullptr ||
         std::memchr(text.data(), '\r', text.size()) != nullptr;
}

std::string OnOneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return line;
}

}  // namespace mailvane
