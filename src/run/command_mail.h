// The context of one command mail: the reply being written, the sender,
// the password state and the files to attach. Handlers answer by writing
// texts into the reply. The context also keeps what bounds one mail's
// effect: the commands already answered, the lists already listed and
// the files already attached, so that repeating a line costs only its
// echo.
#ifndef MAILVANE_RUN_COMMAND_MAIL_H_
#define MAILVANE_RUN_COMMAND_MAIL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "config/member_batch.h"
#include "run/run.h"
#include "support/message_writer.h"

namespace mailvane {

// Where a command mail's sender stands with the password.
enum class PasswordState : uint8_t {
  kNotGiven,   // a stored password exists and was not given
  kNotNeeded,  // no password is stored for the sender
  kAccepted,   // a PASSWORD command gave the stored password
};

struct CommandMail {
  explicit CommandMail(MessageWriter& reply_file) : reply(reply_file) {}

  MessageWriter& reply;  // the reply message in Mailvane.adm
  std::string sender;
  std::string greeting_name;
  std::string reply_subject;
  PasswordState password_state = PasswordState::kNotGiven;
  // The sender's stored password hash as the mail began ("" for none):
  // PASSWORD is checked against it, so a password stored during the mail
  // gives no password state for that mail.
  std::string stored_password;
  std::vector<std::string> attachments;  // paths of files to attach
  int error_count = 0;
  bool skip = false;  // the rest of the text item is ignored
  uint64_t message_start = 0;
  std::string command_list_name;  // the default list
  // A confirmed request is being applied: it waits for no confirmation.
  bool confirming = false;
  // A CREATE changed the list table: Mailvane.ini is written before the
  // next command of another kind and at the end of the mail.
  bool list_table_unsaved = false;
  // Members added by the current run of ADD lines, written when it ends.
  PendingMembers pending_members;
  PendingRemovals pending_removals;  // the same for REMOVE lines

  std::unordered_set<std::string> answered;      // commands answered once
  std::unordered_set<std::string> listed_lists;  // upper-cased list names
  std::unordered_set<std::string> attached;      // upper-cased paths
  uint64_t put_files = 0;                        // files PUT has stored from this mail
  uint64_t put_bytes = 0;
  // What the refused superuser commands of this mail tried, reported to
  // the superuser in one message when the mail ends.
  std::vector<std::string> security_attempts;
};

// Writes the text of key, in the reply language, into the reply: the block
// form, or with a parameter the one-line form followed by it.
inline void Reply(Run& run, CommandMail& mail, std::string_view key,
                  std::string_view parameter = "") {
  run.language.ResOut(mail.reply, key, parameter);
}

// Adds a file to the reply's attachments, once per mail, when its size
// still fits the reply's size limit (past it the reply ends truncated).
// False when it was not added: the reply shows that itself (it is
// attached once, or the reply ends truncated), so a caller may leave the
// result alone.
bool AttachFile(Run& run, CommandMail& mail, std::string_view path);

// Counts a file that the reply includes against the reply's size limit;
// false when it does not fit (the reply then ends truncated).
[[nodiscard]] bool FitsReply(Run& run, CommandMail& mail, std::string_view path);

}  // namespace mailvane

#endif  // MAILVANE_RUN_COMMAND_MAIL_H_
