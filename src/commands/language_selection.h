// Each address's reply language, stored in field 4 of its access record.
#ifndef MAILVANE_COMMANDS_LANGUAGE_SELECTION_H_
#define MAILVANE_COMMANDS_LANGUAGE_SELECTION_H_

#include <string>
#include <string_view>

#include "run/command_mail.h"
#include "run/run.h"

namespace mailvane {

// The language texts for address are written in: the last matching access
// record's language, when its file exists, else DefaultLanguage.
std::string GetCurrLang(Run& run, std::string_view address);

// SET LANGUAGE: stores language for address on behalf of the sender.
void SetLang(Run& run, CommandMail& mail, const std::string& language,
             const std::string& address);

}  // namespace mailvane

#endif  // MAILVANE_COMMANDS_LANGUAGE_SELECTION_H_
