#include "po/gateway_in.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/run_lock.h"
#include "po/files.h"
#include "po/gateway_settings.h"
#include "po/names.h"
#include "po/text_charset.h"
#include "support/backup_rewrite.h"
#include "support/file_error.h"
#include "support/file_system.h"
#include "support/text.h"

namespace mailvane::po {
namespace {

// A message file of the Maildir.
struct MaildirFile {
  std::string path;  // MAILDIR/new/NAME or MAILDIR/cur/NAME
  std::string name;
};

bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

std::vector<MaildirFile> MaildirFiles(const std::string& maildir) {
  std::vector<MaildirFile> files;
  RealFileSystem fs(maildir);
  for (const char* sub : {"new", "cur"}) {
    if (!IsDirectoryPath(maildir + "/" + sub)) continue;
    std::vector<std::string> names = fs.List(sub);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (name.empty() || name[0] == '.') continue;
      files.push_back({maildir + "/" + sub + "/" + name, name});
    }
  }
  return files;
}

// The bytes of a Maildir file, read without following a link; "" or the
// reason it cannot be read.
std::string ReadWhole(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return errno == ELOOP ? "a symbolic link, which the gateway does not follow"
                          : std::string(std::strerror(errno));
  }
  struct stat st;
  std::string problem;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) problem = "not a plain file";
  char buffer[65536];
  while (problem.empty()) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) problem = std::strerror(errno);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return problem;
}

// Flushes a directory's entries to the disk; "" or the failure.
std::string SyncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrnoText(directory);
  const bool ok = ::fsync(fd) == 0;
  const std::string problem = ok ? "" : ErrnoText(directory);
  ::close(fd);
  return problem;
}

std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Moves a Maildir file into the Maildir++ folder kKeptFolder (its cur/),
// on the disk before it returns; "" or the failure.
std::string KeepAside(const std::string& maildir, const MaildirFile& file) {
  const std::string kept = maildir + "/" + std::string(kKeptFolder);
  for (const std::string& dir : {kept, kept + "/cur", kept + "/new", kept + "/tmp"}) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return ErrnoText(dir);
  }
  const std::string target = kept + "/cur/" + file.name;
  if (::rename(file.path.c_str(), target.c_str()) != 0) return ErrnoText(target);
  std::string problem = SyncDirectory(kept + "/cur");
  if (problem.empty()) problem = SyncDirectory(Parent(file.path));
  return problem;
}

// Writes one mailbox message (its attachments first, the message file
// last) and has all of it on the disk; FileError on a failure, with none
// of the new files in place.
void WriteMailboxMessage(FileSystem& box, const std::string& base, const InternetMail& mail,
                         const std::vector<std::string>& recipients,
                         const GatewayContext& context) {
  AtomicGroup group(box);
  if (!mail.attachments.empty()) {
    const std::string folder = base + ".att";
    if (!box.IsDirectory(folder)) box.MakeDirectory(folder);
    std::vector<std::string> taken;
    for (const AttachmentData& attachment : mail.attachments) {
      std::string name = PlainFileName(attachment.name);
      for (int n = 2; std::any_of(taken.begin(), taken.end(),
                                  [&](const std::string& t) { return EqualsIgnoreCase(t, name); });
           ++n) {
        name = std::to_string(n) + "-" + PlainFileName(attachment.name);
      }
      taken.push_back(name);
      group.Add(folder + "/" + name).Write(attachment.bytes);
    }
  }
  OutputFile& out = group.Add(base + ".msg");
  for (const std::string& line : MailboxHeader(mail, recipients, context)) out.WriteLine(line);
  out.WriteLine("");
  for (const std::string& line : mail.thread_block) out.WriteLine(line);
  out.WriteLine("");
  for (const std::string& line : mail.text) out.WriteLine(line);
  group.Commit();
}

struct Tally {
  int handed_over = 0;
  int kept = 0;
  int status = 0;
};

void Fail(std::ostream& err, const std::string& file, const std::string& reason, Tally& tally) {
  err << "mailvane-po: " << file << ": " << reason << "; it stays in the Maildir\n";
  tally.status = 1;
}

