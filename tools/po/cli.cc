/*
 * Turns the command line into one call of a stage: PoMain picks the sub-command from args[0], and
 * the two that have options, cycle and gateway-in, get parsers of their own that fill a request
 * struct. Arguments are checked first, then the clock is made where the stage takes one, and only
 * then does the stage run. A usage error or a malformed time therefore ends with status 2 before a
 * stage has started. Otherwise the stage's own result becomes the exit status.
 */
#include "po/cli.h"

#include <memory>

#include "po/cycle.h"
#include "po/export.h"
#include "po/gateway_in.h"
#include "po/gateway_out.h"
#include "po/import.h"
#include "run/product.h"
#include "support/clock.h"

namespace mailvane::po {
namespace {

// Printed whole on the output stream by --help; a usage error only points to it.
constexpr std::string_view kUsage =
    "Usage: mailvane-po export MAILBOX_DIR [POSTOFFICE_DIR]\n"
    "       mailvane-po import POSTOFFICE_DIR\n"
    "       mailvane-po gateway-in [--post-office DIR] MAILDIR [MAILBOX_DIR]\n"
    "       mailvane-po cycle [--server PATH] [--no-wait] MAILBOX_DIR "
    "[POSTOFFICE_DIR]\n"
    "       mailvane-po gateway-out POSTOFFICE_DIR\n"
    "       mailvane-po --help | --version\n"
    "\n"
    "export  writes the messages waiting in MAILBOX_DIR (*.msg files, their\n"
    "        attachments in <name>.att/) into POSTOFFICE_DIR/Mailvane.exp\n"
    "        (POSTOFFICE_DIR defaults to the current directory) and moves\n"
    "        them into MAILBOX_DIR/exported/. Mailvane.exp must be missing\n"
    "        or empty.\n"
    "import  delivers the messages of POSTOFFICE_DIR/Mailvane.imp and\n"
    "        Mailvane.adm into POSTOFFICE_DIR/mailboxes/<mailbox>/ and\n"
    "        empties the files. With a Gateway.ini, copies for addresses at\n"
    "        the SMTP gateway's post office (SMTPGateWay) go to the\n"
    "        gateway's queue, POSTOFFICE_DIR/outbound/.\n"
    "gateway-in  hands every message of MAILDIR (new/ and cur/, where the\n"
    "        mail server delivers the lists' domain) to the server's mailbox\n"
    "        folder MAILBOX_DIR (default DIR/inbox) as the SMTP gateway does,\n"
    "        and removes it from MAILDIR; mail that must not be answered goes\n"
    "        to MAILDIR/.Kept. The settings are DIR's Mailvane.ini and\n"
    "        Gateway.ini (DIR defaults to the current directory).\n"
    "cycle   the scheduler's whole cycle under one lock: export, run the\n"
    "        server in POSTOFFICE_DIR, empty Mailvane.exp once the run\n"
    "        succeeded, import. The server is --server PATH, else the\n"
    "        mailvane beside mailvane-po, else mailvane on PATH; when it\n"
    "        fails the cycle stops and Mailvane.exp is kept. A second\n"
    "        cycle waits for the first, or with --no-wait ends at once\n"
    "        with exit status 3. With a Gateway.ini in POSTOFFICE_DIR the\n"
    "        cycle ends with gateway-out.\n"
    "gateway-out  sends the SMTP gateway's queue (POSTOFFICE_DIR/outbound/,\n"
    "        filled by import with the copies for the Internet) through the\n"
    "        mail server's sendmail (Gateway.ini, key Sendmail); a message\n"
    "        leaves the queue once the mail server accepted it.\n"
    "\n"
    "MAILVANE_NOW (mm-dd-yyyy hh:mm:ss) dates exported messages that have\n"
    "no Date: line, and Internet mail without a valid date. Exit status: 0 done, 1 a message or "
    "file failed or the\n"
    "server failed (see the messages), 2 a usage error, 3 another cycle\n"
    "is running (cycle --no-wait).\n";

// Returns the exit status, so that a caller can report and leave in one return statement.
int UsageError(std::ostream& err, const std::string& problem) {
  err << "mailvane-po: " << problem << "\n"
      << "Try 'mailvane-po --help'.\n";
  return 2;
}

// The clock of MAILVANE_NOW, or the system's; nullptr after reporting a
// malformed value.
std::unique_ptr<Clock> MakeClock(const char* now, std::ostream& err) {
  return ClockFromEnvironment(now, "mailvane-po", err);
}

// Options and directories may come in any order: directories are collected in the loop and counted
// after it. The loop starts at 1 because args[0] is the sub-command itself.
int CycleCommand(const std::vector<std::string>& args, const char* now, std::ostream& out,
                 std::ostream& err) {
  CycleRequest request;
  std::vector<std::string> dirs;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--no-wait") {
      request.wait = false;
    } else if (args[i] == "--server") {
      // Steps on to the value; the size test must come first, as args[i] does not exist when
      // --server is the last argument. An empty path is refused because FindServer takes an empty
      // name as a request to search. The value is not checked for dashes, so "--server --no-wait"
      // names a server called "--no-wait".
      if (++i == args.size() || args[i].empty()) {
        return UsageError(err, "--server takes the path of the server");
      }
      request.server = args[i];
    } else if (args[i].rfind("--", 0) == 0) {
      return UsageError(err, "cycle has no option '" + args[i] + "'");
    } else {
      dirs.push_back(args[i]);
    }
  }
  if (dirs.empty() || dirs.size() > 2) {
    return UsageError(err, "cycle takes MAILBOX_DIR and an optional POSTOFFICE_DIR");
  }
  request.mailbox_dir = dirs[0];
  // With one directory the request keeps its own default for the post office.
  if (dirs.size() == 2) request.post_office_dir = dirs[1];
  std::unique_ptr<Clock> clock = MakeClock(now, err);
  // MakeClock has already written the message, so nothing is added here.
  if (clock == nullptr) return 2;
  return RunCycle(request, *clock, out, err);
}

