#include "po/mailbox_message.h"

#include <algorithm>
#include <cerrno>

#include "app/passed_lists.h"
#include "po/files.h"
#include "po/names.h"
#include "support/file_error.h"
#include "support/text.h"

namespace mailvane::po {
namespace {

// Header names a message file may use, as the export spells them. The
// lists line is the server's record of the lists a copy passed through;
// it goes with the copy when it comes back to the server.
constexpr std::string_view kHeaderNames[] = {"From",    "To",   "Cc",       "Bcc",
                                             "Subject", "Date", "Priority", kListsHeaderName};

bool IsRecipientName(std::string_view name) {
  return name == "To" || name == "Cc" || name == "Bcc";
}

// The canonical spelling of a header name, "" when it is not one.
std::string_view HeaderName(std::string_view name) {
  for (std::string_view known : kHeaderNames) {
    if (EqualsIgnoreCase(known, name)) return known;
  }
  return {};
}

// Appends one recipient line per address of a To:, Cc: or Bcc: value;
// "" or the reason the line is refused.
std::string TakeRecipients(std::string_view name, const std::string& value, MailboxMessage& message,
                           int& recipients) {
  const std::string prefix = std::string(name) + ": ";
  size_t start = 0;
  while (true) {
    size_t comma = value.find(',', start);
    std::string address = TrimBlanks(
        value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (address.empty()) return "an empty address in the " + std::string(name) + ": line";
    message.header.push_back(prefix + address);
    ++recipients;
    if (comma == std::string::npos) return "";
    start = comma + 1;
  }
}

// Checks one header line and appends its export lines; "" or the reason
// the line is refused.
std::string TakeHeaderLine(const std::string& line, MailboxMessage& message, int& froms,
                           int& recipients, bool& subject, bool& priority) {
  const size_t colon = line.find(':');
  std::string_view name =
      colon == std::string::npos ? std::string_view() : HeaderName(line.substr(0, colon));
  // "*To: ", "*Cc: ", "*Bcc: " name an address without delivering to it,
  // as the server's copies name their lists; they go into the export as
  // they are and count as no recipient.
  if (colon != std::string::npos && colon > 1 && line[0] == '*') {
    std::string_view starred = HeaderName(line.substr(1, colon - 1));
    if (IsRecipientName(starred)) {
      message.header.push_back("*" + std::string(starred) + ": " +
                               TrimBlanks(line.substr(colon + 1)));
      return "";
    }
  }
  if (name.empty()) {
    return "not a header line (From:, To:, Cc:, Bcc:, Subject:, Date:, "
           "Priority:, X-Mailvane-Lists:): \"" +
           line + "\"";
  }
  const std::string value = TrimBlanks(line.substr(colon + 1));
  const std::string prefix = std::string(name) + ": ";
  if (IsRecipientName(name)) return TakeRecipients(name, value, message, recipients);
  if (name == "From") {
    if (value.empty()) return "an empty From: line";
    if (++froms > 1) return "a second From: line";
  } else if (name == "Subject") {
    if (subject) return "a second Subject: line";
    subject = true;
  } else if (name == "Date") {
    if (value.empty()) return "an empty Date: line";
    if (message.has_date) return "a second Date: line";
    message.has_date = true;
  } else if (name == "Priority") {
    if (priority) return "a second Priority: line";
    priority = true;
    for (std::string_view level : {"Low", "Normal", "Urgent"}) {
      if (EqualsIgnoreCase(value, level)) {
        message.header.push_back(prefix + std::string(level));
        return "";
      }
    }
    return "a priority other than Low, Normal or Urgent: \"" + value + "\"";
  }
  message.header.push_back(prefix + value);
  return "";
}

}  // namespace

bool IsMessageFileName(std::string_view name) {
  return name.size() > 4 && name.front() != '.' &&
         EqualsIgnoreCase(name.substr(name.size() - 4), ".msg");
}

std::string AttachmentFolderName(std::string_view message_file) {
  return std::string(message_file.substr(0, message_file.size() - 4)) + ".att";
}

namespace {

// Reads the header block of the open message file into message; false
// with fault's line and reason when it is not a header the export takes.
bool ReadHeader(InputFile& in, MailboxMessage& message, MessageFault& fault) {
  int froms = 0;
  int recipients = 0;
  bool subject = false;
  bool priority = false;
  int number = 0;
  std::string line;
  while (in.ReadLine(line)) {
    ++number;
    if (line.empty()) break;
    std::string reason = TakeHeaderLine(line, message, froms, recipients, subject, priority);
    if (!reason.empty()) {
      fault.line = number;
      fault.reason = reason;
      return false;
    }
  }
  message.text_start = in.Tell();
  if (froms == 0 || recipients == 0) {
    fault.line = std::max(number, 1);
    fault.reason =
        froms == 0 ? "the header has no From: line" : "the header has no To:, Cc: or Bcc: line";
    return false;
  }
  return true;
}

// Finds the attachments of the message file in the folder beside it;
// false with fault's file and reason when one cannot be exported.
bool FindAttachments(FileSystem& fs, MailboxMessage& message, MessageFault& fault) {
  const std::string folder = AttachmentFolderName(message.file);
  if (!fs.Exists(folder)) return true;
  message.attachment_folder = fs.Resolve(folder);
  fault.file = message.attachment_folder;
  if (!fs.IsDirectory(folder)) {
    fault.reason = "an attachment folder that is not a folder";
    return false;
  }
  std::vector<std::string> names = fs.List(message.attachment_folder);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name.front() == '.') continue;
    const std::string path = message.attachment_folder + "/" + name;
    // Opened without following a link: a link in the folder (or the
    // folder itself a link) would attach any file the tool can read.
    uint64_t size = 0;
    const int error = NoFollowOpenError(fs, path, &size);
    if (error != 0) {
      fault.file = path;
      fault.reason = error == ELOOP ? "an attachment that is a symbolic link or lies "
                                      "behind one, which the export does not follow"
                                    : "an attachment that is not a plain file";
      return false;
    }
    message.attachments.push_back({path, PlainFileName(name), size});
  }
  return true;
}

}  // namespace

bool ReadMailboxMessage(FileSystem& fs, const std::string& file, MailboxMessage& message,
                        MessageFault& fault) {
  message = MailboxMessage();
  message.file = file;
  fault = MessageFault{file, 0, ""};
  std::unique_ptr<InputFile> in;
  try {
    in = fs.OpenReadNoFollow(file);
  } catch (const FileError& error) {
    if (error.os_error() != ELOOP) throw;
    fault.reason = "a symbolic link, which the export does not follow";
    return false;
  }
  if (!ReadHeader(*in, message, fault)) return false;
  in.reset();
  return FindAttachments(fs, message, fault);
}

}  // namespace mailvane::po
