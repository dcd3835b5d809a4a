#include "digest/digest_subscriptions.h"

#include <memory>
#include <vector>

#include "config/list_table.h"
#include "lists/authority.h"
#include "lists/digest_index.h"
#include "lists/digest_records.h"
#include "lists/member_file.h"
#include "support/address.h"
#include "support/dates.h"
#include "support/error_policy.h"
#include "support/item_file.h"
#include "support/text.h"

namespace mailvane {
namespace {

struct DigestMode {
  std::string period;  // "" when the mode gives none
  std::string kind;    // "F", "S", "N" or ""
  bool catch_up = false;
  bool rewind = false;
};

DigestMode Interpret(const std::string& mode) {
  DigestMode m;
  const std::string word = ToUpper(mode);
  if (LeadingNumber(mode) != 0) {
    m.period = mode;
  } else if (word == "DAILY" || word == "DAY") {
    m.period = "1";
  } else if (word == "WEEKLY" || word == "WEEK") {
    m.period = "7";
  } else if (word == "FORTNIGHT" || word == "FORTNIGHTLY") {
    m.period = "14";
  } else if (word == "MONTH" || word == "MONTHLY") {
    m.period = "31";
  } else if (word == "FULL" || word == "NORMAL") {
    m.kind = "F";
  } else if (word == "SUMMARY" || word == "SUMMARYONLY") {
    m.kind = "S";
  } else if (word == "NOSUMM" || word == "NOSUMMARY" || word == "SUMMARY OFF") {
    m.kind = "N";
  } else if (word == "CATCHUP" || word == "FASTFORWARD") {
    m.catch_up = true;
  } else if (word == "REWIND" || word == "BACKUP") {
    m.rewind = true;
  }
  return m;
}

bool IsRecordOf(Trace& trace, const std::vector<std::string>& record, const std::string& list_name,
                const std::string& address) {
  return SameAddress(StripBrackets(trace, TrimmedAddress(record[1])), address) &&
         EqualsIgnoreCase(record[0], list_name);
}

// True when the member file holds a line of the address (any form).
bool HasMemberLine(Run& run, const std::string& file, const std::string& address) {
  if (!IsFile(run, file + ".INI")) return false;
  auto in = run.fs.OpenRead(file + ".INI");
  std::string line;
  while (in->ReadLine(line)) {
    if (SameAddress(StripBrackets(run.trace, TrimmedAddress(line)), address)) return true;
  }
  return false;
}

// True for a period given in a command: a whole number of days from 1
// to kMaxDigestPeriod.
bool IsAcceptedPeriod(const std::string& period) {
  const double days = LeadingNumber(period);
  return days >= 1 && days <= kMaxDigestPeriod && days == static_cast<int32_t>(days);
}

// Changes a digest record as the mode asks: back to the last digest day
// (catch up), one period further back but not before the first digest
// day (rewind), or a new period and kind.
void ChangeSubscription(Run& run, const DigestMode& mode, std::vector<std::string>& record) {
  const Settings& s = run.settings();
  std::string period = record[2];
  std::string kind;
  if (!period.empty() && (period.back() == 'F' || period.back() == 'N' || period.back() == 'S')) {
    kind = period.back();
    period.pop_back();
  }
  if (mode.catch_up) {
    record[3] = s.last_digest;
  } else if (mode.rewind) {
    int64_t day = ConvDateNum(run.trace, record[3]) - int64_t{DigestPeriodDays(period)};
    record[3] = ConvDateNum(run.trace, s.first_digest) > day
                    ? s.first_digest
                    : ConvNumDate(run.trace, static_cast<int32_t>(day));
  } else {
    const std::string new_period = !mode.period.empty() ? mode.period
                                   : !period.empty()    ? period
                                                        : "1";
    const std::string new_kind = !mode.kind.empty() ? mode.kind : kind;
    record[2] = new_period + new_kind;
  }
}

// The digest record of a member who moves to the digest: the mode's
// period (1 day when it gives none) and kind, last sent yesterday.
std::vector<std::string> NewSubscription(Run& run, const std::string& list_name,
                                         const std::string& address, const DigestMode& mode) {
  const std::string yesterday =
      ConvNumDate(run.trace, ConvDateNum(run.trace, run.clock.Now().date) - 1);
  return {list_name, address, (mode.period.empty() ? "1" : mode.period) + mode.kind, yesterday};
}

// Drops the address's lines (any form) from the member file.
void RemoveMemberLines(Run& run, const std::string& file, const std::string& address) {
  RewriteMemberFile(run, file, [&](std::string& line) {
    return !SameAddress(StripBrackets(run.trace, TrimmedAddress(line)), address);
  });
}

}  // namespace

int32_t DigestPeriodDays(std::string_view period) {
  const double days = LeadingNumber(period);
  if (!(days > 0)) return 0;  // NaN included
  return days >= kMaxDigestPeriod ? kMaxDigestPeriod : static_cast<int32_t>(days);
}

void SetDigestOn(Run& run, CommandMail& mail, const std::string& list_name,
                 const std::string& mode_text) {
  TraceScope scope(run.trace, "SetDigestOn", "sdo_ret");
  const std::string& address = mail.sender;
  const DigestMode mode = Interpret(mode_text);
  const int32_t n = GetListNum(run.trace, run.config, list_name);
  if (n == 0) {
    Reply(run, mail, "stdig1");
    Reply(run, mail, "stdig8");
    return;
  }
  const ListEntry list = run.config.list(n);
  if (list.archive != "A") {
    Reply(run, mail, "stdig5");
    Reply(run, mail, "stdig8");
    return;
  }
  if (!IsMemberEntrySafe(address) || !IsItemSafe(mode.period)) {
    Reply(run, mail, "comm11");
    return;
  }
  if (!mode.period.empty() && !IsAcceptedPeriod(mode.period)) {
    Reply(run, mail, "lmt007");
    Reply(run, mail, "stdig8");
    return;
  }
  const bool moving = !mode.catch_up && !mode.rewind && HasMemberLine(run, list.file, address);
  bool updated = false;
  // The digest record first: a run stopped before the member file is
  // rewritten leaves the member in both places, never in neither.
  RewriteDigestFile(
      run,
      [&](std::vector<std::string>& record) {
        if (!IsRecordOf(run.trace, record, list_name, address)) return true;
        ChangeSubscription(run, mode, record);
        updated = true;
        return true;
      },
      [&](std::vector<std::vector<std::string>>& added) {
        if (!updated && moving) added.push_back(NewSubscription(run, list_name, address, mode));
      });
  if (moving) RemoveMemberLines(run, list.file, address);
  if (updated || moving) {
    Reply(run, mail, "stdig7", " " + list_name + ".");
  } else {
    Reply(run, mail, "stdig6");
    Reply(run, mail, "stdig8");
    // Done again after a crash over a later subscription, it would pass.
    if (run.progress != nullptr) run.progress->KeepApart();
  }
}

void SetDigestOff(Run& run, CommandMail& mail, const std::string& list_name) {
  TraceScope scope(run.trace, "SetDigestOff", "sdof_ret");
  const std::string& address = mail.sender;
  if (GetListFile(run.trace, run.config, list_name).empty()) {
    Reply(run, mail, "stdig1");
    Reply(run, mail, "stdig4");
    return;
  }
  bool subscribed = false;
  ForEachDigestRecordOf(run, list_name, [&](std::vector<std::string>& record) {
    subscribed = IsRecordOf(run.trace, record, list_name, address);
    return !subscribed;
  });
  if (!subscribed) {
    Reply(run, mail, "stdig2");
    Reply(run, mail, "stdig4");
    return;
  }
  // Back into the member file before the record goes, so that nothing is
  // lost if the run stops in between; a record that found no place stays.
  if (!ListNameAdd(run, run.config, run.placement, list_name, address)) {
    Reply(run, mail, "stdig1");
    Reply(run, mail, "stdig4");
    return;
  }
  DigestDeleteUser(run, list_name, address);
  Reply(run, mail, "stdig3", " " + list_name + ".");
}

}  // namespace mailvane
