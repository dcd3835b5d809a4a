/*
 * Builds command mail as lines in the export layout and strips a reply down to its answers, so
 * tests can compare plain lists of strings.
 */
#include "testing/mail_builder.h"

namespace mailvane::testing {

Strings Concat(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Strings Mail(const std::string& from, const Strings& commands, const std::string& to,
             const std::string& subject) {
  return Concat({"Message:", "From: " + from, "Date: 12-21-2026 09:00:00", "To: " + to,
                 "Subject: " + subject, "Contents:", "Text item: "},
                commands);
}

Strings Answers(const Strings& reply) {
  Strings out;
  bool started = false;
  // Nothing counts before "<comm03>", so a reply without it gives an empty list. After it,
  // "<greet2>" ends the answers, and lines indented by 14 blanks, with or without "***" in front,
  // are taken as echoes.
  for (const std::string& line : reply) {
    if (line == "<comm03>") {
      started = true;
      continue;
    }
    // The echo of a command line, marked when it holds " item:".
    if (!started || line == "<comm04>" || line.rfind(std::string(14, ' '), 0) == 0 ||
        line.rfind("***" + std::string(14, ' '), 0) == 0) {
      continue;
    }
    if (line == "<greet2>") break;
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

}  // namespace mailvane::testing
