#include "support/import_format.h"

#include "support/text.h"

namespace mailvane {
namespace {

constexpr std::string_view kKeywords[] = {
    "FORWARD ITEM:",  "FAX ITEM:",  "MESSAGE:",   "CONTENTS:",
    "GRAPHICS ITEM:", "TEXT ITEM:", "FILE ITEM:",
};

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The keyword a line begins with, given the line's first colon.
std::string_view KeywordBefore(std::string_view line, size_t colon) {
  // The shortest keyword has 8 characters, the longest 14.
  if (colon < 7 || colon > 13 || colon == std::string_view::npos) return {};
  std::string_view candidate = line.substr(0, colon + 1);
  for (std::string_view keyword : kKeywords) {
    if (EqualsIgnoreCase(candidate, keyword)) return keyword;
  }
  return {};
}

}  // namespace

std::string_view KeywordPrefix(std::string_view line) {
  return KeywordBefore(line, line.find(':'));
}

bool ReadsAsImportKeyword(std::string_view line) {
  if (StartsWith(line, kTextMark)) return false;
  // Every keyword and directive holds a colon, so the line's colons are
  // all there is to look at: a keyword or "Include:" ends at the first
  // one, and " item:" may end at any.
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  if (!KeywordBefore(line, colon).empty()) return true;
  if (colon == 7 && EqualsIgnoreCase(line.substr(0, 7), "INCLUDE")) return true;
  for (; colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
    if (colon >= 5 && EqualsIgnoreCase(line.substr(colon - 5, 5), " ITEM")) {
      return true;
    }
  }
  return false;
}

bool ReadsAsImportHeaderKeyword(std::string_view line) {
  if (StartsWith(line, kTextMark)) return false;
  return !KeywordPrefix(line).empty() || StartsWithIgnoreCase(line, "INCLUDE:");
}

bool IsItemDataLine(std::string_view line) {
  if (line.empty()) return false;
  for (char c : line) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

}  // namespace mailvane