int GatewayInCommand(const std::vector<std::string>& args, const char* now, std::ostream& out,
                     std::ostream& err) {
  GatewayInRequest request;
  std::vector<std::string> dirs;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--post-office") {
      // As with --server, the bound is tested before the value is read.
      if (++i == args.size() || args[i].empty()) {
        return UsageError(err, "--post-office takes the server's directory");
      }
      request.post_office_dir = args[i];
    } else if (args[i].rfind("--", 0) == 0) {
      return UsageError(err, "gateway-in has no option '" + args[i] + "'");
    } else {
      dirs.push_back(args[i]);
    }
  }
  if (dirs.empty() || dirs.size() > 2) {
    return UsageError(err, "gateway-in takes MAILDIR and an optional MAILBOX_DIR");
  }
  request.maildir = dirs[0];
  // Worked out after the loop, so that --post-office counts even when it follows MAILDIR:
  // "gateway-in md --post-office po" reads md and fills po/inbox.
  request.mailbox_dir = dirs.size() == 2 ? dirs[1] : request.post_office_dir + "/inbox";
  std::unique_ptr<Clock> clock = MakeClock(now, err);
  if (clock == nullptr) return 2;
  return GatewayIn(request, *clock, out, err);
}

}  // namespace

int PoMain(const std::vector<std::string>& args, const char* now, std::ostream& out,
           std::ostream& err) {
  // Must come before args[0] is read, which an empty vector does not have.
  if (args.empty()) return UsageError(err, "a sub-command is missing");
  const std::string& command = args[0];
  // Honoured only as the sole argument; "--help export" falls through to the unknown sub-command
  // error.
  if (args.size() == 1 && command == "--help") {
    out << kUsage;
    return 0;
  }
  if (args.size() == 1 && command == "--version") {
    out << "mailvane-po (Mailvane " << kVersion << ")\n";
    return 0;
  }
  if (command == "export") {
    // The size includes the sub-command, so 2 or 3 means one or two directories. No options are
    // parsed here: an argument starting with dashes is taken as a directory name.
    if (args.size() < 2 || args.size() > 3) {
      return UsageError(err, "export takes MAILBOX_DIR and an optional POSTOFFICE_DIR");
    }
    std::unique_ptr<Clock> clock = MakeClock(now, err);
    if (clock == nullptr) return 2;
    ExportRequest request;
    request.mailbox_dir = args[1];
    if (args.size() == 3) request.post_office_dir = args[2];
    return ExportMailbox(request, *clock, out, err);
  }
  if (command == "cycle") return CycleCommand(args, now, out, err);
  if (command == "gateway-in") return GatewayInCommand(args, now, out, err);
  if (command == "import") {
    // Import takes no clock, so the value of now is not looked at on this path.
    if (args.size() != 2) return UsageError(err, "import takes POSTOFFICE_DIR");
    return ImportPostOffice(args[1], out, err);
  }
  if (command == "gateway-out") {
    if (args.size() != 2) return UsageError(err, "gateway-out takes POSTOFFICE_DIR");
    // Made only after the argument count is right, so a wrong count is reported ahead of a
    // malformed time.
    std::unique_ptr<Clock> clock = MakeClock(now, err);
    if (clock == nullptr) return 2;
    return GatewayOut(args[1], *clock, out, err);
  }
  return UsageError(err, "unknown sub-command '" + command + "'");
}

}  // namespace mailvane::po
