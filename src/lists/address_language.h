// Each address's language: field 4 of the access records matching it,
// which every text written for that address (reply, notice, digest) uses.
#ifndef MAILVANE_LISTS_ADDRESS_LANGUAGE_H_
#define MAILVANE_LISTS_ADDRESS_LANGUAGE_H_

#include <string>
#include <string_view>

#include "run/run.h"

namespace mailvane {

// The language texts for address are written in: the last matching access
// record's language, when its file exists, else DefaultLanguage. A
// missing access.ini is created empty.
std::string GetCurrLang(Run& run, std::string_view address);

}  // namespace mailvane

#endif  // MAILVANE_LISTS_ADDRESS_LANGUAGE_H_
