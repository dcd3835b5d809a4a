/*
 * Judges settings values given as text: a check returns an empty string for a value it accepts,
 * otherwise a message containing that value. The numeric checks compare what LeadingNumber reads
 * only after HasNumber accepts the text. No state is kept between calls.
 */
#include "config/value_checks.h"

#include <cctype>
#include <initializer_list>

#include "support/text.h"

namespace mailvane {
namespace {

// A sign or point counts only with something after it, so "-" alone is no number.
bool HasNumber(std::string_view value) {
  const std::string text = TrimLeadingBlanks(value);
  return !text.empty() &&
         (std::isdigit(static_cast<unsigned char>(text[0])) ||
          (text.size() > 1 && (text[0] == '-' || text[0] == '+' || text[0] == '.')));
}

}  // namespace

std::string FlagCheck(std::string_view value) {
  if (value == "0" || value == "1") return "";
  // The last character decides the reading: "01" is reported as 1, "yes" and an empty value as 0.
  return "value \"" + std::string(value) + "\" is neither 0 nor 1; read as " +
         (value.empty() || value.back() != '1' ? "0" : "1");
}

std::string NumberCheck(std::string_view value) {
  if (!HasNumber(value)) return "value \"" + std::string(value) + "\" is not a number; read as 0";
  if (LeadingNumber(value) < 0) return "value " + std::string(value) + " is below 0";
  return "";
}

std::string LimitCheck(std::string_view value) {
  if (!HasNumber(value) || !(LeadingNumber(value) >= 0)) {
    return "value \"" + std::string(value) + "\" is not a number of 0 or more; ignored";
  }
  return "";
}

std::string PositiveCheck(std::string_view value) {
  if (!HasNumber(value) || LeadingNumber(value) <= 0) {
    return "value \"" + std::string(value) + "\" is not above 0; ignored";
  }
  return "";
}

std::string DateCheck(std::string_view value) {
  const std::string date = TrimLeadingBlanks(value);
  bool ok = date.size() == 10 && date[2] == '-' && date[5] == '-';
  // A wrong length leaves ok false, so && stops date[i] from reading past a short string.
  for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9}) {
    ok = ok && std::isdigit(static_cast<unsigned char>(date[i]));
  }
  return ok ? "" : "value \"" + std::string(value) + "\" is not a date mm-dd-yyyy";
}

std::string LetterCheck(std::string_view value, std::string_view letters) {
  // An empty value gives an empty letter and so a complaint.
  const std::string letter = ToUpper(value.substr(0, 1));
  if (letter.size() == 1 && letters.find(letter[0]) != std::string_view::npos) return "";
  return "value \"" + std::string(value) + "\" is not one of the letters " + std::string(letters);
}

}  // namespace mailvane
