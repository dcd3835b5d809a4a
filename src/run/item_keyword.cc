#include "run/item_keyword.h"

#include "support/text.h"

namespace mailvane {
namespace {

constexpr std::string_view kKeywords[] = {
    "FORWARD ITEM:", "FAX ITEM:",  "MESSAGE:",  "CONTENTS:",
    "GRAPHICS ITEM:", "TEXT ITEM:", "FILE ITEM:",
};

}  // namespace

std::string_view KeywordPrefix(std::string_view upper_line) {
  size_t colon = upper_line.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string_view candidate = upper_line.substr(0, colon + 1);
  for (std::string_view keyword : kKeywords) {
    if (candidate == keyword) return keyword;
  }
  return {};
}

std::string ItemKeyword(const Settings& settings, InputFile& in,
                        std::string_view upper_line) {
  std::string_view keyword = KeywordPrefix(upper_line);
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
