#include "commands/language_selection.h"

#include "lang/resources.h"
#include "lists/access_file.h"
#include "lists/authority.h"
#include "support/error_policy.h"
#include "support/text.h"

namespace mailvane {

std::string GetCurrLang(Run& run, std::string_view address) {
  TraceScope scope(run.trace, "GetCurrLang", "gcl_ret");
  const std::string& default_language = run.settings().DefaultLanguage;
  std::string result = default_language;
  scope.Label("gcl_open");
  scope.Label("gcl_read");
  ForEachAccessRecord(run, [&](const AccessRecord& record) {
    if (!record.language.empty() &&
        AccessPatternScore(record.address, address) >= 0) {
      result = record.language;
    }
    return true;
  });
  scope.Label("gcl_close");
  if (!result.empty() && result != default_language &&
      (!IsPlainLanguageName(result) || IsFile(run, result + ".LRI") == 0)) {
    result = default_language;
  }
  return result;
}

void SetLang(Run& run, CommandMail& mail, const std::string& language,
             const std::string& address) {
  TraceScope scope(run.trace, "SetLang", "sl_ret");
  if ((mail.sender != address &&
       !HasAdministratorAuthority(run, mail.sender, mail.password_state)) ||
      !IsItemSafe(address) || !IsItemSafe(language)) {
    Reply(run, mail, "stlng1");
    Reply(run, mail, "stlng3");
    return;
  }
  bool changed = false;
  RewriteAccessFile(
      run,
      [&](AccessRecord& record) {
        if (EqualsIgnoreCase(record.address, address)) {
          record.language = language;
          changed = true;
        }
        return true;
      },
      [&](std::vector<AccessRecord>& added) {
        if (!changed) added.push_back({address, "", "", language, "", "Y"});
      });
  Reply(run, mail, "stlng2", language + ".");
}

}  // namespace mailvane
