#include "app/subject_prefix.h"

#include "support/text.h"

namespace mailvane {
namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) { return IsLetter(c) || IsDigit(c); }

// The length of a reply or forward lead at the start of text ("Re: ",
// "FWD:", "Re[2]: ", "AW:"), blanks after it included; 0 when there is
// none. A lead is one to four letters, an optional count in brackets,
// parentheses or after "^", and a colon.
size_t LeadLength(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && i < 4 && IsLetter(text[i])) ++i;
  if (i == 0) return 0;
  if (i < text.size() && (text[i] == '[' || text[i] == '(' || text[i] == '^')) {
    const char close = text[i] == '[' ? ']' : text[i] == '(' ? ')' : '\0';
    size_t j = i + 1;
    while (j < text.size() && IsDigit(text[j])) ++j;
    if (j == i + 1) return 0;
    if (close != '\0') {
      if (j >= text.size() || text[j] != close) return 0;
      ++j;
    }
    i = j;
  }
  if (i >= text.size() || text[i] != ':') return 0;
  ++i;
  while (i < text.size() && text[i] == ' ') ++i;
  return i;
}

bool StartsWithPrefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size() || !EqualsIgnoreCase(text.substr(0, prefix.size()), prefix)) {
    return false;
  }
  // "News" is not carried by "Newsletter"; "[Staff]" is by "[Staff]x".
  return text.size() == prefix.size() || !IsWordChar(prefix.back()) ||
         !IsWordChar(text[prefix.size()]);
}

}  // namespace

std::string ExpandPrefix(std::string_view forward_prefix, std::string_view list_name) {
  std::string_view p = forward_prefix;
  if (p.size() >= 7 && p.front() == '#' && p.back() == '#' &&
      EqualsIgnoreCase(p.substr(2, 4), "LIST")) {
    return std::string(1, p[1]) + std::string(list_name) + p[6];
  }
  return std::string(p);
}

bool CarriesPrefix(std::string_view subject, std::string_view prefix) {
  if (prefix.empty()) return false;
  std::string_view rest = subject;
  while (rest.size() > 0 && rest.front() == ' ') rest.remove_prefix(1);
  while (true) {
    if (StartsWithPrefix(rest, prefix)) return true;
    const size_t lead = LeadLength(rest);
    if (lead == 0) return false;
    rest.remove_prefix(lead);
  }
}

std::string PrefixedSubject(std::string_view subject, std::string_view prefix) {
  if (prefix.empty() || CarriesPrefix(subject, prefix)) return std::string(subject);
  return std::string(prefix) + " " + std::string(subject);
}

}  // namespace mailvane
