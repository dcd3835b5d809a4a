/*
 * Tells keyword lines from lookalike body text, reading one line ahead under ExportMethod "I".
 */
#include "run/item_keyword.h"

#include "support/text.h"

namespace mailvane {

std::string ItemKeyword(const Settings& settings, InputFile& in, std::string_view line) {
  std::string_view keyword = KeywordPrefix(line);
  if (keyword.empty()) return "";
  if (settings.export_method == "I") {
    const uint64_t position = in.Tell();
    std::string next;
    if (!in.ReadLine(next)) return "";
    // A zero counts only as exactly "0"; "00" is put back.
    if (LeadingNumber(next) == 0 && next != "0") {
      in.Seek(position);
      return "";
    }
  }
  return std::string(keyword);
}

}  // namespace mailvane
