/*
 * Finds the language of an address by walking its matching access records and checks the outcome
 * before handing it back.
 */
#include "lists/address_language.h"

#include "lang/resources.h"
#include "lists/access_file.h"
#include "support/error_policy.h"

namespace mailvane {

std::string GetCurrLang(Run& run, std::string_view address) {
  TraceScope scope(run.trace, "GetCurrLang", "gcl_ret");
  const std::string& default_language = run.settings().default_language;
  std::string result = default_language;
  scope.Label("gcl_open");
  scope.Label("gcl_read");
  ForEachAccessMatch(run, address, [&](const AccessRecord& record, int /*score*/) {
    if (!record.language.empty()) result = record.language;
    return true;
  });
  scope.Label("gcl_close");
  // The name check runs before IsFile, so a record's text becomes part of a file name only once
  // IsPlainLanguageName accepts it.
  if (!result.empty() && result != default_language &&
      (!IsPlainLanguageName(result) || !IsFile(run, result + ".LRI"))) {
    result = default_language;
  }
  return result;
}

}  // namespace mailvane
