#include "run/create_header.h"

#include "run/item_keyword.h"
#include "support/text.h"

namespace mailvane {

std::string ServerAddress(const Settings& settings) {
  return settings.PrimaryListProcName + " At " + settings.PrimaryGateWayPO;
}

std::string PriorityLine(std::string_view force_priority) {
  if (force_priority == "L") return "Priority: Low";
  if (force_priority == "N") return "Priority: Normal";
  if (force_priority == "U" || force_priority == "H") return "Priority: Urgent";
  return "";
}

bool ReadsAsImportKeyword(std::string_view line) {
  return EqualsIgnoreCase(line, "MESSAGE:") || EqualsIgnoreCase(line, "CONTENTS:") ||
         !KeywordPrefix(line).empty() || FindIgnoreCase(line, " ITEM:") != std::string::npos ||
         StartsWithIgnoreCase(line, "INCLUDE:");
}

std::string BodyTextLine(std::string_view line) {
  if (!ReadsAsImportKeyword(line)) return std::string(line);
  std::string marked = "***";
  marked.append(line);
  return marked;
}

void Create_Header(Run& run, OutputFile& file, std::string_view from,
                   std::string_view to, std::string_view subject) {
  TraceScope trace(run.trace, "Create_Header", "ch_ret");
  const Settings& s = run.settings();
  const bool to_superuser = to == kSuperUserRecipient;
  const DateTime now = run.clock.Now();
  file.WriteLine("Message:");
  // Addresses and subjects may come from record files; each stays one line.
  file.WriteLine("From: " + OnOneLine(from.empty() ? ServerAddress(s) : from));
  file.WriteLine("To: " + OnOneLine(to_superuser ? s.SuperUser : to));
  file.WriteLine("Date: " + now.date + " " + now.time);
  file.WriteLine("Subject: " + OnOneLine(subject));
  file.WriteLine(to_superuser ? "Priority: Urgent" : "Priority: Low");
  file.WriteLine("Contents:");
  if (!s.NormColor.empty()) file.WriteLine("^B" + s.NormColor);
}

}  // namespace mailvane
