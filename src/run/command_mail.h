// The context of one command mail: the reply being written, the sender,
// the password state and the files to attach. Handlers answer by writing
// texts into the reply.
#ifndef MAILVANE_RUN_COMMAND_MAIL_H_
#define MAILVANE_RUN_COMMAND_MAIL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/run.h"
#include "support/file_system.h"

namespace mailvane {

struct CommandMail {
  explicit CommandMail(OutputFile& reply_file) : reply(reply_file) {}

  OutputFile& reply;          // the reply message in Mailvane.adm
  std::string sender;
  std::string greeting_name;
  std::string reply_subject;
  int password_state = 0;     // see PasswordState in lists/authority.h
  // The sender's stored password hash as the mail began ("" for none):
  // PASSWORD is checked against it, so a password stored during the mail
  // gives no password state for that mail.
  std::string stored_password;
  std::vector<std::string> attachments;  // paths of files to attach
  int error_count = 0;
  bool skip = false;          // the rest of the text item is ignored
  uint64_t message_start = 0;
  std::string command_list_name;  // the default list
};

// Writes the text of key, in the reply language, into the reply: the block
// form, or with a parameter the one-line form followed by it.
inline void Reply(Run& run, CommandMail& mail, std::string_view key,
                  std::string_view parameter = "") {
  run.language.ResOut(mail.reply, key, parameter);
}

}  // namespace mailvane

#endif  // MAILVANE_RUN_COMMAND_MAIL_H_