// Hands one Maildir file over (or keeps it aside) and removes it from the
// Maildir once that is on the disk.
void HandOver(const GatewayInRequest& request, FileSystem& box, const GatewayContext& context,
              const MaildirFile& file, std::ostream& out, std::ostream& err, Tally& tally) {
  std::string bytes;
  std::string problem = ReadWhole(file.path, bytes);
  InternetMail mail;
  if (problem.empty()) problem = ConvertInternetMail(bytes, context, mail);
  if (!problem.empty()) return Fail(err, file.path, problem, tally);
  const std::string aside = KeptAsideReason(mail, context);
  if (!aside.empty()) {
    problem = KeepAside(request.maildir, file);
    if (!problem.empty()) return Fail(err, file.path, problem, tally);
    out << "mailvane-po: " << file.path << ": kept aside in " << request.maildir << "/"
        << kKeptFolder << ", not handed to the server: " << aside << "\n";
    ++tally.kept;
    return;
  }
  try {
    const std::string base = MailboxNameOf(file.name);
    int part = 0;
    for (const std::vector<std::string>& group : RecipientGroups(mail, context)) {
      const std::string name = part++ == 0 ? base : base + "-" + std::to_string(part);
      WriteMailboxMessage(box, name, mail, group, context);
    }
  } catch (const FileError& error) {
    return Fail(err, file.path, FileErrorText(error), tally);
  }
  if (mail.changed_characters > 0) {
    out << "mailvane-po: " << file.path << ": " << mail.changed_characters
        << " characters written in another form (transliterated, or \"?\" where " << context.charset
        << " has none)\n";
  }
  if (::unlink(file.path.c_str()) != 0) {
    return Fail(err, file.path, ErrnoText("handed over but not removed"), tally);
  }
  problem = SyncDirectory(Parent(file.path));
  if (!problem.empty()) err << "mailvane-po: " << problem << "\n";
  ++tally.handed_over;
}

// The conversion's view of the settings; "" or why the gateway cannot run.
std::string Context(const GatewayInRequest& request, GatewayContext& context) {
  RealFileSystem po(request.post_office_dir);
  GatewaySettings settings;
  std::string problem;
  try {
    problem = LoadGatewaySettings(po, settings);
  } catch (const FileError& error) {
    return FileErrorText(error);
  }
  if (!problem.empty()) return problem;
  if (!IsKnownCharset(settings.charset)) {
    return std::string(kGatewayIniName) + ": the character set \"" + settings.charset +
           "\" (Charset) is unknown";
  }
  const Settings& s = settings.server.settings;
  context.smtp_gateway = s.SMTPGateWay;
  context.domain = s.GateWayDomain;
  context.list_proc_name = s.ListProcName;
  context.charset = settings.charset;
  for (const ListEntry& list : settings.server.lists) context.lists.push_back(list.Name);
  return "";
}

}  // namespace

std::string MailboxNameOf(std::string_view maildir_file) {
  std::string name(maildir_file.substr(0, maildir_file.find(':')));
  for (char& c : name) {
    if (!IsNameByte(c)) c = '_';
  }
  if (name.empty() || name[0] == '.') name.insert(0, "m");
  return name;
}

std::vector<std::string> MailboxHeader(const InternetMail& mail,
                                       const std::vector<std::string>& recipients,
                                       const GatewayContext& context) {
  const std::string at = " at " + context.smtp_gateway;
  std::vector<std::string> header;
  for (const std::string& recipient : recipients) header.push_back("*To: " + recipient + at);
  // The post office's own recipient line: the message came in for this
  // address through the gateway. It names no post office of the server.
  header.push_back("To: " + recipients.front() + at);
  header.push_back("From: " + mail.sender + at);
  if (!mail.subject.empty()) header.push_back("Subject: " + mail.subject);
  if (!mail.date.empty()) header.push_back("Date: " + mail.date);
  if (!mail.priority.empty()) header.push_back("Priority: " + mail.priority);
  return header;
}

std::vector<std::vector<std::string>> RecipientGroups(const InternetMail& mail,
                                                      const GatewayContext& context) {
  std::vector<std::vector<std::string>> groups;
  std::vector<std::string> others;
  for (const std::string& recipient : mail.recipients) {
    if (IsCommandAddress(recipient, context)) {
      groups.push_back({recipient});
    } else {
      others.push_back(recipient);
    }
  }
  if (!others.empty()) groups.insert(groups.begin(), others);
  return groups;
}

int GatewayIn(const GatewayInRequest& request, std::ostream& out, std::ostream& err) {
  struct Folder {
    const std::string& path;
    const char* what;
  };
  for (const Folder& folder :
       {Folder{request.maildir, "Maildir"}, Folder{request.mailbox_dir, "mailbox folder"},
        Folder{request.post_office_dir, "post office directory"}}) {
    if (!IsDirectoryPath(folder.path)) {
      err << "mailvane-po: " << folder.path << ": no such " << folder.what << "\n";
      return 1;
    }
  }
  GatewayContext context;
  const std::string problem = Context(request, context);
  if (!problem.empty()) {
    err << "mailvane-po: gateway-in: " << problem << "\n";
    return 1;
  }
  // The export and the server wait for the hand-over, and it for them.
  RunLock lock(request.post_office_dir);
  RealFileSystem box(request.mailbox_dir);
  Tally tally;
  std::vector<MaildirFile> files;
  try {
    files = MaildirFiles(request.maildir);
  } catch (const FileError& error) {
    err << "mailvane-po: " << FileErrorText(error) << "\n";
    return 1;
  }
  for (const MaildirFile& file : files) HandOver(request, box, context, file, out, err, tally);
  out << "mailvane-po: " << tally.handed_over << " message" << (tally.handed_over == 1 ? "" : "s")
      << " handed over from " << request.maildir << " to " << request.mailbox_dir << ", "
      << tally.kept << " kept aside\n";
  return tally.status;
}

}  // namespace mailvane::po
