/*
 * Stores an export plan as lines of tab-separated fields and reads it back. A plan becomes one
 * "mailbox" line followed by one "move" line for each message. Names are escaped as they are
 * written and unescaped only after a line has been split at its tabs, so a tab or line break
 * inside a file name cannot upset the format.
 */
#include "po/export_journal.h"

#include "run/file_names.h"
#include "support/backup_rewrite.h"

namespace mailvane::po {
namespace {

// A name on one field of a line: "%", tab, CR and LF as "%" and two hex
// digits.
std::string Escaped(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (char c : name) {
    // "%" is escaped too, so that a name which already holds the text "%09" is written as "%2509"
    // and comes back as that text, not as a tab.
    if (c == '%' || c == '\t' || c == '\r' || c == '\n') {
      const auto byte = static_cast<unsigned char>(c);
      text += '%';
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
    } else {
      text += c;
    }
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescaped(std::string_view text) {
  std::string name;
  for (size_t i = 0; i < text.size(); ++i) {
    // A "%" without two upper-case hex digits after it is kept as it stands.
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      name += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      name += text[i];
    }
  }
  return name;
}

std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    // An empty last field counts: a move without an attachment folder ends in a tab and still
    // gives the four fields the reader asks for.
    fields.push_back(
        Unescaped(line.substr(start, tab == std::string_view::npos ? tab : tab - start)));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

std::string ExportTempName(FileSystem& po) { return po.Resolve(kExportFileName) + ".mv$"; }

void WriteExportJournal(FileSystem& po, const ExportPlan& plan) {
  AtomicFile file(po, kExportJournalName);
  file.out().WriteLine("mailbox\t" + Escaped(plan.mailbox));
  for (const ExportMove& move : plan.moves) {
    file.out().WriteLine("move\t" + Escaped(move.message) + "\t" + Escaped(move.target) + "\t" +
                         Escaped(move.attachment_folder));
  }
  file.Commit();
}

std::optional<ExportPlan> ReadExportJournal(FileSystem& po) {
  if (!po.Exists(kExportJournalName)) return std::nullopt;
  ExportPlan plan;
  std::unique_ptr<InputFile> in = po.OpenRead(kExportJournalName);
  std::string line;
  while (in->ReadLine(line)) {
    const std::vector<std::string> fields = Fields(line);
    // The field count is tested before the fields are indexed; a line of another shape is passed
    // over.
    if (fields.size() == 2 && fields[0] == "mailbox") plan.mailbox = fields[1];
    if (fields.size() == 4 && fields[0] == "move") {
      plan.moves.push_back({fields[1], fields[2], fields[3]});
    }
  }
  return plan;
}

}  // namespace mailvane::po
