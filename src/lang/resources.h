// Language resources: the texts the program sends to people, looked up by
// six-character key in language files (language + ".LRI"). A line is the
// key, a marker and the text: "key:text" lines form a block of lines,
// "key=text" is a one-line text. The default language file stays open for
// the run, with a small cache of where its texts start.
#ifndef MAILVANE_LANG_RESOURCES_H_
#define MAILVANE_LANG_RESOURCES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "support/file_system.h"
#include "support/message_writer.h"
#include "support/services.h"

namespace mailvane {

inline constexpr std::string_view kNoResourcesLine =
    "No responses available - language resource file missing.";

// True when a language name may name a file: a plain name in the working
// directory (no "/", "\", ":", not "." or "..", not empty).
bool IsPlainLanguageName(std::string_view language);

class LanguageResources {
 public:
  LanguageResources(Services& services, const Settings& settings)
      : sv_(services), settings_(settings) {}

  // DefaultLanguage + ".LRI"; null when the run has no language file.
  std::unique_ptr<InputFile> default_file;
  // The language texts are being written in; "" stands for the default.
  std::string reply_language;

  // Makes the position cache hold this many slots (at least one).
  void ResizeCache(float slots);

  // Writes the text of key into out: the block form when parameter is "",
  // else the one-line form followed directly by parameter. language ""
  // or a language without a file is set to DefaultLanguage. A missing key
  // writes nothing; without any language file the missing-file line is
  // written instead.
  // (The parameter has no default, so that a three-argument call with a
  // text always means the reply-language form below.)
  void ResOut(MessageWriter& out, std::string_view key, std::string& language,
              std::string_view parameter);
  // The one-line text of key ("" when there is none), with the same
  // language fallback.
  std::string ResStr(std::string_view key, std::string& language);
  // The same in the reply language (which the fallback may change).
  void ResOut(MessageWriter& out, std::string_view key, std::string_view parameter = "") {
    std::string& language = reply_language;
    ResOut(out, key, language, parameter);
  }
  std::string ResStr(std::string_view key) { return ResStr(key, reply_language); }

 private:
  struct Slot {
    std::string lookup_key;
    uint64_t position = 0;
  };
  // Chooses the file for a lookup; null when the default file is used.
  // Sets start to a cached position when there is one.
  std::unique_ptr<InputFile> Select(std::string& language, const std::string& lookup_key,
                                    uint64_t& start, bool& from_cache);
  void Remember(const std::string& lookup_key, uint64_t position);

  Services& sv_;
  const Settings& settings_;
  std::vector<Slot> cache_ = std::vector<Slot>(20);
  size_t last_slot_ = 0;  // 1-based; 0 before the first store
};

// Texts written while a ReplyLanguageScope lives are in its language (the
// reply language); the reply language before it is restored when it ends,
// so one person's language never reaches texts for another.
class ReplyLanguageScope {
 public:
  ReplyLanguageScope(LanguageResources& texts, std::string language)
      : texts_(texts), saved_(std::move(texts.reply_language)) {
    texts_.reply_language = std::move(language);
  }
  ~ReplyLanguageScope() { texts_.reply_language = std::move(saved_); }
  ReplyLanguageScope(const ReplyLanguageScope&) = delete;
  ReplyLanguageScope& operator=(const ReplyLanguageScope&) = delete;

 private:
  LanguageResources& texts_;
  std::string saved_;
};

}  // namespace mailvane

#endif  // MAILVANE_LANG_RESOURCES_H_
