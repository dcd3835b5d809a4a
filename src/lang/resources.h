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

  // Writes the text of key in language into out: the block form when
  // parameter is "", else the one-line form followed directly by
  // parameter. language "" or a language without a file stands for
  // DefaultLanguage. A missing key writes nothing; without any language
  // file the missing-file line is written instead.
  // (The parameter has no default, so that a three-argument call with a
  // text always means the reply-language form below.)
  void ResOut(MessageWriter& out, std::string_view key, std::string_view language,
              std::string_view parameter) {
    WriteText(out, key, language, parameter);  // the fallback is not kept
  }
  // The one-line text of key in language ("" when there is none), with the
  // same language fallback.
  [[nodiscard]] std::string ResStr(std::string_view key, std::string_view language) {
    return FindText(key, language).first;
  }
  // The same in the reply language. A reply language that falls back is
  // set to DefaultLanguage, so later lookups go there directly.
  void ResOut(MessageWriter& out, std::string_view key, std::string_view parameter = "") {
    reply_language = WriteText(out, key, reply_language, parameter);
  }
  [[nodiscard]] std::string ResStr(std::string_view key) {
    auto [text, language] = FindText(key, reply_language);
    reply_language = std::move(language);
    return text;
  }

 private:
  struct Slot {
    std::string lookup_key;
    uint64_t position = 0;
  };
  // Where a lookup reads: the file of another language (null for the
  // default file), the position to start at (a cached one, when there is
  // one), and the language the lookup is made in.
  struct Choice {
    std::unique_ptr<InputFile> other;
    uint64_t start = 0;
    bool from_cache = false;
    std::string language;
  };
  Choice Select(std::string_view language, const std::string& lookup_key);
  // ResOut, returning the language the lookup was made in.
  std::string WriteText(MessageWriter& out, std::string_view key, std::string_view language,
                        std::string_view parameter);
  // ResStr: the text and the language the lookup was made in.
  std::pair<std::string, std::string> FindText(std::string_view key, std::string_view language);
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
