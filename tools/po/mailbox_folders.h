// The mailbox folders an import delivers into ("<post office>/mailboxes/
// <mailbox>/"), each looked at once per import: whether it can take
// messages, how it is spelled on disk and the number its next message
// gets. An import then costs the same for every mailbox, however many
// mailboxes it creates and however many messages each already holds.
#ifndef MAILVANE_TOOLS_PO_MAILBOX_FOLDERS_H_
#define MAILVANE_TOOLS_PO_MAILBOX_FOLDERS_H_

#include <cstdint>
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
  // Folders under fs's root; nothing is looked at before it is asked for.
  // Nothing else may change the mailboxes while the import runs (the post
  // office's lock keeps imports apart).
  explicit MailboxFolders(FileSystem& fs) : fs_(fs) {}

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
  // have put in place. Call before the mailbox's first NextMessageStem.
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
    std::optional<bool> is_folder;  // known once looked at; false: a file
    std::string path;               // as spelled on disk, once made
    uint64_t next = 0;              // 0 until the folder was listed
    uint64_t reserved = 0;          // the highest number Reserve kept
  };

  Mailbox& Find(const std::string& folder);
  void MakeMailboxesFolder();

  FileSystem& fs_;
  std::optional<bool> mailboxes_is_folder_;
  bool mailboxes_made_ = false;
  std::unordered_map<std::string, Mailbox> mailboxes_;  // by upper-case name
  std::string gateway_po_;
  OutboundStems queue_{fs_};
};

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_MAILBOX_FOLDERS_H_
