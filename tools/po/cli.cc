#include "po/cli.h"

#include <memory>

#include "po/export.h"
#include "po/import.h"
#include "run/product.h"
#include "support/clock.h"

namespace mailvane::po {
namespace {

constexpr std::string_view kUsage =
    "Usage: mailvane-po export MAILBOX_DIR [POSTOFFICE_DIR]\n"
    "       mailvane-po import POSTOFFICE_DIR\n"
    "       mailvane-po --help | --version\n"
    "\n"
    "export  writes the messages waiting in MAILBOX_DIR (*.msg files, their\n"
    "        attachments in <name>.att/) into POSTOFFICE_DIR/Mailvane.exp\n"
    "        (POSTOFFICE_DIR defaults to the current directory) and moves\n"
    "        them into MAILBOX_DIR/exported/. Mailvane.exp must be missing\n"
    "        or empty.\n"
    "import  delivers the messages of POSTOFFICE_DIR/Mailvane.imp and\n"
    "        Mailvane.adm into POSTOFFICE_DIR/mailboxes/<mailbox>/ and\n"
    "        empties the files.\n"
    "\n"
    "MAILVANE_NOW (mm-dd-yyyy hh:mm:ss) dates exported messages that have\n"
    "no Date: line. Exit status: 0 done, 1 a message or file failed (see\n"
    "the messages), 2 a usage error.\n";

int UsageError(std::ostream& err, const std::string& problem) {
  err << "mailvane-po: " << problem << "\n"
      << "Try 'mailvane-po --help'.\n";
  return 2;
}

}  // namespace

int PoMain(const std::vector<std::string>& args, const char* now,
           std::ostream& out, std::ostream& err) {
  if (args.empty()) return UsageError(err, "a sub-command is missing");
  const std::string& command = args[0];
  if (args.size() == 1 && command == "--help") {
    out << kUsage;
    return 0;
  }
  if (args.size() == 1 && command == "--version") {
    out << "mailvane-po (Mailvane " << kVersion << ")\n";
    return 0;
  }
  if (command == "export") {
    if (args.size() < 2 || args.size() > 3) {
      return UsageError(
          err, "export takes MAILBOX_DIR and an optional POSTOFFICE_DIR");
    }
    std::unique_ptr<Clock> clock;
    if (now != nullptr) {
      std::optional<DateTime> fixed = ParseDateTime(now);
      if (!fixed) {
        err << "mailvane-po: MAILVANE_NOW must be a date and time in the form "
               "mm-dd-yyyy hh:mm:ss, not \""
            << now << "\"\n";
        return 2;
      }
      clock = std::make_unique<FixedClock>(*fixed);
    } else {
      clock = std::make_unique<SystemClock>();
    }
    ExportRequest request;
    request.mailbox_dir = args[1];
    if (args.size() == 3) request.post_office_dir = args[2];
    return ExportMailbox(request, *clock, out, err);
  }
  if (command == "import") {
    if (args.size() != 2) return UsageError(err, "import takes POSTOFFICE_DIR");
    return ImportPostOffice(args[1], out, err);
  }
  return UsageError(err, "unknown sub-command '" + command + "'");
}

}  // namespace mailvane::po
