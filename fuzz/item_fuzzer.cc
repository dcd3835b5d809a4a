// The item reader of the auxiliary files (access.ini, Digest.ini,
// Proxies.ini, the [Lists] lines, member files read for addresses).
//
// Properties: reading always advances and ends; ReadRecord agrees with
// ReadItem; ReadItemAt (bytes in memory) agrees with ReadItem, item by
// item and position by position; SplitItems (one line) agrees with ReadItem on lines without a
// double quote; and records written by QuoteItems read back as the items
// they were made of. The first byte may move the data across the reader's
// buffer boundary, where an item is split between two buffer loads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "support/item_file.h"
#include "support/text.h"

namespace {

using mailvane::InputFile;
using mailvane::ItemRead;
using mailvane::fuzz::Broken;
using mailvane::fuzz::MemoryInput;

constexpr size_t kReaderBuffer = 64 * 1024;

std::vector<std::string> AllItems(InputFile& in, size_t limit) {
  std::vector<std::string> items;
  std::string item;
  while (true) {
    const uint64_t before = in.Tell();
    ItemRead result = in.ReadItem(item);
    if (result == ItemRead::kEnd) break;
    if (in.Tell() <= before) Broken("ReadItem did not advance");
    items.push_back(item);
    if (result == ItemRead::kUnterminated) break;
    if (items.size() > limit) Broken("more items than bytes");
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // With the first byte's high bit: blanks up to just before the buffer
  // boundary (blanks before an item are skipped, so the items stay).
  std::string bytes;
  if (data[0] & 0x80) bytes.assign(kReaderBuffer - (data[0] & 0x7f), ' ');
  bytes += input;
  const bool shifted = !bytes.empty() && bytes.size() != input.size();

  auto in = MemoryInput(bytes);
  const std::vector<std::string> items = AllItems(*in, bytes.size() + 1);

  // The same bytes read in memory: the same items, ending where ReadItem
  // ended each.
  auto positions_in = MemoryInput(bytes);
  size_t position = 0;
  std::string item;
  std::string_view in_memory;
  while (true) {
    const ItemRead result = positions_in->ReadItem(item);
    const ItemRead memory_result = mailvane::ReadItemAt(bytes, position, in_memory);
    if (result != memory_result || position != positions_in->Tell() ||
        (result != ItemRead::kEnd && in_memory != item)) {
      Broken("ReadItemAt disagrees with ReadItem");
    }
    if (result != ItemRead::kItem) break;
  }

  // The same bytes read into views, with a buffer of a size from the first
  // byte: the same items and positions.
  auto views_in = MemoryInput(bytes);
  views_in->LimitReadAhead(1 + data[0] % 61);
  std::string scratch;
  mailvane::ItemView view;
  for (size_t i = 0;; ++i) {
    const ItemRead result = views_in->ReadItem(view, scratch);
    if (result == ItemRead::kEnd) {
      if (i != items.size()) Broken("ReadItem into a view ended early");
      break;
    }
    if (i >= items.size() || view.text != items[i] ||
        view.line_break != mailvane::HasLineBreak(view.text)) {
      Broken("ReadItem into a view disagrees with ReadItem");
    }
    if (result == ItemRead::kUnterminated) break;
  }

  // Records of a width from the first byte hold the same items in order.
  const size_t width = 1 + data[0] % 7;
  auto records_in = MemoryInput(bytes);
  std::vector<std::string> from_records;
  std::vector<std::string> record;
  while (true) {
    ItemRead result = mailvane::ReadRecord(*records_in, width, record);
    if (result == ItemRead::kEnd) break;
    for (const std::string& item : record) from_records.push_back(item);
    if (result == ItemRead::kUnterminated) break;
  }
  if (from_records.size() < items.size() ||
      !std::equal(items.begin(), items.end(), from_records.begin())) {
    Broken("ReadRecord disagrees with ReadItem");
  }

  // One line without quotes: SplitItems gives the items ReadItem gives.
  if (!shifted && input.find_first_of("\"\n") == std::string::npos && !input.empty()) {
    std::vector<std::string> split = mailvane::SplitItems(input);
    // A line ending in a comma (and blanks) has an empty last item; the
    // stream reader finds the end of the file there instead.
    if (split.size() == items.size() + 1 && split.back().empty()) split.pop_back();
    if (split != items) Broken("SplitItems disagrees with ReadItem", input);
  }

  // Items without quotes or line ends, written as a record, read back.
  std::vector<std::string> clean;
  std::string current;
  for (char c : input) {
    if (c == '\x01') {
      clean.push_back(current);
      current.clear();
    } else if (c != '"' && c != '\n' && c != '\r') {
      current.push_back(c);
    }
  }
  clean.push_back(current);
  const std::string line = mailvane::QuoteItems(clean) + "\r\n";
  auto back = MemoryInput(line);
  std::vector<std::string> reread;
  if (mailvane::ReadRecord(*back, clean.size(), reread) != ItemRead::kItem || reread != clean) {
    Broken("a written record does not read back", line);
  }
  if (mailvane::SplitItems(line.substr(0, line.size() - 2)) != clean) {
    Broken("SplitItems does not read a written record back", line);
  }
  return 0;
}
