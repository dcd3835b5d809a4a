#include "lists/digest_records.h"

#include <memory>

#include "config/list_table.h"
#include "lists/digest_index.h"
#include "support/address.h"
#include "support/backup_rewrite.h"
#include "support/error_policy.h"
#include "support/item_file.h"
#include "support/text.h"

namespace mailvane {

std::unique_ptr<InputFile> OpenDigestRecords(Run& run) {
  return CreateOnMissing(run, kDigestRecordsCreateName,
                         [&] { return run.fs.OpenRead(kDigestRecordsName); });
}

namespace {

// The rewrite of Digest.ini: each record's line, as change gives it, then
// the added records.
void RewriteDigest(Run& run,
                   const std::function<bool(std::vector<std::string>&, std::string& line)>& change,
                   const std::function<void(std::vector<std::vector<std::string>>&)>& add,
                   const std::function<void()>& before_commit) {
  // The index of the old file must not outlive it, even when the rewrite
  // fails part-way.
  ForgetDigestIndex(run);
  BackupRewrite rewrite(run.fs, kDigestRecordsName, kDigestRecordsBackupName,
                        kDigestRecordsCreateName);
  std::string line;
  ForEachRecord(run, rewrite.old_content(), 4, [&](std::vector<std::string>& record) {
    if (change(record, line)) rewrite.out().WriteLine(line);
    return true;
  });
  if (add) {
    std::vector<std::vector<std::string>> added;
    add(added);
    for (const auto& each : added) rewrite.out().WriteLine(QuoteItems(each));
  }
  if (before_commit) {
    // The new content is on the disk already, so that flushes made before
    // the commit need not take the part of it written so far.
    rewrite.Seal();
    before_commit();
  }
  rewrite.Commit();
  ForgetDigestIndex(run);
}

}  // namespace

void RewriteDigestFile(Run& run, const std::function<bool(std::vector<std::string>&)>& change,
                       const std::function<void(std::vector<std::vector<std::string>>&)>& add,
                       const std::function<void()>& before_commit) {
  RewriteDigest(
      run,
      [&](std::vector<std::string>& record, std::string& line) {
        if (!change(record)) return false;
        QuoteItemsInto(record, line);
        return true;
      },
      add, before_commit);
}

void RewriteDigestLines(
    Run& run, const std::function<bool(std::vector<std::string>&, std::string& line)>& change,
    const std::function<void()>& before_commit) {
  RewriteDigest(run, change, {}, before_commit);
}

bool DigestDeleteUser(Run& run, std::string_view list_name, std::string_view address) {
  TraceScope scope(run.trace, "DigestDeleteUser", "ddu_ret");
  bool removed = false;
  RewriteDigestFile(run, [&](std::vector<std::string>& record) {
    if (SameAddress(StripBrackets(run.trace, TrimmedAddress(record[1])), address) &&
        EqualsIgnoreCase(record[0], list_name)) {
      removed = true;
      return false;
    }
    return true;
  });
  return removed;
}

namespace {

// The digest subscribers of the list, as stored.
std::vector<std::string> DigestSubscribers(Run& run, std::string_view list_name) {
  std::vector<std::string> subscribers;
  ForEachDigestRecordOf(run, list_name, [&](std::vector<std::string>& record) {
    subscribers.push_back(record[1]);
    return true;
  });
  return subscribers;
}

// Tells the list's digest subscribers, in one message in the default
// language, that their digest ends; relay forms are not written to.
void NotifyDigestEnd(Run& run, std::string_view list_name,
                     const std::vector<std::string>& subscribers) {
  const Settings& s = run.settings();
  LanguageResources& texts = run.language;
  ReplyLanguageScope language(texts, s.default_language);
  MessageWriter& out = *run.import_file;
  const DateTime now = run.clock.Now();
  out.StartMessage();
  out.Header(Field::kFrom, s.primary_list_proc_name + " At " + s.primary_gateway_po);
  out.Header(Field::kSubject, std::string(list_name) + " - " + texts.ResStr("rmdig2"));
  out.Header(Field::kDate, now.date + " " + now.time);
  for (const std::string& address : subscribers) {
    if (StartsWith(address, "[") || HasLineBreak(address)) continue;
    std::string plain = address;
    if (plain.size() >= 2 && plain.front() == '{' && plain.back() == '}') {
      plain = plain.substr(1, plain.size() - 2);
    }
    out.Header(Field::kTo, plain);
  }
  out.Contents();
  if (!s.norm_color.empty()) out.ColourReset(s.norm_color);
  texts.ResOut(out, "greet3");
  out.Blank();
  texts.ResOut(out, "rmdig3", " " + std::string(list_name));
  out.Blank();
  texts.ResOut(out, "rmdig4");
  out.Blank();
  out.Blank();
  texts.ResOut(out, "greet2");
  ++run.stats.admin_messages_written;
}

}  // namespace

void RemoveListDigest(Run& run, CommandMail* mail, std::string_view list_name, bool notify) {
  TraceScope scope(run.trace, "RemoveListDigest", "rld_ret");
  auto reply = [&](std::string_view key, std::string_view parameter = "") {
    if (notify && mail != nullptr) Reply(run, *mail, key, parameter);
  };
  const int32_t n = GetListNum(run.trace, run.config, list_name);
  if (n == 0) {
    reply("rmdig6");
    return;
  }
  const ListEntry list = run.config.list(n);
  if (list.file.empty()) {
    // Without a member file the subscribers would be lost: they stay.
    run.log.WriteLog(2, "list " + list.name +
                            " has no member file (no File= in Mailvane.ini) - "
                            "digest subscribers kept in Digest.ini");
    return;
  }
  const std::vector<std::string> subscribers = DigestSubscribers(run, list_name);
  if (subscribers.empty()) {
    reply("rmdig1");
    return;
  }
  if (notify) NotifyDigestEnd(run, list_name, subscribers);
  // Into the member file first, so that a run stopped in between leaves
  // a subscriber in both places rather than in neither.
  AppendLines(run.fs, list.file + ".INI", subscribers);
  RewriteDigestFile(run, [&](std::vector<std::string>& record) {
    return !EqualsIgnoreCase(record[0], list_name);
  });
  reply("rmdig5");
}

}  // namespace mailvane
