// An Internet message read back with GMime, for tests of what the SMTP
// gateway sends: the header fields decoded, the text part and each
// attachment's bytes decoded from their transfer encoding.
#ifndef MAILVANE_TESTS_TESTING_PARSED_MAIL_H_
#define MAILVANE_TESTS_TESTING_PARSED_MAIL_H_

#include <string>
#include <utility>
#include <vector>

namespace mailvane::testing {

struct ParsedMail {
  bool parsed = false;
  std::string subject;  // decoded, UTF-8
  std::string from;     // address lists as "name <addr>, ..."
  std::string to;
  std::string reply_to;
  std::string message_id;                                        // without the angle brackets
  std::vector<std::pair<std::string, std::string>> fields;       // every header field, raw
  std::string text_type;                                         // content type of the text part
  std::string text;                                              // the text part's bytes, decoded
  std::vector<std::pair<std::string, std::string>> attachments;  // file name, bytes
  std::vector<std::string> attachment_types;

  // The raw value of the first field of that name (any case), "" for none.
  std::string Field(const std::string& name) const;
};

ParsedMail ParseMail(const std::string& bytes);

}  // namespace mailvane::testing

#endif  // MAILVANE_TESTS_TESTING_PARSED_MAIL_H_
