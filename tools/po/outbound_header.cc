/*
 * Gathers what is known about a queued message from two places: the header lines the server wrote
 * and an Internet header block that may open the text. TakeEmbeddedHeader removes that block from
 * the caller's text and returns its thread ids. ReadHeaderFacts sorts the server's lines into
 * HeaderFacts, which SendingList and IsServerMail then match against the configured lists, server
 * names and gateway post offices.
 */
#include "po/outbound_header.h"

#include "support/address.h"
#include "support/text.h"

namespace mailvane::po {
namespace {

// TakeField picks these by index, so their order is fixed. The colon belongs to each name because
// TakeField compares with the colon included.
constexpr std::string_view kCarried[] = {"Message-ID:", "In-Reply-To:", "References:"};
// An embedded block longer than this is no block the gateway wrote.
constexpr size_t kMaxBlockLines = 500;

bool IsFieldLine(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (char c : line.substr(0, colon)) {
    // Bytes from 0x80 up fail here whether char is signed (negative, so below a blank) or unsigned
    // (above 0x7f).
    if (c <= ' ' || c >= 0x7f) return false;
  }
  return true;
}

// The well-formed ids of a field value, blank-separated.
std::string IdsOf(std::string_view value, bool only_first) {
  std::string ids;
  size_t at = 0;
  // Text between ids is skipped and a malformed id dropped: "<a@b> x <c d> <e@f>" gives "<a@b>
  // <e@f>". A "<" that is never closed ends the search.
  while ((at = value.find('<', at)) != std::string_view::npos) {
    const size_t end = value.find('>', at);
    if (end == std::string_view::npos) break;
    const std::string_view id = value.substr(at, end - at + 1);
    if (IsMessageId(id)) {
      if (!ids.empty()) ids += ' ';
      ids += id;
      if (only_first) break;
    }
    at = end + 1;
  }
  return ids;
}

void TakeField(std::string_view field, ThreadIds& ids) {
  const size_t colon = field.find(':');
  const std::string_view name = field.substr(0, colon + 1);
  const std::string_view value = field.substr(colon + 1);
  // A repeated field replaces the earlier value, even when the repeat holds no well-formed id.
  if (EqualsIgnoreCase(name, kCarried[0])) ids.message_id = IdsOf(value, true);
  if (EqualsIgnoreCase(name, kCarried[1])) ids.in_reply_to = IdsOf(value, false);
  if (EqualsIgnoreCase(name, kCarried[2])) ids.references = IdsOf(value, false);
}

bool OpensBlock(std::string_view line) {
  if (StartsWith(line, "Received: ") || StartsWithIgnoreCase(line, "Sender: ")) return true;
  for (std::string_view name : kCarried) {
    if (StartsWithIgnoreCase(line, name)) return true;
  }
  return false;
}

// The value after a header line's name, or nullptr when the line is not
// one of that name ("Name: value", any case).
const char* ValueOf(const std::string& line, std::string_view prefix) {
  // The result points into line's own buffer, so it must not outlive line or a change to it.
  return StartsWithIgnoreCase(line, prefix) ? line.c_str() + prefix.size() : nullptr;
}

// Sets *list only when it returns true; the pointer then refers to an element of config.lists and
// lasts no longer than that vector's elements stay in place.
bool IsOurList(const Config& config, std::string_view address, const ListEntry** list) {
  const std::string post_office =
      TrimBlanks(AddressPostOffice(address, config.settings.primary_gateway_po));
  if (!IsGatewayPostOffice(post_office, config.settings.gateway_po)) return false;
  const std::string name = TrimBlanks(AddressMailbox(address));
  for (const ListEntry& entry : config.lists) {
    if (EqualsIgnoreCase(entry.name, name)) {
      *list = &entry;
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsMessageId(std::string_view id) {
  if (id.size() < 3 || id.size() > 250 || id.front() != '<' || id.back() != '>') return false;
  for (char c : id.substr(1, id.size() - 2)) {
    if (c <= ' ' || c >= 0x7f || c == '<' || c == '>') return false;
  }
  return true;
}

ThreadIds TakeEmbeddedHeader(std::vector<std::string>& text) {
  ThreadIds ids;
  if (text.empty() || !OpensBlock(text[0])) return ids;
  size_t end = 0;
  // This first pass only checks. Returning from it leaves text whole and the ids empty, so an
  // ordinary text that merely begins like a block loses nothing.
  while (end < text.size() && !text[end].empty()) {
    const std::string& line = text[end];
    const bool continuation = line[0] == ' ' || line[0] == '\t';
    if (end >= kMaxBlockLines || (!continuation && !IsFieldLine(line))) return ids;
    ++end;
  }
  std::string field;
  for (size_t i = 0; i < end; ++i) {
    if (text[i][0] == ' ' || text[i][0] == '\t') {
      // A folded line is joined with its leading blank kept. The field is complete only when the
      // next one starts, which is why the last is taken after the loop.
      field += text[i];
      continue;
    }
    if (!field.empty()) TakeField(field, ids);
    field = text[i];
  }
  if (!field.empty()) TakeField(field, ids);
  // The empty line goes with the block: three header lines before it remove four lines. Without an
  // empty line the block reaches the end of text, and the minimum keeps the erase in range.
  text.erase(text.begin(),
             text.begin() + static_cast<std::ptrdiff_t>(std::min(end + 1, text.size())));
  return ids;
}

HeaderFacts ReadHeaderFacts(const std::vector<std::string>& header) {
  HeaderFacts facts;
  for (const std::string& line : header) {
    if (const char* value = ValueOf(line, "From: ")) facts.from.push_back(TrimBlanks(value));
    for (std::string_view prefix : {"To: ", "*To: "}) {
      if (const char* value = ValueOf(line, prefix)) facts.to.push_back(TrimBlanks(value));
    }
    for (std::string_view prefix : {"cc: ", "*cc: "}) {
      if (const char* value = ValueOf(line, prefix)) facts.cc.push_back(TrimBlanks(value));
    }
    if (const char* value = ValueOf(line, "Subject: ")) facts.subject = value;
    if (const char* value = ValueOf(line, "Date: ")) facts.date = TrimBlanks(value);
    if (const char* value = ValueOf(line, "Priority: ")) facts.priority = TrimBlanks(value);
    if (const char* value = ValueOf(line, "X-Mailvane-Lists: ")) {
      // "A, B" gives "A" and "B". Entries of several such lines are appended in order, so the
      // latest list stands last, as SendingList expects.
      std::string_view rest = value;
      while (!rest.empty()) {
        const size_t comma = rest.find(',');
        facts.passed_lists.push_back(TrimBlanks(rest.substr(0, comma)));
        rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
      }
    }
  }
  return facts;
}

const ListEntry* SendingList(const Config& config, const HeaderFacts& facts) {
  const ListEntry* list = nullptr;
  // Walking backwards finds the latest list first, and entries that are not ours are stepped over:
  // with A and B ours and X foreign, "A, B, X" gives B.
  for (auto entry = facts.passed_lists.rbegin(); entry != facts.passed_lists.rend(); ++entry) {
    if (IsOurList(config, *entry, &list)) return list;
  }
  for (const std::string& from : facts.from) {
    if (IsOurList(config, from, &list)) return list;
  }
  return nullptr;
}

bool IsServerMail(const Config& config, const HeaderFacts& facts) {
  if (facts.from.empty()) return false;
  // Only the first sender decides; a server name in a later From: line does not make it server
  // mail.
  const std::string& from = facts.from.front();
  const std::string post_office =
      TrimBlanks(AddressPostOffice(from, config.settings.primary_gateway_po));
  return IsGatewayPostOffice(post_office, config.settings.gateway_po) &&
         IsListedName(TrimBlanks(AddressMailbox(from)), config.settings.list_proc_name);
}

}  // namespace mailvane::po
