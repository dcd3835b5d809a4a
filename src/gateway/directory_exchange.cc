/*
 * Appends labelled lines to the exchange file; AdeAdd and AdeDelete only build the lines and leave
 * writing and counting to WriteDirectoryRecord.
 */
#include "gateway/directory_exchange.h"

#include <string>

#include "support/line_append.h"

namespace mailvane {

void WriteDirectoryRecord(Run& run, std::initializer_list<std::string> lines) {
  auto out = OpenAppendLines(run.fs, kDirectoryExchangeFileName);
  for (const std::string& line : lines) out->WriteLine(line);
  out->Close();
  // Counted after the close, so a record whose writing throws is not in the statistics.
  ++run.stats.ade_updates_written;
}

void AdeAdd(Run& run, std::string_view list_name, std::string_view description) {
  TraceScope scope(run.trace, "ADEAdd", "aa_ret");
  WriteDirectoryRecord(run, {"Name: " + std::string(list_name), "Locn: L",
                             "Addr: " + run.settings().primary_gateway_po,
                             "Cmts: MailList- " + std::string(description)});
}

// "DL" in place of "L" marks the deletion, which has no comment line.
void AdeDelete(Run& run, std::string_view list_name) {
  TraceScope scope(run.trace, "ADEDelete", "ad_ret");
  WriteDirectoryRecord(run, {"Name: " + std::string(list_name), "Locn: DL",
                             "Addr: " + run.settings().primary_gateway_po});
}

}  // namespace mailvane
