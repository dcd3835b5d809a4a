// The mailbox folders an import delivers into ("<post office>/mailboxes/
// <mailbox>/"): whether each can take messages, how it is spelled on disk
// and the number its next message gets. The most recently used mailboxes
// are kept (a fixed number of them), so that a mailbox that gets many
// messages is listed once, and an import into any number of new mailboxes
// holds the same memory; a mailbox let go of is listed again when it
// comes back. Numbers that must not be given out again although no copy
// holds them (those an interrupted import chose, those of a delivery that
// failed) are kept for the whole import.
#ifndef MAILVANE_TOOLS_PO_MAILBOX_FOLDERS_H_
#define MAILVANE_TOOLS_PO_MAILBOX_FOLDERS_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "po/outbound_queue.h"
#include "support/file_system.h"

namespace mailvane::po {

inline constexpr std::string_view kMailboxesFolder = "mailboxes";

class MailboxFolders {
 public:
  // The mailboxes kept; a mailbox used after this many others is looked
  // at again.
  static constexpr size_t kKeptMailboxes = 4096;

  // Folders under fs's root; nothing is looked at before it is asked for.
  // Nothing else may change the mailboxes while the import runs (the post
  // office's lock keeps imports apart).
  // kept: how many mailboxes are kept at most.
  explicit MailboxFolders(FileSystem& fs, size_t kept = kKeptMailboxes) : fs_(fs), kept_(kept) {}

  // "" when messages can be delivered into the mailbox folder (a folder
  // name, see MailboxFolderName), else why not: the mailboxes folder or
  // the mailbox is something other than a folder.
  std::string Problem(const std::string& folder);

  // The path, spelled as on disk and without an extension, of the next
  // numbered message of the mailbox ("mailboxes/<mailbox>/0007"); makes
  // the folders when missing. Each call gives a new number. Throws
  // FileError when a folder cannot be made or read.
  std::string NextMessageStem(const std::string& folder);

  // Keeps the number of stem ("mailboxes/<mailbox>/<number>", as
  // NextMessageStem gives it) and every lower one from being given out for
  // the mailbox: a number an interrupted import chose for a copy it may not
  // have put in place, or one of a delivery that failed.
  void Reserve(const std::string& stem);

  // The SMTP gateway's post office, whose addresses get no mailbox: their
  // copies go to the outbound queue ("" for none, the start).
  void QueueFor(std::string gateway_po) { gateway_po_ = std::move(gateway_po); }
  const std::string& queued_post_office() const { return gateway_po_; }
  // The stem of the next entry of the outbound queue ("outbound/0007").
  std::string NextQueueStem() { return queue_.Next(); }

  // Makes the folders of stem's mailbox when missing (a folder an
  // interrupted import made may have been lost with the power).
  void MakeFolderOf(const std::string& stem);

 private:
  struct Mailbox {
    std::string key;                // the upper-case name
    std::optional<bool> is_folder;  // known once looked at; false: a file
    std::string path;               // as spelled on disk, once made
    uint64_t next = 0;              // 0 until the folder was listed
  };
  using Order = std::list<Mailbox>;  // most recently used first

  // The kept state of the mailbox, looked at when it was not kept.
  Mailbox& Find(const std::string& folder);
  void MakeMailboxesFolder();

  FileSystem& fs_;
  size_t kept_;
  std::optional<bool> mailboxes_is_folder_;
  bool mailboxes_made_ = false;
  Order mailboxes_;
  std::unordered_map<std::string_view, Order::iterator> by_key_;
  // The highest number Reserve kept, by upper-case mailbox name.
  std::unordered_map<std::string, uint64_t> reserved_;
  std::string gateway_po_;
  OutboundStems queue_{fs_};
};

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_MAILBOX_FOLDERS_H_
