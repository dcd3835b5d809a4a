/*
 * Turns the files of a Maildir into message files of a mailbox folder, or moves them to a folder
 * for kept mail. GatewayIn checks the directories and settings, takes the lock, lists the files
 * and passes them one by one to HandOver, which reads and converts a file and then keeps it aside
 * or delivers one message for each recipient group. The source file is removed after the last
 * delivery has succeeded, so a failure leaves it for another run, which derives the same mailbox
 * names again. One Tally collects the counts and the exit status over the whole run.
 */
#include "po/gateway_in.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/run_lock.h"
#include "po/delivery_report.h"
#include "po/files.h"
#include "po/gateway_settings.h"
#include "po/internet_message.h"
#include "po/mailbox_delivery.h"
#include "po/names.h"
#include "po/text_charset.h"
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

// The ranges are spelled out so that the answer does not depend on the locale and bytes above 127
// are turned down.
bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// Reads errno, so it has to be called before any other call that could change it.
std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Lists new/ before cur/, each sorted by name, which gives the same order for the same contents. A
// missing subfolder is skipped. A FileError from the listing goes up to GatewayIn, which ends the
// run before any message is touched.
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
  // The open descriptor is examined, not the path, so the check and the reads below concern the
  // same file even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) problem = "not a plain file";
  char buffer[65536];
  while (problem.empty()) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) problem = std::strerror(errno);
    // Zero is the end of the file and leaves problem empty. After a read error, bytes may hold the
    // first part of the file, so callers must look at the returned reason first.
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
  // The text is built before the descriptor is closed, since close may change errno.
  std::string problem = ok ? "" : ErrnoText(directory);
  ::close(fd);
  return problem;
}

// Expects a path with a "/" in it, as the paths built by MaildirFiles have.
std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Moves a Maildir file into the Maildir++ folder kKeptFolder (its cur/),
// on the disk before it returns; "" or the failure.
std::string KeepAside(const std::string& maildir, const MaildirFile& file) {
  const std::string kept = maildir + "/" + std::string(kKeptFolder);
  // The order matters: mkdir makes one level at a time, so the folder itself comes before its
  // three subfolders. One that exists from an earlier run is accepted.
  for (const std::string& dir : {kept, kept + "/cur", kept + "/new", kept + "/tmp"}) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return ErrnoText(dir);
  }
  const std::string target = kept + "/cur/" + file.name;
  if (::rename(file.path.c_str(), target.c_str()) != 0) return ErrnoText(target);
  // The rename changed two directories. The one that gained the entry is flushed first, then the
  // one that lost it.
  std::string problem = SyncDirectory(kept + "/cur");
  if (problem.empty()) problem = SyncDirectory(Parent(file.path));
  return problem;
}

// One mailbox message of a converted mail, as the delivery writes it.
class GatewayContent : public MailboxContent {
 public:
  // Keeps references to all three arguments, so they must outlive this object.
  GatewayContent(const InternetMail& mail, const std::vector<std::string>& recipients,
                 const GatewayContext& context)
      : mail_(mail), recipients_(recipients), context_(context) {
    // Plain names, distinct in any case: a second "a.txt" is "2-a.txt".
    for (const AttachmentData& attachment : mail.attachments) {
      const std::string plain = PlainFileName(attachment.name);
      std::string name = plain;
      // The test ignores case and covers the numbered names too. For "a.txt", "A.TXT" and "a.txt"
      // the names are "a.txt", "2-A.TXT" and "3-a.txt", because "2-a.txt" differs from the second
      // only in case.
      for (int n = 2; Taken(name); ++n) name = std::to_string(n) + "-" + plain;
      names_.push_back(name);
    }
  }

  const std::vector<std::string>& AttachmentNames() const override { return names_; }

  // The index serves for names_ and mail_.attachments alike; the constructor adds one name per
  // attachment, in the same order.
  void WriteAttachment(size_t index, OutputFile& out) override {
    out.Write(mail_.attachments[index].bytes);
  }

