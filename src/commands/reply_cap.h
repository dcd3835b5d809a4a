// The cap on automatic replies: at most MaxAutoReplies command mails of one
// sender address are answered in a day, counted in "Replies.ini" (one line
// per mail answered, the day's lines only), so that an auto-responder that
// answers every reply cannot keep the server answering for ever.
#ifndef MAILVANE_COMMANDS_REPLY_CAP_H_
#define MAILVANE_COMMANDS_REPLY_CAP_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "run/run.h"

namespace mailvane {

inline constexpr std::string_view kReplyCountsName = "Replies.ini";
inline constexpr std::string_view kReplyCountsBackupName = "Replies.BAK";

// Counts the command mail at message_start for sender and says whether it
// is answered. The first mail past the cap gets one last reply saying so
// (written here); later ones are logged and dropped. A mail already
// counted (the same export file and position) is not counted again. File
// failures throw FileError.
bool AllowAutoReply(Run& run, uint64_t message_start, std::string_view sender);

}  // namespace mailvane

#endif  // MAILVANE_COMMANDS_REPLY_CAP_H_
