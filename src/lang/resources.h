// The language resources of a run: the default language file, held open
// for the whole run, and the reply language texts are written in.
#ifndef MAILVANE_LANG_RESOURCES_H_
#define MAILVANE_LANG_RESOURCES_H_

#include <memory>
#include <string>

#include "support/file_system.h"

namespace mailvane {

struct LanguageResources {
  // DefaultLanguage + ".LRI"; null when the run has no language file.
  std::unique_ptr<InputFile> default_file;
  // The language texts are being written in; "" stands for the default.
  std::string reply_language;
};

}  // namespace mailvane

#endif  // MAILVANE_LANG_RESOURCES_H_
