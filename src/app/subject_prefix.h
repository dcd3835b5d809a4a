// The subject prefix of a list's distributed copies: the configured text
// (with "#[LIST]#" standing for the list's name) put before a subject
// that does not carry it yet.
#ifndef MAILVANE_APP_SUBJECT_PREFIX_H_
#define MAILVANE_APP_SUBJECT_PREFIX_H_

#include <string>
#include <string_view>

namespace mailvane {

// The prefix a ForwardPrefix value gives for list_name: a value that
// begins and ends with "#" and has "LIST" (any case) as its characters 3
// to 6 becomes its character 2, the list name and its character 7
// ("#[LIST]#" gives "[chat]"); any other value stands as it is.
std::string ExpandPrefix(std::string_view forward_prefix, std::string_view list_name);

// True when subject already carries prefix: at its start, or after any
// leads of the "Re:", "Fwd:", "AW:", "Re[2]:" kind, compared without
// regard to case, and not running on into a longer word.
bool CarriesPrefix(std::string_view subject, std::string_view prefix);

// The subject text of a copy: prefix + " " + subject, or subject as it is
// when the prefix is empty or already there.
std::string PrefixedSubject(std::string_view subject, std::string_view prefix);

}  // namespace mailvane

#endif  // MAILVANE_APP_SUBJECT_PREFIX_H_
