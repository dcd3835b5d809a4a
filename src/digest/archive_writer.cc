#include "digest/archive_writer.h"

#include <algorithm>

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
  if (s.RedirectCserve != 1 || ToUpper(AddressPostOffice(sender, s.PrimaryGateWayPO)) != "CSERVE") {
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

void ArchiveMessage(Run& run, OutputFile& archive, uint64_t message_start) {
  TraceScope scope(run.trace, "ArchiveMessage", "am_ret");
  const Settings& s = run.settings();
  ExportReader reader(run);
  InputFile& in = reader.file();

  const std::string& language = s.DefaultLanguage;
  std::string labels[3] = {run.language.ResStr("dighdf", language) + ": ",
                           run.language.ResStr("dighds", language) + ": ",
                           run.language.ResStr("dighdd", language) + ": "};
  size_t width = 0;
  for (const std::string& label : labels) width = std::max(width, label.size());
  for (std::string& label : labels) label.resize(width, ' ');

  in.Seek(message_start);
  std::string line;
  in.ReadLine(line);
  ItemKeyword(s, in, ToUpper(line));  // the posting's own "Message:" line

  archive.WriteLine("");
  archive.WriteLine(std::string(60, '='));
  bool body = false;
  while (in.ReadLine(line)) {
    std::string upper = ToUpper(line);
    std::string keyword = ItemKeyword(s, in, upper);
    if (keyword == "CONTENTS:") {
      body = true;
      break;
    }
    if (keyword == "MESSAGE:") {
      return;
    }
    if (StartsWith(line, "From: ")) {
      archive.WriteLine(labels[0] + ArchivedSender(s, line.substr(6)));
    } else if (StartsWith(upper, "SUBJECT: ")) {
      archive.WriteLine(labels[1] + line.substr(9));
    } else if (StartsWith(upper, "DATE: ")) {
      archive.WriteLine(labels[2] + line.substr(6));
    }
  }
  ++run.stats.ArchiveMessagesWritten;
  archive.WriteLine(std::string(60, '-'));

  bool copying = true;
  bool in_internet_header = false;
  while (body && in.ReadLine(line)) {
    std::string upper = ToUpper(line);
    if (StartsWith(upper, "^B")) continue;
    std::string keyword = ItemKeyword(s, in, upper);
    if (keyword == "MESSAGE:") break;
    if (keyword == "FORWARD ITEM:" || keyword == "TEXT ITEM:") {
      copying = true;
      continue;
    }
    if (keyword == "FAX ITEM:" || keyword == "FILE ITEM:" || keyword == "GRAPHICS ITEM:") {
      copying = false;
      continue;
    }
    if (!copying) continue;
    if (keyword.empty() && (upper == "MESSAGE:" || upper == "CONTENTS:" ||
                            upper.find(" ITEM:") != std::string::npos)) {
      line = "***" + line;
    }
    if (StartsWith(upper, "SENDER: ") || StartsWith(upper, "RECEIVED: ")) {
      in_internet_header = true;
    }
    if (in_internet_header) {
      if (line.empty()) {
        in_internet_header = false;
        archive.WriteLine("");
      } else if (s.RFCMin != 1 || StartsWithAny(line, {"Subject:", "Organization:", "Message-ID:",
                                                       "From:", "cc:", "Follow-up:", "Newsgroups:",
                                                       "In-Reply-To:", "References:"})) {
        archive.WriteLine(line);
      }
      continue;
    }
    if (upper.find("REPLY SEPARATOR") != std::string::npos && !line.empty() &&
        (line.back() == ' ' || line.back() == '_' || line.back() == '-') && line.size() > 79) {
      line.resize(79);
    }
    archive.WriteLine(line);
  }
}

}  // namespace mailvane
