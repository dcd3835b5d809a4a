/*
 * Finds texts by scanning a language file line by line from a start that Select chooses. WriteText
 * and FindText build a lookup key from key and marker, let Select settle language, file and start,
 * then seek and read. Hits in the default file go to Remember, so a later lookup can seek straight
 * to them. Another language's file is opened for one lookup and closed with its Choice.
 */
#include "lang/resources.h"

#include "support/error_policy.h"
#include "support/text.h"

namespace mailvane {

bool IsPlainLanguageName(std::string_view language) {
  return !language.empty() && language != "." && language != ".." &&
         language.find_first_of("/\\:") == std::string_view::npos &&
         language.find('\0') == std::string_view::npos;
}

// Forgets every stored position and restarts at the first slot. At least one slot must exist
// because Remember always writes to one. Fractions round to the nearest count: 2.5 gives 3 slots.
void LanguageResources::ResizeCache(float slots) {
  constexpr float kMaxSlots = 4096;
  size_t size = slots >= kMaxSlots ? static_cast<size_t>(kMaxSlots)
                : slots < 1        ? 1
                                   : static_cast<size_t>(slots + 0.5f);
  cache_.assign(size, Slot());
  last_slot_ = 0;
}

void LanguageResources::Remember(const std::string& lookup_key, uint64_t position) {
  // Slots are filled in a ring: with 20 slots, the store after slot 20 goes to slot 1 and replaces
  // the oldest entry.
  last_slot_ = last_slot_ >= cache_.size() ? 1 : last_slot_ + 1;
  cache_[last_slot_ - 1] = {lookup_key, position};
}

LanguageResources::Choice LanguageResources::Select(std::string_view language,
                                                    const std::string& lookup_key) {
  Choice choice;
  choice.language = language.empty() ? settings_.default_language : std::string(language);
  if (EqualsIgnoreCase(choice.language, settings_.default_language)) {
    for (const Slot& slot : cache_) {
      // An unused slot has an empty key and never matches, since a lookup key holds at least its
      // marker.
      if (slot.lookup_key == lookup_key) {
        choice.start = slot.position;
        choice.from_cache = true;
        break;
      }
    }
    return choice;
  }
  if (!IsPlainLanguageName(choice.language) || !IsFile(sv_, choice.language + ".LRI")) {
    choice.language = settings_.default_language;
    return choice;
  }
  choice.other = sv_.fs.OpenRead(choice.language + ".LRI");
  return choice;
}

std::string LanguageResources::WriteText(MessageWriter& out, std::string_view key,
                                         std::string_view language, std::string_view parameter) {
  TraceScope scope(sv_.trace, "ResOut", "ro_return");
  if (default_file == nullptr) {
    out.Text(kNoResourcesLine);
    return std::string(language);
  }
  const std::string lookup_key = std::string(key) + (parameter.empty() ? ":" : "=");
  Choice choice = Select(language, lookup_key);
  InputFile& file = choice.other ? *choice.other : *default_file;
  // Positions hold only for the default file, and one that came from the cache is already stored.
  const bool cacheable = !choice.other && !choice.from_cache;
  scope.Label("resource_output_seek");
  file.Seek(choice.start);
  bool inside_block = false;
  std::string line;
  while (true) {
    const uint64_t position = file.Tell();
    if (!file.ReadLine(line)) break;
    if (line.size() >= 7 && EqualsIgnoreCase(line.substr(0, 7), lookup_key)) {
      // position was taken before the read, so it is where the block's first line starts; storing
      // a later line would lose the beginning of the block.
      if (cacheable && !inside_block) Remember(lookup_key, position);
      if (!parameter.empty()) {
        std::string text = line.substr(7);
        text.append(parameter);
        out.Text(text);
        break;
      }
      out.Text(std::string_view(line).substr(7));
      inside_block = true;
    } else if (inside_block) {
      break;
    }
  }
  return std::move(choice.language);
}

std::pair<std::string, std::string> LanguageResources::FindText(std::string_view key,
                                                                std::string_view language) {
  TraceScope scope(sv_.trace, "ResStr", "rs_return");
  if (default_file == nullptr) return {"", std::string(language)};
  const std::string lookup_key = std::string(key) + "=";
  Choice choice = Select(language, lookup_key);
  InputFile& file = choice.other ? *choice.other : *default_file;
  bool cacheable = !choice.other && !choice.from_cache;
  scope.Label("resource_string_seek");
  file.Seek(choice.start);
  std::string line;
  while (true) {
    const uint64_t position = file.Tell();
    if (!file.ReadLine(line)) break;
    if (line.size() >= 7 && EqualsIgnoreCase(line.substr(0, 7), lookup_key)) {
      // Only the key's first line is stored, even if its text is empty: a line of exactly seven
      // characters does not end the search, so a later line with text can still be returned.
      if (cacheable) {
        Remember(lookup_key, position);
        cacheable = false;
      }
      if (line.size() > 7) return {line.substr(7), std::move(choice.language)};
    }
  }
  return {"", std::move(choice.language)};
}

}  // namespace mailvane
