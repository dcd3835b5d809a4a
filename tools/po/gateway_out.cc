#include "po/gateway_out.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "app/run_lock.h"
#include "po/files.h"
#include "po/gateway_settings.h"
#include "po/import_journal.h"
#include "po/internet_address.h"
#include "po/internet_message.h"
#include "po/outbound_queue.h"
#include "support/file_error.h"
#include "support/text.h"

namespace mailvane::po {
namespace {

struct Tally {
  size_t sent = 0;
  size_t recipients = 0;
  size_t kept = 0;
};

struct Sender {
  FileSystem& fs;
  const std::string& shown;
  CommandRunner& runner;
  const MessageContext& context;
  std::ostream& err;
};

// The first line of what the mail server said, for the report.
std::string MailServerSaid(FileSystem& fs) {
  try {
    std::unique_ptr<InputFile> in = fs.OpenRead(kSubmitOutputFile);
    std::string line;
    if (in->ReadLine(line) && !TrimBlanks(line).empty()) return ": " + OnOneLine(line);
  } catch (const FileError&) {
  }
  return "";
}

// One submission; true when the mail server accepted it.
bool Submit(const Sender& sender, const std::string& envelope_sender,
            const std::vector<std::string>& recipients, std::string* why) {
  std::vector<std::string> argv = SendmailWords(sender.context.gateway);
  // A line of a single "." in the text must not end the message.
  if (std::find(argv.begin(), argv.end(), "-i") == argv.end()) argv.push_back("-i");
  // A variable envelope return path: the mail server sends each recipient
  // the copy from "<sender local part>+user=host@<domain>", so a delivery
  // report coming back names the recipient it is for.
  argv.insert(argv.end(), {"-XV", "-f", envelope_sender, "--"});
  argv.insert(argv.end(), recipients.begin(), recipients.end());
  CommandRedirect redirect{sender.fs.Root(), std::string(kSubmitFile),
                           std::string(kSubmitOutputFile)};
  const int status = sender.runner.Run(argv, redirect);
  if (status == 0) return true;
  *why =
      status < 0 ? "could not be started or was killed" : "exit status " + std::to_string(status);
  *why += MailServerSaid(sender.fs);
  return false;
}

// Moves an entry none of whose recipients can be reached out of the queue.
void SetAside(FileSystem& fs, const QueuedMessage& queued) {
  const std::string folder(kRefusedFolder);
  if (!fs.IsDirectory(folder)) fs.MakeDirectory(folder);
  const std::string name = queued.stem.substr(queued.stem.rfind('/') + 1);
  if (fs.IsDirectory(queued.stem + ".att"))
    fs.Rename(queued.stem + ".att", folder + "/" + name + ".att");
  fs.Rename(queued.stem + ".msg", folder + "/" + name + ".msg");
  fs.SyncPending();
}

// The entry's recipients that have an Internet form, the others reported.
std::vector<std::pair<std::string, std::string>> Recipients(const Sender& sender,
                                                            const QueuedMessage& queued) {
  std::vector<std::pair<std::string, std::string>> recipients;
  for (const std::string& address : queued.envelope) {
    const InternetMailbox mailbox = MapAddress(sender.context.forms, address);
    if (mailbox.address.empty()) {
      sender.err << "mailvane-po: " << sender.shown << "/" << queued.stem << ".msg: recipient \""
                 << address << "\" has no usable Internet address; left out\n";
      continue;
    }
    recipients.emplace_back(address, mailbox.address);
  }
  return recipients;
}

// Sends one entry in batches of RecipientLimit; after each accepted batch
// the entry keeps only the recipients still to be sent.
bool SendQueued(const Sender& sender, const std::string& stem, Tally& tally) {
  const QueuedMessage queued = ReadQueued(sender.fs, stem);
  auto recipients = Recipients(sender, queued);
  if (recipients.empty()) {
    SetAside(sender.fs, queued);
    sender.err << "mailvane-po: " << sender.shown << "/" << stem
               << ".msg: no recipient to send to; moved to " << kRefusedFolder << "/\n";
    return false;
  }
  const InternetMessage message = BuildInternetMessage(sender.fs, queued, sender.context);
  {
    std::unique_ptr<OutputFile> submit = sender.fs.Create(kSubmitFile);
    submit->Write(message.bytes);
    submit->Close();
  }
  const size_t limit = sender.context.gateway.recipient_limit;
  for (size_t first = 0; first < recipients.size(); first += limit) {
    std::vector<std::string> batch;
    for (size_t i = first; i < recipients.size() && i < first + limit; ++i) {
      batch.push_back(recipients[i].second);
    }
    std::string why;
    if (!Submit(sender, message.sender, batch, &why)) {
      sender.err << "mailvane-po: " << sender.shown << "/" << stem
                 << ".msg: not accepted by the mail server (" << why
                 << "); kept for the next gateway-out\n";
      return false;
    }
    tally.recipients += batch.size();
    if (first + limit < recipients.size()) {
      std::vector<std::string> rest;
      for (size_t i = first + limit; i < recipients.size(); ++i)
        rest.push_back(recipients[i].first);
      RewriteEnvelope(sender.fs, queued, rest);
    }
  }
  RemoveQueued(sender.fs, queued);
  ++tally.sent;
  return true;
}

// The settings, or nullopt after reporting why the gateway cannot run.
std::optional<GatewaySettings> UsableSettings(FileSystem& fs, const std::string& shown,
                                              std::ostream& err) {
  GatewaySettings settings;
  std::string problem;
  try {
    problem = LoadGatewaySettings(fs, settings);
  } catch (const FileError& error) {
    problem = FileErrorText(error);
  }
  if (!problem.empty()) {
    err << "mailvane-po: " << shown << "/" << problem << "; nothing sent\n";
    return std::nullopt;
  }
  return settings;
}

}  // namespace

int GatewayOut(FileSystem& fs, const std::string& shown_dir, Clock& clock, CommandRunner& runner,
               std::ostream& out, std::ostream& err) {
  const std::optional<GatewaySettings> settings = UsableSettings(fs, shown_dir, err);
  if (!settings) return 1;
  const Config& config = settings->server;
  const AddressForms forms = MakeAddressForms(config, settings->local_address_form);
  const MessageContext context{config, *settings, forms, clock.Now()};
  const Sender sender{fs, shown_dir, runner, context, err};
  Tally tally;
  for (const std::string& stem : QueuedStems(fs)) {
    try {
      if (!SendQueued(sender, stem, tally)) ++tally.kept;
    } catch (const FileError& error) {
      err << "mailvane-po: " << FileErrorText(error) << "; " << shown_dir << "/" << stem
          << ".msg kept for the next gateway-out\n";
      ++tally.kept;
    }
  }
  for (std::string_view name : {kSubmitFile, kSubmitOutputFile}) {
    if (fs.Exists(name)) fs.Remove(name);
  }
  out << "mailvane-po: " << shown_dir << ": " << tally.sent << " message"
      << (tally.sent == 1 ? "" : "s") << " sent to the mail server (" << tally.recipients
      << " recipient" << (tally.recipients == 1 ? "" : "s") << ")";
  if (tally.kept > 0) out << ", " << tally.kept << " kept";
  out << "\n";
  return tally.kept == 0 ? 0 : 1;
}

int GatewayOut(const std::string& post_office_dir, Clock& clock, std::ostream& out,
               std::ostream& err) {
  if (!IsDirectoryPath(post_office_dir)) {
    err << "mailvane-po: " << post_office_dir << ": no such post office directory\n";
    return 1;
  }
  const std::string lock_path = post_office_dir + "/" + std::string(kGatewayOutLockName);
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
    err << "mailvane-po: " << lock_path << ": " << std::strerror(errno) << "; nothing sent\n";
    if (fd >= 0) ::close(fd);
    return 1;
  }
  RealFileSystem fs(post_office_dir);
  {
    RunLock lock(post_office_dir);
    // An import stopped half way may still put entries in place that it
    // chose before; sent and removed meanwhile, they would go out twice.
    if (fs.Exists(kJournalName)) {
      err << "mailvane-po: " << post_office_dir
          << ": an import stopped half way; run mailvane-po import first; nothing sent\n";
      ::close(fd);
      return 1;
    }
    // An import puts a message's attachments in place before its file.
    RemoveOrphans(fs);
  }
  SystemCommandRunner runner;
  const int status = GatewayOut(fs, post_office_dir, clock, runner, out, err);
  ::close(fd);
  return status;
}

}  // namespace mailvane::po
