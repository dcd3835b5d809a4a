// Bounce records: mail from the SMTP gateway to the server's bounce
// address, whose text lines name the failed deliveries. Read here and
// handed to the bounce scores; never distributed, never answered.
#include <vector>

#include "app/message_flow.h"
#include "lists/bounce_scores.h"
#include "run/export_reader.h"
#include "run/item_keyword.h"
#include "support/text.h"

namespace mailvane {
namespace {

// The failed deliveries the text lines of the message at message_start
// name; lines that are no bounce record are skipped.
std::vector<BounceReport> ReadBounceReports(Run& run, uint64_t message_start) {
  const Settings& s = run.settings();
  ExportReader reader(run);
  InputFile& in = reader.file();
  in.Seek(message_start);
  std::string line;
  in.ReadLine(line);
  ItemKeyword(s, in, ToUpper(line));
  std::vector<BounceReport> reports;
  bool in_text = false;
  while (in.ReadLine(line)) {
    const std::string keyword = ItemKeyword(s, in, ToUpper(line));
    if (keyword == "MESSAGE:") break;
    if (keyword == "CONTENTS:" || keyword == "TEXT ITEM:") {
      in_text = true;
    } else if (!keyword.empty()) {
      in_text = false;
    } else if (BounceReport report; in_text && ParseBounceRecord(line, report)) {
      reports.push_back(std::move(report));
    }
  }
  return reports;
}

}  // namespace

void MessageFlow::HandToBounces() {
  const Settings& s = run_.settings();
  if (!IsGatewaySender(s, st_.Sender)) {
    run_.log.WriteLog(
        2, "Bounce record from " + st_.Sender + " ignored - only the SMTP gateway sends them");
    ++run_.stats.messages_filtered;
    return;
  }
  st_.changed_state = true;
  if (run_.progress != nullptr) {
    run_.progress->StateChangeAhead(st_.MessageStart);
    // A suspension tells the owner and the member once, when it is made.
    run_.progress->KeepApart();
  }
  const std::vector<BounceReport> reports = ReadBounceReports(run_, st_.MessageStart);
  run_.log.WriteLog(3, "Bounce record with " + std::to_string(reports.size()) + " failure(s)");
  CountBounces(run_, reports);
}

}  // namespace mailvane
