/*
 * Hands out the numbered stems under which messages are filed, such as "mailboxes/Jo/0007".
 * Problem and NextMessageStem reach a mailbox through Find, which keeps states in a list ordered
 * by last use, with a map pointing into it by upper-case name, and drops the oldest at the limit.
 * NextMessageStem lists a folder once and then counts on in memory. Reserve raises that count and
 * also records the number in reserved_, which outlives a dropped state.
 */
#include "po/mailbox_folders.h"

#include <algorithm>
#include <vector>

#include "support/text.h"

namespace mailvane::po {
namespace {

// The number after the highest numbered entry ("<digits>.<anything>") of
// a mailbox folder.
uint64_t NextNumber(FileSystem& fs, const std::string& box) {
  uint64_t highest = 0;
  for (const std::string& name : fs.List(box)) {
    size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') {
      ++digits;
    }
    // "0007.msg" and "0007.att" both count as 7, while "notes.txt" and a bare "12" are passed
    // over. Eighteen digits fit uint64_t, so std::stoull cannot fail for range.
    if (digits == 0 || digits > 18 || digits == name.size() || name[digits] != '.') {
      continue;
    }
    highest = std::max<uint64_t>(highest, std::stoull(name.substr(0, digits)));
  }
  return highest + 1;
}

// At least four digits, so that names sort in order up to 9999.
std::string Numbered(uint64_t number) {
  std::string text = std::to_string(number);
  return std::string(text.size() < 4 ? 4 - text.size() : 0, '0') + text;
}

}  // namespace

MailboxFolders::Mailbox& MailboxFolders::Find(const std::string& folder) {
  std::string key = ToUpper(folder);
  auto kept = by_key_.find(key);
  if (kept != by_key_.end()) {
    // Splicing moves the node without copying it, so the iterator in by_key_ and the key that
    // views the node's string stay valid.
    mailboxes_.splice(mailboxes_.begin(), mailboxes_, kept->second);
    return mailboxes_.front();
  }
  if (mailboxes_.size() >= kept_ && !mailboxes_.empty()) {
    // The map's key is a view of the node's own string, so the map entry must go before the node
    // is destroyed.
    by_key_.erase(mailboxes_.back().key);
    mailboxes_.pop_back();
  }
  mailboxes_.push_front(Mailbox{std::move(key), {}, {}, 0});
  Mailbox& box = mailboxes_.front();
  by_key_.emplace(box.key, mailboxes_.begin());
  const std::string path = std::string(kMailboxesFolder) + "/" + folder;
  // A missing path counts as a folder, since NextMessageStem can still make it.
  box.is_folder = !fs_.Exists(path) || fs_.IsDirectory(path);
  return box;
}

std::string MailboxFolders::Problem(const std::string& folder) {
  if (!mailboxes_is_folder_) {
    mailboxes_is_folder_ = !fs_.Exists(kMailboxesFolder) || fs_.IsDirectory(kMailboxesFolder);
  }
  if (!*mailboxes_is_folder_) return "the mailboxes folder is not a folder";
  if (!*Find(folder).is_folder) {
    return "the mailbox \"" + folder + "\" is not a folder";
  }
  return "";
}

void MailboxFolders::MakeMailboxesFolder() {
  if (mailboxes_made_) return;
  if (!fs_.IsDirectory(kMailboxesFolder)) fs_.MakeDirectory(kMailboxesFolder);
  mailboxes_made_ = true;
  mailboxes_is_folder_ = true;
}

std::string MailboxFolders::NextMessageStem(const std::string& folder) {
  MakeMailboxesFolder();
  Mailbox& box = Find(folder);
  // The path is also empty when Problem brought the state in, as that looks at the folder without
  // listing it.
  if (box.path.empty()) {
    const std::string path = std::string(kMailboxesFolder) + "/" + folder;
    if (fs_.IsDirectory(path)) {
      box.next = NextNumber(fs_, path);
    } else {
      fs_.MakeDirectory(path);
      box.next = 1;
    }
    box.path = fs_.Resolve(path);
    box.is_folder = true;
    auto reserved = reserved_.find(box.key);
    // The listing cannot show a reserved number that has no file: with 7 the highest on disk and 9
    // reserved, next goes from 8 to 10.
    if (reserved != reserved_.end()) box.next = std::max(box.next, reserved->second + 1);
  }
  return box.path + "/" + Numbered(box.next++);
}

void MailboxFolders::Reserve(const std::string& stem) {
  if (IsQueueStem(stem)) {
    queue_.Reserve(stem);
    return;
  }
  const size_t slash = stem.find_last_of('/');
  const size_t start = kMailboxesFolder.size() + 1;
  if (slash == std::string::npos || slash <= start) return;
  const std::string number = stem.substr(slash + 1);
  if (number.empty() || number.size() > 18 ||
      number.find_first_not_of("0123456789") != std::string::npos) {
    return;
  }
  const std::string key = ToUpper(std::string_view(stem).substr(start, slash - start));
  uint64_t& reserved = reserved_[key];
  reserved = std::max<uint64_t>(reserved, std::stoull(number));
  auto kept = by_key_.find(key);
  // A next of 0 means the folder is not listed yet; NextMessageStem then applies reserved_ itself
  // after the listing.
  if (kept != by_key_.end() && kept->second->next != 0) {
    kept->second->next = std::max(kept->second->next, reserved + 1);
  }
}

void MailboxFolders::MakeFolderOf(const std::string& stem) {
  if (!IsQueueStem(stem)) MakeMailboxesFolder();
  const std::string folder = stem.substr(0, stem.find_last_of('/'));
  if (!fs_.IsDirectory(folder)) fs_.MakeDirectory(folder);
}

}  // namespace mailvane::po
