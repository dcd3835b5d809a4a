#include "digest/archive_writer.h"

#include <algorithm>
#include <array>

#include "run/export_reader.h"
#include "run/item_keyword.h"
#include "support/address.h"
#include "support/dates.h"
#include "support/file_error.h"
#include "support/line_append.h"
#include "support/text.h"

namespace mailvane {
namespace {

// The sender as archived: CompuServe gateway forms of Internet and X.400
// addresses get their own post office.
std::string ArchivedSender(const Settings& s, std::string_view sender) {
  if (s.redirect_cserve != 1 ||
      ToUpper(AddressPostOffice(sender, s.primary_gateway_po)) != "CSERVE") {
    return std::string(sender);
  }
  auto rebuild = [&](size_t prefix, std::string_view po) {
    std::string rest(sender.substr(prefix));
    rest.resize(rest.size() >= 6 ? rest.size() - 6 : 0);
    return rest + std::string(po);
  };
  if (StartsWithIgnoreCase(sender, "INTERNET:")) return rebuild(9, "Internet");
  if (StartsWithIgnoreCase(sender, "X400:")) return rebuild(5, "X400");
  return std::string(sender);
}

}  // namespace

std::unique_ptr<OutputFile> OpenArchiveFile(Run& run, const std::string& list_name,
                                            const std::string& file_base, std::string_view date) {
  const std::string name = ArchiveFileName(run, file_base, date);
  if (file_base.empty()) {
    run.log.WriteLog(2, "list " + list_name + " has no file base (no File= in Mailvane.ini)");
    run.log.WriteLog(2, "Archiving Failed on Digest File " + name);
    return nullptr;
  }
  if (run.progress != nullptr) run.progress->WillAppend(name);
  for (int attempt = 0;; ++attempt) {
    try {
      return OpenAppendLines(run.fs, name);
    } catch (const FileError& error) {
      const bool missing_folder = error.code() == kPathNotFound || error.code() == kFileNotFound;
      if (attempt > 0 || !missing_folder || run.fs.Exists(file_base)) {
        run.log.WriteLog(2, "Archiving Failed on Digest File " + name);
        return nullptr;
      }
    }
    run.log.WriteLog(
        3, "list folder " + file_base + " of list " + list_name + " missing - creating it");
    try {
      run.fs.MakeDirectory(file_base);
    } catch (const FileError&) {
      // The second open reports the failure.
    }
  }
}

std::string ArchiveFileName(Run& run, std::string_view file_base, std::string_view date) {
  return std::string(file_base) + "\\MV" + ConvDateFile(run.trace, date) + ".DGT";
}

namespace {

// The three header labels of an archived message (From, Subject, Date) in
// the default language, padded to one width.
std::array<std::string, 3> ArchiveLabels(Run& run) {
  const std::string& language = run.settings().default_language;
  std::array<std::string, 3> labels = {run.language.ResStr("dighdf", language) + ": ",
                                       run.language.ResStr("dighds", language) + ": ",
                                       run.language.ResStr("dighdd", language) + ": "};
  size_t width = 0;
  for (const std::string& label : labels) width = std::max(width, label.size());
  for (std::string& label : labels) label.resize(width, ' ');
  return labels;
}

// Where the header of the archived message ended.
enum class HeaderEnd { kContents, kNextMessage, kEndOfFile };

// Writes the separator and the labelled From, Subject and Date lines of
// the message's envelope.
HeaderEnd ArchiveHeader(Run& run, OutputFile& archive, InputFile& in) {
  const Settings& s = run.settings();
  const std::array<std::string, 3> labels = ArchiveLabels(run);
  archive.WriteLine("");
  archive.WriteLine(std::string(60, '='));
  std::string line;
  while (in.ReadLine(line)) {
    std::string upper = ToUpper(line);
    std::string keyword = ItemKeyword(s, in, upper);
    if (keyword == "CONTENTS:") return HeaderEnd::kContents;
    if (keyword == "MESSAGE:") return HeaderEnd::kNextMessage;
    if (StartsWith(line, "From: ")) {
      archive.WriteLine(labels[0] + ArchivedSender(s, line.substr(6)));
    } else if (StartsWith(upper, "SUBJECT: ")) {
      archive.WriteLine(labels[1] + line.substr(9));
    } else if (StartsWith(upper, "DATE: ")) {
      archive.WriteLine(labels[2] + line.substr(6));
    }
  }
  return HeaderEnd::kEndOfFile;
}

// Writes one line of a text item: a line that would read as a keyword
// marked, an Internet header kept whole or (RFCMin) to its main fields
// until its blank line, a long reply separator cut to 79 characters.
void ArchiveTextLine(const Settings& s, OutputFile& archive, std::string& line,
                     const std::string& upper, const std::string& keyword,
                     bool& in_internet_header) {
  if (keyword.empty() &&
      (upper == "MESSAGE:" || upper == "CONTENTS:" || upper.find(" ITEM:") != std::string::npos)) {
    line = "***" + line;
  }
  if (StartsWith(upper, "SENDER: ") || StartsWith(upper, "RECEIVED: ")) {
    in_internet_header = true;
  }
  if (in_internet_header) {
    if (line.empty()) {
      in_internet_header = false;
      archive.WriteLine("");
    } else if (s.rfc_min != 1 ||
               StartsWithAny(line, {"Subject:", "Organization:", "Message-ID:", "From:", "cc:",
                                    "Follow-up:", "Newsgroups:", "In-Reply-To:", "References:"})) {
      archive.WriteLine(line);
    }
    return;
  }
  if (upper.find("REPLY SEPARATOR") != std::string::npos && !line.empty() &&
      (line.back() == ' ' || line.back() == '_' || line.back() == '-') && line.size() > 79) {
    line.resize(79);
  }
  archive.WriteLine(line);
}

// Writes the text items of the message's contents, up to the next
// message; fax, file and graphics items are left out.
void ArchiveBody(Run& run, OutputFile& archive, InputFile& in) {
  const Settings& s = run.settings();
  bool copying = true;
  bool in_internet_header = false;
  std::string line;
  while (in.ReadLine(line)) {
    std::string upper = ToUpper(line);
    if (StartsWith(upper, "^B")) continue;
    std::string keyword = ItemKeyword(s, in, upper);
    if (keyword == "MESSAGE:") break;
    if (keyword == "FORWARD ITEM:" || keyword == "TEXT ITEM:") {
      copying = true;
    } else if (keyword == "FAX ITEM:" || keyword == "FILE ITEM:" || keyword == "GRAPHICS ITEM:") {
      copying = false;
    } else if (copying) {
      ArchiveTextLine(s, archive, line, upper, keyword, in_internet_header);
    }
  }
}

}  // namespace

void ArchiveMessage(Run& run, OutputFile& archive, uint64_t message_start) {
  TraceScope scope(run.trace, "ArchiveMessage", "am_ret");
  const Settings& s = run.settings();
  ExportReader reader(run);
  InputFile& in = reader.file();
  in.Seek(message_start);
  std::string line;
  in.ReadLine(line);
  ItemKeyword(s, in, ToUpper(line));  // the posting's own "Message:" line
  const HeaderEnd end = ArchiveHeader(run, archive, in);
  if (end == HeaderEnd::kNextMessage) return;
  ++run.stats.archive_messages_written;
  archive.WriteLine(std::string(60, '-'));
  if (end == HeaderEnd::kContents) ArchiveBody(run, archive, in);
}

}  // namespace mailvane
