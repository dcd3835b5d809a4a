/*
 * Writes one message and its attachments under several mailbox stems, adding the files to one
 * AtomicGroup that is committed once, after the last stem. Stems that already hold the whole
 * message are skipped, so a repeated delivery fills in only the missing copies.
 */
#include "po/mailbox_delivery.h"

#include "support/backup_rewrite.h"

namespace mailvane::po {
namespace {

std::string AttachmentPath(const std::string& stem, const std::string& name) {
  return stem + ".att/" + name;
}

}  // namespace

bool IsDelivered(FileSystem& fs, const std::string& stem,
                 const std::vector<std::string>& attachment_names) {
  if (!fs.Exists(stem + ".msg")) return false;
  for (const std::string& name : attachment_names) {
    if (!fs.Exists(AttachmentPath(stem, name))) return false;
  }
  return true;
}

size_t DeliverMessage(FileSystem& fs, const std::vector<std::string>& stems,
                      MailboxContent& content) {
  const std::vector<std::string>& names = content.AttachmentNames();
  AtomicGroup group(fs);
  size_t copies = 0;
  for (const std::string& stem : stems) {
    if (IsDelivered(fs, stem, names)) continue;
    // Made before the attachments that go inside it are added.
    if (!names.empty() && !fs.IsDirectory(stem + ".att")) fs.MakeDirectory(stem + ".att");
    for (size_t i = 0; i < names.size(); ++i) {
      content.WriteAttachment(i, group.Add(AttachmentPath(stem, names[i])));
    }
    content.WriteMessage(group.Add(stem + ".msg"));
    ++copies;
  }
  // Returns 0 without a commit when every stem was already complete.
  if (copies > 0) group.Commit();
  return copies;
}

}  // namespace mailvane::po
