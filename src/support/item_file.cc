/*
 * Takes comma-separated items apart and writes them back in double quotes. SplitItems cuts one
 * line into owned strings, while ReadItemAt steps through a whole buffer, the caller carrying the
 * position from call to call. Both take a quoted item as it stands, commas included, and skip
 * spaces and tabs in front of an unquoted one. ReadRecord gathers a fixed number of items from an
 * open file instead.
 */
#include "support/item_file.h"

#include "support/text.h"

namespace mailvane {

std::vector<std::string> SplitItems(std::string_view line) {
  std::vector<std::string> items;
  size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::string item;
    if (i < line.size() && line[i] == '"') {
      size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) {
        items.emplace_back(line.substr(i + 1));
        return items;
      }
      item = line.substr(i + 1, close - i - 1);
      // Text between the closing quote and the next comma is dropped: "a"x,b gives a and b.
      size_t comma = line.find(',', close + 1);
      items.push_back(std::move(item));
      if (comma == std::string_view::npos) return items;
      i = comma + 1;
    } else {
      // A comma at the end of the line yields one more, empty item, and an empty line yields a
      // single empty item.
      size_t comma = line.find(',', i);
      std::string_view raw =
          line.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i);
      items.push_back(TrimTrailingBlanks(raw));
      if (comma == std::string_view::npos) return items;
      i = comma + 1;
    }
  }
}

std::string QuoteItems(const std::vector<std::string>& items) {
  std::string line;
  QuoteItemsInto(items, line);
  return line;
}

void QuoteItemsInto(const std::vector<std::string>& items, std::string& line) {
  size_t size = 0;
  // Two quotes and a comma for each item, one byte more than needed in total, so the appends below
  // never reallocate.
  for (const std::string& item : items) size += item.size() + 3;
  line.clear();
  line.reserve(size);
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) line += ',';
    line += '"';
    line += items[i];
    line += '"';
  }
}

ItemRead ReadRecord(InputFile& in, size_t count, std::vector<std::string>& items) {
  // ReadItem empties each item first: the strings keep their room.
  items.resize(count);
  for (size_t i = 0; i < count; ++i) {
    ItemRead result = in.ReadItem(items[i]);
    if (result == ItemRead::kItem) continue;
    if (result == ItemRead::kEnd && i == 0) return ItemRead::kEnd;
    // The items after the failing one are untouched and may still hold text of an earlier record.
    return ItemRead::kUnterminated;
  }
  return ItemRead::kItem;
}

ItemRead ReadItemAt(std::string_view bytes, size_t& position, std::string_view& item) {
  size_t i = position;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t')) ++i;
  // Unlike in SplitItems, a comma that ends the buffer is followed by kEnd, not by an empty item.
  if (i == bytes.size()) {
    position = i;
    item = {};
    return ItemRead::kEnd;
  }
  if (bytes[i] == '"') {
    const size_t close = bytes.find('"', i + 1);
    if (close == std::string_view::npos) {
      item = bytes.substr(i + 1);
      position = bytes.size();
      return ItemRead::kUnterminated;
    }
    item = bytes.substr(i + 1, close - i - 1);
    // Whatever follows the closing quote up to the end of the field.
    const size_t end = bytes.find_first_of(",\n", close + 1);
    position = end == std::string_view::npos ? bytes.size() : end + 1;
    return ItemRead::kItem;
  }
  // The line feed bounds the comma search, so an item never runs into the next line: a, line feed,
  // b,c reads a and leaves position at 2.
  const size_t line_end = bytes.find('\n', i);
  const size_t limit = line_end == std::string_view::npos ? bytes.size() : line_end;
  const size_t comma = bytes.substr(0, limit).find(',', i);
  const size_t stop = comma != std::string_view::npos ? comma : line_end;
  std::string_view raw =
      bytes.substr(i, stop == std::string_view::npos ? bytes.size() - i : stop - i);
  position = stop == std::string_view::npos ? bytes.size() : stop + 1;
  // The CR of a CR LF line end is not part of the item.
  if (stop == line_end && line_end != std::string_view::npos && !raw.empty() &&
      raw.back() == '\r') {
    raw.remove_suffix(1);
  }
  while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
  item = raw;
  return ItemRead::kItem;
}

}  // namespace mailvane
