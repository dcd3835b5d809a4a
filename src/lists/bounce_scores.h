// Bounce scores: the days on which mail to a member of a list failed for
// good, as the SMTP gateway reports them, kept in "Bounces.ini". Failures
// on BounceDays different days within BounceWindow days suspend the
// member (the NOMAIL form of its entry) and tell the list's owner and the
// member once. Temporary failures are not counted.
#ifndef MAILVANE_LISTS_BOUNCE_SCORES_H_
#define MAILVANE_LISTS_BOUNCE_SCORES_H_

#include <string>
#include <string_view>
#include <vector>

#include "run/run.h"

namespace mailvane {

inline constexpr std::string_view kBounceScoresName = "Bounces.ini";
inline constexpr std::string_view kBounceScoresBackupName = "Bounces.BAK";

// True when mailbox is the server's bounce address,
// primary_list_proc_name + "-BOUNCES" (any case).
bool IsBounceAddress(const Settings& settings, std::string_view mailbox);

// True when sender is the SMTP gateway itself: a mailbox without "@" at
// the SMTPGateWay post office (every Internet sender's mailbox holds one).
bool IsGatewaySender(const Settings& settings, std::string_view sender);

// One failed delivery, as a bounce record names it.
struct BounceReport {
  std::string list;
  std::string address;
  bool permanent = false;
  std::string date;  // mm-dd-yyyy; an unreadable date counts as today
};

// Reads one bounce record line: the items list, member address,
// "permanent" or "temporary", date. False for a line that is none.
bool ParseBounceRecord(std::string_view line, BounceReport& report);

// Counts the permanent failures among reports in one rewrite of
// Bounces.ini and suspends every member whose score reaches the limit.
// Reports of unknown lists are logged and dropped. File failures throw
// FileError.
void CountBounces(Run& run, const std::vector<BounceReport>& reports);

// Forgets the score of address on list ("*" for every list); Bounces.ini
// is rewritten only when it holds one.
void ClearBounceScore(Run& run, std::string_view list, std::string_view address);

}  // namespace mailvane

#endif  // MAILVANE_LISTS_BOUNCE_SCORES_H_
