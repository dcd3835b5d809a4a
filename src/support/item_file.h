// Item files: records of comma-separated items. Reading follows the rules
// of InputFile::ReadItem; records are written as items in double quotes
// separated by commas, one record per line.
#ifndef MAILVANE_SUPPORT_ITEM_FILE_H_
#define MAILVANE_SUPPORT_ITEM_FILE_H_

#include <string>
#include <string_view>
#include <vector>

#include "support/file_system.h"

namespace mailvane {

// Splits one line into items by the item reading rules; a quote left open
// runs to the end of the line.
std::vector<std::string> SplitItems(std::string_view line);

// One record line: every item in double quotes, separated by commas. An
// item cannot hold a double quote; callers refuse such values before.
std::string QuoteItems(const std::vector<std::string>& items);
// QuoteItems into line (its room kept for the next).
void QuoteItemsInto(const std::vector<std::string>& items, std::string& line);

// Reads count items into items. Returns kItem when all were read, kEnd
// when the file was at its end before the first, kUnterminated when it
// ended part-way (a read past the end).
ItemRead ReadRecord(InputFile& in, size_t count, std::vector<std::string>& items);

// InputFile::ReadItem over bytes held in memory: reads the item at
// position into item (a view of bytes) and moves position past it.
ItemRead ReadItemAt(std::string_view bytes, size_t& position, std::string_view& item);

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_ITEM_FILE_H_