  void WriteMessage(OutputFile& out) override {
    for (const std::string& line : MailboxHeader(mail_, recipients_, context_)) {
      out.WriteLine(line);
    }
    // This blank line ends the header. It and the one after the thread block are written even when
    // the block is empty, so the text always follows a second blank line.
    out.WriteLine("");
    for (const std::string& line : mail_.thread_block) out.WriteLine(line);
    out.WriteLine("");
    for (const std::string& line : mail_.text) out.WriteLine(line);
  }

 private:
  bool Taken(const std::string& name) const {
    return std::any_of(names_.begin(), names_.end(),
                       [&](const std::string& taken) { return EqualsIgnoreCase(taken, name); });
  }

  const InternetMail& mail_;
  const std::vector<std::string>& recipients_;
  const GatewayContext& context_;
  std::vector<std::string> names_;
};

// The server's bounce record of a delivery report: from the gateway
// itself (a mailbox without "@"), to the server's bounce address.
class BounceRecordContent : public MailboxContent {
 public:
  BounceRecordContent(const std::vector<FailedDelivery>& failures, const BounceContext& context,
                      const InternetMail& mail)
      : failures_(failures), context_(context), mail_(mail) {}

  // Stays empty: a bounce record has no attachments, which is why WriteAttachment has nothing to
  // do.
  const std::vector<std::string>& AttachmentNames() const override { return names_; }
  void WriteAttachment(size_t, OutputFile&) override {}

  void WriteMessage(OutputFile& out) override {
    out.WriteLine("To: " + context_.server_address);
    out.WriteLine("From: MAILER-DAEMON at " + context_.smtp_gateway);
    out.WriteLine("Subject: Delivery report from " + mail_.sender);
    out.WriteLine("Date: " + mail_.date);
    out.WriteLine("");
    for (const FailedDelivery& failure : failures_) {
      out.WriteLine(BounceRecordLine(failure, context_));
    }
  }

 private:
  const std::vector<FailedDelivery>& failures_;
  const BounceContext& context_;
  const InternetMail& mail_;
  std::vector<std::string> names_;
};

// The settings as the conversions of mail and of delivery reports see them.
struct Contexts {
  GatewayContext mail;
  BounceContext bounce;
};

// A file that fails is counted in neither number and shows only in status, so the two counts can
// add up to less than the files found.
struct Tally {
  int handed_over = 0;
  int kept = 0;
  int status = 0;
};

// Sets the status to 1, and nothing sets it back, so one failed file decides the exit status
// however many succeed after it.
void Fail(std::ostream& err, const std::string& file, const std::string& reason, Tally& tally) {
  err << "mailvane-po: " << file << ": " << reason << "; it stays in the Maildir\n";
  tally.status = 1;
}

// Hands one Maildir file over (or keeps it aside) and removes it from the
// Maildir once that is on the disk.
// The failures a kept-aside delivery report names handed to the server as
// a bounce record (before the report leaves the Maildir, so a repeated
// hand-over finds it in place); the note for the report, "" for none.
std::string HandBounces(FileSystem& box, const Contexts& contexts, const MaildirFile& file,
                        std::string_view bytes, const InternetMail& mail) {
  const std::vector<FailedDelivery> failures =
      ReadDeliveryReport(bytes, mail.recipients, contexts.bounce);
  if (failures.empty()) return "";
  BounceRecordContent content(failures, contexts.bounce, mail);
  // The suffix sets the record's name apart from that of an ordinary hand-over: "17.M5.host:2,S"
  // gives "17.M5.host-bounce". A FileError from the delivery is left to HandOver, which then
  // leaves the report in the Maildir.
  DeliverMessage(box, {MailboxNameOf(file.name) + "-bounce"}, content);
  return "; its " + std::to_string(failures.size()) + " failed deliver" +
         (failures.size() == 1 ? "y" : "ies") + " handed to the server as a bounce record";
}

