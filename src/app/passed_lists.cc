/*
 * Reads the lists header line of an incoming message into a PassedLists and builds the line its
 * distributed copies carry. IsListsLine recognises the line, ReadListsLine cuts it at the commas,
 * and TakeEntry sorts each entry into a list number of this server or a foreign name kept as text.
 * ListsLine later joins both kinds with the lists distributing the message now. A list number is
 * held twice, in order in ours and as a flag in has_, so numbers must go in through Add to keep
 * the two in step.
 */
#include "app/passed_lists.h"

#include <algorithm>

#include "config/list_table.h"
#include "support/address.h"
#include "support/text.h"

namespace mailvane {
namespace {

// The cast matters where char is signed: a byte of 0x80 or more would be negative there and pass
// for a control byte. A tab inside an entry counts as one, while tabs at its ends are trimmed
// before this test.
bool HasControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

std::string_view TrimmedEntry(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// An entry without a post office gets the primary gateway's, so "Chat" is looked up like "Chat At"
// that post office. Kept foreign entries go out again in ListsLine, which is why control bytes,
// such as a line break, are refused first.
void TakeEntry(Trace& trace, const Config& config, std::string_view entry, PassedLists& passed) {
  const Settings& s = config.settings;
  if (entry.empty() || HasControlByte(entry)) return;
  const std::string post_office = TrimBlanks(AddressPostOffice(entry, s.primary_gateway_po));
  if (IsGatewayPostOffice(post_office, s.gateway_po)) {
    const std::string mailbox = TrimBlanks(AddressMailbox(entry));
    if (int32_t n = GetListNum(trace, config, mailbox); n > 0) passed.Add(n);
    return;
  }
  // An entry over either bound is dropped whole, not cut, since a shortened name would name
  // something else. The bound on the count also keeps the duplicate search below short.
  if (passed.others.size() >= PassedLists::kMaxOthers ||
      entry.size() > PassedLists::kMaxOtherSize) {
    return;
  }
  for (const std::string& other : passed.others) {
    if (EqualsIgnoreCase(other, entry)) return;
  }
  passed.others.emplace_back(entry);
}

}  // namespace

// The sign is tested before the cast, as a negative number would become a huge size_t.
bool PassedLists::Has(int32_t list) const {
  return list > 0 && static_cast<size_t>(list) < has_.size() && has_[list];
}

void PassedLists::Add(int32_t list) {
  if (list <= 0 || Has(list)) return;
  // The flags are indexed by the list number itself: adding list 5 to an empty set makes six
  // flags, and flag 0 stays unused.
  if (static_cast<size_t>(list) >= has_.size()) has_.resize(list + 1);
  has_[list] = true;
  ours.push_back(list);
}

// The size test comes first because it makes both line[0] and the byte after the name readable.
// That byte must be the colon, so a longer header name with the same beginning does not match.
bool IsListsLine(std::string_view line) {
  // Called for every header line: the first byte rules out nearly all.
  return line.size() > kListsHeaderName.size() && (line[0] == 'X' || line[0] == 'x') &&
         StartsWithIgnoreCase(line, kListsHeaderName) && line[kListsHeaderName.size()] == ':';
}

// The line must have passed IsListsLine, as substr throws when the line is shorter than the name
// and its colon. After the last comma, find gives npos and substr takes all that is left; "A,,B"
// yields three entries, the middle one empty.
void ReadListsLine(Trace& trace, const Config& config, std::string_view line, PassedLists& passed) {
  std::string_view rest = line.substr(kListsHeaderName.size() + 1);
  while (true) {
    const size_t comma = rest.find(',');
    TakeEntry(trace, config, TrimmedEntry(rest.substr(0, comma)), passed);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

// Nothing is checked for duplicates between before and now; the caller keeps them apart. With no
// entries at all the result is the bare prefix.
std::string ListsLine(const Config& config, const PassedLists& before,
                      std::span<const std::pair<int32_t, int32_t>> now) {
  std::string line(kListsHeaderPrefix);
  bool first = true;
  auto add = [&](std::string_view entry) {
    if (!first) line += ", ";
    first = false;
    line += entry;
  };
  auto add_list = [&](int32_t n) {
    add(config.list(n).name);
    line += " At ";
    line += config.settings.primary_gateway_po;
  };
  for (int32_t n : before.ours) add_list(n);
  for (const auto& [n, list_line] : now) add_list(n);
  for (const std::string& other : before.others) add(other);
  return line;
}

}  // namespace mailvane
