/*
 * Builds the opening of a program-written message in a fixed order, header fields first and the
 * contents marker after them, so callers append only body text.
 */
#include "run/create_header.h"

#include "support/text.h"

namespace mailvane {

std::string ServerAddress(const Settings& settings) {
  return settings.primary_list_proc_name + " At " + settings.primary_gateway_po;
}

std::string PriorityLine(std::string_view force_priority) {
  const std::string_view word = PriorityWord(force_priority);
  // An empty word gives no line at all, not a bare "Priority: ".
  return word.empty() ? "" : "Priority: " + std::string(word);
}

void CreateHeader(Run& run, MessageWriter& file, std::string_view from, std::string_view to,
                  std::string_view subject) {
  TraceScope trace(run.trace, "Create_Header", "ch_ret");
  const Settings& s = run.settings();
  // The match is exact: "SUPERUSER" would be written as a literal address, with priority Low.
  const bool to_superuser = to == kSuperUserRecipient;
  // One clock reading supplies both date and time, so they cannot straddle midnight.
  const DateTime now = run.clock.Now();
  file.StartMessage();
  // Addresses and subjects may come from record files; each stays one line.
  file.Header(Field::kFrom, from.empty() ? ServerAddress(s) : std::string(from));
  file.Header(Field::kTo, to_superuser ? s.super_user : std::string(to));
  file.Header(Field::kDate, now.date + " " + now.time);
  file.Header(Field::kSubject, subject);
  file.Header(Field::kPriority, to_superuser ? "Urgent" : "Low");
  file.Contents();
  if (!s.norm_color.empty()) file.ColourReset(s.norm_color);
}

}  // namespace mailvane
