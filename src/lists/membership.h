// The membership commands: ADD and REMOVE for list owners, SUBSCRIBE and
// UNSUBSCRIBE for everyone, and the mail switch (NOMAIL and MAIL) behind
// SET, SUSPEND, RESUME and QUIET. Each answers into the command reply.
#ifndef MAILVANE_LISTS_MEMBERSHIP_H_
#define MAILVANE_LISTS_MEMBERSHIP_H_

#include <string>

#include "run/command_mail.h"
#include "run/run.h"

namespace mailvane {

// The name a command's empty list name is replaced by in replies.
inline constexpr std::string_view kBlankListName = "*Blank List Name*";

// The name of a list as the list table writes it; the name as given when
// there is no such list.
std::string CanonicalName(Run& run, std::string_view list_name);

// Answers and logs an ADD or SUBSCRIBE to a list that has no file base.
void NoMemberFile(Run& run, CommandMail& mail, std::string_view list_name);

// Writes the members that the mail's current run of ADD lines added
// (ADD keeps them until another command, another list or the mail's end).
void WritePendingMembers(Run& run, CommandMail& mail);
// The same for the members a run of REMOVE lines removed.
void WritePendingRemovals(Run& run, CommandMail& mail);

// ADD and REMOVE of address, SUBSCRIBE and UNSUBSCRIBE of the sender, on
// list_name; each answers into the reply.
void AddName(Run& run, CommandMail& mail, const std::string& list_name, const std::string& address);
void RemoveName(Run& run, CommandMail& mail, const std::string& list_name,
                const std::string& address);
void Subscribe(Run& run, CommandMail& mail, const std::string& list_name);
void Unsubscribe(Run& run, CommandMail& mail, const std::string& list_name);
// Switches the sender's mail on list_name ("*" for every list) to mode:
// "NOMAIL" in any case, and anything else acts as "MAIL".
void SetNoMail(Run& run, CommandMail& mail, const std::string& list_name, std::string_view mode);

}  // namespace mailvane

#endif  // MAILVANE_LISTS_MEMBERSHIP_H_
