#include "run/item_keyword.h"

#include "support/text.h"

namespace mailvane {
namespace {

constexpr std::string_view kKeywords[] = {
    "FORWARD ITEM:", "FAX ITEM:",  "MESSAGE:",  "CONTENTS:",
    "GRAPHICS ITEM:", "TEXT ITEM:", "FILE ITEM:",
};

}  // namespace

std::string_view KeywordPrefix(std::string_view line) {
  // The shortest keyword has 8 characters, the longest 14.
  size_t colon = line.find(':');
  if (colon < 7 || colon > 13 || colon == std::string_view::npos) return {};
  std::string_view candidate = line.substr(0, colon + 1);
  for (std::string_view keyword : kKeywords) {
    if (EqualsIgnoreCase(candidate, keyword)) return keyword;
  }
  return {};
}

std::string ItemKeyword(const Settings& settings, InputFile& in,
                        std::string_view line) {
  std::string_view keyword = KeywordPrefix(line);
  if (keyword.empty()) return "";
  if (settings.ExportMethod == "I") {
    const uint64_t position = in.Tell();
    std::string next;
    if (!in.ReadLine(next)) return "";
    if (LeadingNumber(next) == 0 && next != "0") {
      in.Seek(position);
      return "";
    }
  }
  return std::string(keyword);
}

}  // namespace mailvane