void HandOver(const GatewayInRequest& request, FileSystem& box, const Contexts& contexts,
              const MaildirFile& file, const DateTime& now, std::ostream& out, std::ostream& err,
              Tally& tally) {
  const GatewayContext& context = contexts.mail;
  std::string bytes;
  std::string problem = ReadWhole(file.path, bytes);
  InternetMail mail;
  if (problem.empty()) problem = ConvertInternetMail(bytes, context, mail);
  // Up to here nothing has been written, so a file that cannot be read or converted is simply left
  // where it is.
  if (!problem.empty()) return Fail(err, file.path, problem, tally);
  // Must come before both ways out below, since the bounce record and the mailbox header each
  // write the date without testing it.
  if (mail.date.empty()) mail.date = now.date + " " + now.time;
  const std::string aside = KeptAsideReason(mail, context);
  if (!aside.empty()) {
    std::string bounces;
    try {
      bounces = HandBounces(box, contexts, file, bytes, mail);
    } catch (const FileError& error) {
      return Fail(err, file.path, FileErrorText(error), tally);
    }
    // If this move fails after the bounce record was delivered, the next run goes through both
    // steps again and uses the same record name.
    problem = KeepAside(request.maildir, file);
    if (!problem.empty()) return Fail(err, file.path, problem, tally);
    out << "mailvane-po: " << file.path << ": kept aside in " << request.maildir << "/"
        << kKeptFolder << ", not handed to the server: " << aside << bounces << "\n";
    ++tally.kept;
    return;
  }
  try {
    const std::string base = MailboxNameOf(file.name);
    int part = 0;
    for (const std::vector<std::string>& group : RecipientGroups(mail, context)) {
      // The first group takes the plain base and the later ones count from 2: three groups give
      // "base", "base-2" and "base-3". If a later group fails, the earlier messages stay
      // delivered, and a repeated run arrives at the same names because the groups come in the
      // same order.
      const std::string name = part++ == 0 ? base : base + "-" + std::to_string(part);
      GatewayContent content(mail, group, context);
      DeliverMessage(box, {name}, content);
    }
  } catch (const FileError& error) {
    return Fail(err, file.path, FileErrorText(error), tally);
  }
  if (mail.changed_characters > 0) {
    out << "mailvane-po: " << file.path << ": " << mail.changed_characters
        << " characters written in another form (transliterated, or \"?\" where " << context.charset
        << " has none)\n";
  }
  // Reached only when every group has been delivered; removing the file earlier could lose the
  // mail for the groups still to come.
  if (::unlink(file.path.c_str()) != 0) {
    return Fail(err, file.path, ErrnoText("handed over but not removed"), tally);
  }
  problem = SyncDirectory(Parent(file.path));
  if (!problem.empty()) err << "mailvane-po: " << problem << "\n";
  ++tally.handed_over;
}

// The conversion's view of the settings; "" or why the gateway cannot run.
std::string Context(const GatewayInRequest& request, Contexts& contexts) {
  GatewayContext& context = contexts.mail;
  RealFileSystem po(request.post_office_dir);
  GatewaySettings settings;
  std::string problem;
  try {
    problem = LoadGatewaySettings(po, settings);
  } catch (const FileError& error) {
    return FileErrorText(error);
  }
  if (!problem.empty()) return problem;
  // Tested once here, so that an unknown character set stops the command before any message is
  // converted.
  if (!IsKnownCharset(settings.charset)) {
    return std::string(kGatewayIniName) + ": the character set \"" + settings.charset +
           "\" (Charset) is unknown";
  }
  const Settings& s = settings.server.settings;
  context.smtp_gateway = s.smtp_gateway;
  context.domain = s.gateway_domain;
  context.list_proc_name = s.list_proc_name;
  context.charset = settings.charset;
  for (const ListEntry& list : settings.server.lists) context.lists.push_back(list.name);
  BounceContext& bounce = contexts.bounce;
  bounce.smtp_gateway = s.smtp_gateway;
  // With the list processor name "LP" and the post office "PO" this gives "LP-BOUNCES at PO".
  bounce.server_address = s.primary_list_proc_name + "-BOUNCES at " + s.primary_gateway_po;
  for (const ListEntry& list : settings.server.lists) {
    // Pairs each list's name with its bounce address, for the reading of delivery reports.
    bounce.lists.emplace_back(list.name, BounceAddress(settings, s.gateway_domain, list.name));
  }
  return "";
}

}  // namespace

