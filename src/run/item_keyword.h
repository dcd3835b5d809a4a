// Recognition of the item keyword lines of the export format ("Message:",
// "Contents:", "Text item:" ...).
#ifndef MAILVANE_RUN_ITEM_KEYWORD_H_
#define MAILVANE_RUN_ITEM_KEYWORD_H_

#include <string>
#include <string_view>

#include "config/settings.h"
#include "support/file_system.h"
#include "support/import_format.h"

namespace mailvane {

// The keyword of a line (in any case; returned upper case, with its
// colon) or "". With
// ExportMethod "I" a keyword line is followed by a numeric line, which is
// consumed with it; without that line the text is no keyword and the read
// position is put back.
std::string ItemKeyword(const Settings& settings, InputFile& in, std::string_view line);

}  // namespace mailvane

#endif  // MAILVANE_RUN_ITEM_KEYWORD_H_
