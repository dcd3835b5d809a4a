// Helpers for tests that run command mail and postings: building export
// messages and picking the answers out of a reply.
#ifndef MAILVANE_TESTS_TESTING_MAIL_BUILDER_H_
#define MAILVANE_TESTS_TESTING_MAIL_BUILDER_H_

#include <string>
#include <vector>

namespace mailvane::testing {

using Strings = std::vector<std::string>;

Strings Concat(Strings a, const Strings& b);

// A command mail as the export utility writes it.
Strings Mail(const std::string& from, const Strings& commands,
             const std::string& to = "ListServ at Mailvane",
             const std::string& subject = "commands");

// The marker texts ("<key>" lines) and plain lines of a reply body after
// its frame, without the echoed command lines and empty lines.
Strings Answers(const Strings& reply);

}  // namespace mailvane::testing

#endif  // MAILVANE_TESTS_TESTING_MAIL_BUILDER_H_