std::string MailboxNameOf(std::string_view maildir_file) {
  // Without a ":" find returns npos and the whole name is kept. "1700.M5.host:2,S" becomes
  // "1700.M5.host", so a change of the flags after the colon does not change the result.
  std::string name(maildir_file.substr(0, maildir_file.find(':')));
  for (char& c : name) {
    if (!IsNameByte(c)) c = '_';
  }
  // Also covers a name that is empty once cut: ":2,S" becomes "m", and ".a" becomes "m.a".
  if (name.empty() || name[0] == '.') name.insert(0, "m");
  return name;
}

// The recipients must not be empty, because the first one is read without a test; RecipientGroups
// makes no empty group. Subject and Priority lines are left out when the mail has none.
std::vector<std::string> MailboxHeader(const InternetMail& mail,
                                       const std::vector<std::string>& recipients,
                                       const GatewayContext& context) {
  const std::string at = " at " + context.smtp_gateway;
  std::vector<std::string> header;
  // Room for the recipients and the five other lines a header can have.
  header.reserve(recipients.size() + 5);
  for (const std::string& recipient : recipients) header.push_back("*To: " + recipient + at);
  // The post office's own recipient line: the message came in for this
  // address through the gateway. It names no post office of the server.
  header.push_back("To: " + recipients.front() + at);
  header.push_back("From: " + mail.sender + at);
  if (!mail.subject.empty()) header.push_back("Subject: " + mail.subject);
  header.push_back("Date: " + mail.date);
  if (!mail.priority.empty()) header.push_back("Priority: " + mail.priority);
  return header;
}

// If c and d are command addresses, the recipients c, a, d, b give the groups {a, b}, {c} and {d}.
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
  // Put in front, so the ordinary recipients' message gets the base name without a number. The
  // test keeps an empty group out of the result.
  if (!others.empty()) groups.insert(groups.begin(), others);
  return groups;
}

int GatewayIn(const GatewayInRequest& request, Clock& clock, std::ostream& out, std::ostream& err) {
  struct Folder {
    const std::string& path;
    const char* what;
  };
  // All three directories are checked before the settings are read or the lock is taken; the first
  // one missing ends the command.
  for (const Folder& folder :
       {Folder{request.maildir, "Maildir"}, Folder{request.mailbox_dir, "mailbox folder"},
        Folder{request.post_office_dir, "post office directory"}}) {
    if (!IsDirectoryPath(folder.path)) {
      err << "mailvane-po: " << folder.path << ": no such " << folder.what << "\n";
      return 1;
    }
  }
  Contexts context;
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
  // Covers the listing alone. A FileError while a message is being delivered is caught inside
  // HandOver and does not stop the files after it.
  try {
    files = MaildirFiles(request.maildir);
  } catch (const FileError& error) {
    err << "mailvane-po: " << FileErrorText(error) << "\n";
    return 1;
  }
  // Read once, so all undated messages of a run get the same date and time. The bounce day has to
  // be set before the loop, since HandBounces passes that context on.
  const DateTime now = clock.Now();
  context.bounce.day = now.date;
  for (const MaildirFile& file : files) {
    HandOver(request, box, context, file, now, out, err, tally);
  }
  out << "mailvane-po: " << tally.handed_over << " message" << (tally.handed_over == 1 ? "" : "s")
      << " handed over from " << request.maildir << " to " << request.mailbox_dir << ", "
      << tally.kept << " kept aside\n";
  return tally.status;
}

}  // namespace mailvane::po
