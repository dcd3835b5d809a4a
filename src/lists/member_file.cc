/*
 * Answers who belongs to a list and rewrites its member file. The two membership readers resolve
 * the list name to a file base, read the ".INI" file entry by entry and then turn to the digest
 * records, which count only once the member file has opened. The line-based functions serve
 * callers that already hold a line or a file base.
 */
#include "lists/member_file.h"

#include <memory>
#include <vector>

#include "config/list_table.h"
#include "lists/digest_index.h"
#include "support/address.h"
#include "support/backup_rewrite.h"
#include "support/error_policy.h"
#include "support/item_file.h"
#include "support/text.h"

namespace mailvane {

Membership IsMember(Run& run, std::string_view list_name, std::string_view address) {
  TraceScope scope(run.trace, "IsMember", "im_ret");
  address = TrimmedAddress(address);
  const std::string file = GetListFile(run.trace, run.config, list_name);
  if (file.empty()) return Membership::kNotMember;
  std::unique_ptr<InputFile> members;
  try {
    members = run.fs.OpenRead(file + ".INI");
  } catch (const FileError& error) {
    // Only a probe failure counts as a missing file; any other error goes on to the caller, so it
    // can't pass for "not a member".
    if (!IsProbeFailure(error)) throw;
    return Membership::kNotMember;
  }
  bool found = false;
  ForEachMemberEntry(run, *members, [&](const ItemView& entry, uint64_t) {
    // Overwritten for each entry, so the reading has to stop at the first match or a later entry
    // would reset it.
    found = EqualsIgnoreCase(EntryAddress(entry.text), address);
    return !found;
  });
  if (found) return Membership::kMember;
  members.reset();

  return HasDigestRecord(run, list_name, address) ? Membership::kDigestMember
                                                  : Membership::kNotMember;
}

std::optional<bool> LineHoldsAddress(std::string_view line, std::string_view address) {
  if (line.find('"') != std::string_view::npos) return std::nullopt;
  while (true) {
    const size_t comma = line.find(',');
    if (EqualsIgnoreCase(EntryAddress(line.substr(0, comma)), address)) return true;
    if (comma == std::string_view::npos) return false;
    line.remove_prefix(comma + 1);
  }
}

MemberSet MemberAddresses(Run& run, std::string_view list_name) {
  TraceScope scope(run.trace, "MemberAddresses", "ma_ret");
  MemberSet result;
  std::unordered_set<std::string>& found = result.addresses;
  const std::string file = GetListFile(run.trace, run.config, list_name);
  if (file.empty()) return result;
  std::unique_ptr<InputFile> members;
  try {
    members = run.fs.OpenRead(file + ".INI");
  } catch (const FileError& error) {
    if (!IsProbeFailure(error)) throw;
    return result;
  }
  // Set once the file has opened, so an empty member file differs from a missing one: AddName
  // creates the file only in the second case.
  result.file_exists = true;
  ForEachMemberEntry(run, *members, [&](const ItemView& entry, uint64_t) {
    found.insert(ToUpper(Unwrapped(entry.text)));
    return true;
  });
  members.reset();
  ForEachDigestRecordOf(run, list_name, [&](std::vector<std::string>& record) {
    found.insert(ToUpper(Unwrapped(record[1])));
    return true;
  });
  return result;
}

namespace {

bool IsPlainLine(std::string_view line) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return !line.empty() && !blank(line.front()) && !blank(line.back()) &&
         line.find_first_of(",\"\r") == std::string_view::npos;
}

}  // namespace

// Lines before the first unsuitable one have already been inserted when this returns false. An
// empty file gives true and adds nothing.
bool ReadPlainMembers(Run& run, std::string_view file_base,
                      std::unordered_set<std::string>& members) {
  const std::string path = std::string(file_base) + ".INI";
  if (!IsFile(run, path)) return false;
  auto in = run.fs.OpenRead(path);
  std::string line;
  while (in->ReadLine(line)) {
    if (!IsPlainLine(line)) return false;
    members.insert(ToUpper(Unwrapped(line)));
  }
  return true;
}

void RewriteMemberFile(Run& run, std::string_view file_base,
                       const std::function<bool(std::string& line)>& change) {
  const std::string base(file_base);
  BackupRewrite rewrite(run.fs, base + ".INI", base + ".BAK");
  // One string for every line: no copy or allocation per member.
  std::string line;
  while (rewrite.old_content().ReadLine(line)) {
    if (change(line)) rewrite.out().WriteLine(line);
  }
  // Reached only after every line has been handled; an exception from change or a write skips it.
  rewrite.Commit();
}

}  // namespace mailvane
