// The language file lookups, ResOut and ResStr, over a fuzzed language
// file. The file is both the default language (read through the position
// cache) and a second language "Other" (read from its start each time).
//
// Properties: the cache never changes a text, whatever the order of the
// lookups, the cache size and the case of the keys; the two ways of
// reading the same file give the same texts.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "fuzz_support.h"
#include "lang/resources.h"
#include "support/clock.h"
#include "support/services.h"
#include "support/text.h"

namespace mailvane::fuzz {
namespace {

struct Lookup {
  std::string key;
  std::string parameter;  // "" asks for the block form
  bool string_form;       // ResStr rather than ResOut
};

// The texts of a series of lookups, through one resources object.
std::vector<std::string> Texts(Services& services, Settings& settings, const std::string& file,
                               float cache_size, const std::string& language,
                               const std::vector<Lookup>& lookups) {
  LanguageResources resources(services, settings);
  resources.ResizeCache(cache_size);
  resources.default_file = MemoryInput(file, "Default.LRI");
  std::vector<std::string> texts;
  for (const Lookup& lookup : lookups) {
    // In the reply language, which shows a fallback by changing.
    resources.reply_language = language;
    if (lookup.string_form) {
      texts.push_back(resources.ResStr(lookup.key));
    } else {
      std::string written;
      MessageWriter out(MemoryOutput(&written), false);
      resources.ResOut(out, lookup.key, lookup.parameter);
      out.Close();
      texts.push_back(written);
    }
    if (!language.empty() && resources.reply_language != language) {
      Broken("the language fell back");
    }
  }
  return texts;
}

}  // namespace
}  // namespace mailvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mailvane;
  using namespace mailvane::fuzz;
  if (size < 2) return 0;
  static ScratchDirectory* dir = new ScratchDirectory;
  const float cache_size = 1 + data[0] % 4;
  const uint8_t order = data[1];
  const std::string file(reinterpret_cast<const char*>(data) + 2, size - 2);

  // The keys: a few that are surely missing, and the first six bytes of
  // every line, in the line's case and the other.
  std::vector<Lookup> lookups = {{"greet1", "", true}, {"zzzzzz", " x", false}};
  size_t start = 0;
  int n = 0;
  while (start < file.size() && lookups.size() < 64) {
    size_t end = file.find('\n', start);
    if (end == std::string::npos) end = file.size();
    if (end - start >= 6) {
      std::string key = file.substr(start, 6);
      const bool upper = (order >> (n % 8)) & 1;
      lookups.push_back({upper ? ToUpper(key) : key, "", (n % 3) == 0});
      lookups.push_back({key, " p", false});
      ++n;
    }
    start = end + 1;
  }
  // Each lookup once more, in another order, now that the cache is warm.
  const size_t count = lookups.size();
  for (size_t i = 0; i < count; ++i) lookups.push_back(lookups[(i * 7 + order) % count]);

  dir->Clear();
  dir->Write("Other.LRI", file);
  RealFileSystem fs(dir->path());
  FixedClock clock(*ParseDateTime("12-22-2026 10:00:00"));
  NullCommandRunner commands;
  std::ostringstream screen;
  Services services(fs, clock, commands, screen);
  Settings settings;
  settings.default_language = "Default";

  const auto cached = Texts(services, settings, file, cache_size, "", lookups);
  const auto other = Texts(services, settings, file, cache_size, "Other", lookups);
  for (size_t i = 0; i < lookups.size(); ++i) {
    // A fresh object: the lookup from the start of the file.
    const auto fresh = Texts(services, settings, file, 1, "", {lookups[i]});
    if (cached[i] != fresh[0]) {
      Broken("a cached lookup gives another text than a fresh one",
             "key " + lookups[i].key + "\ncached: " + cached[i] + "\nfresh: " + fresh[0]);
    }
    if (other[i] != fresh[0]) {
      Broken("a second language gives another text than the same default file",
             "key " + lookups[i].key);
    }
  }
  return 0;
}
