// SET LANGUAGE: each address's reply language, stored in field 4 of its
// access record (read by GetCurrLang).
#ifndef MAILVANE_COMMANDS_LANGUAGE_SELECTION_H_
#define MAILVANE_COMMANDS_LANGUAGE_SELECTION_H_

#include <string>
#include <string_view>

#include "lists/address_language.h"
#include "run/command_mail.h"
#include "run/run.h"

namespace mailvane {

// SET LANGUAGE: stores language for address on behalf of the sender.
void SetLang(Run& run, CommandMail& mail, const std::string& language, const std::string& address);

}  // namespace mailvane

#endif  // MAILVANE_COMMANDS_LANGUAGE_SELECTION_H_
