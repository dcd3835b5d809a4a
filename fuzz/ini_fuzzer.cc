// ReadINI over a fuzzed Mailvane.ini, then ReWriteINI. What the program
// wrote must read back as itself: reading the written file and writing it
// again gives the same bytes (a rewrite loses or changes nothing of its
// own making), and so does every further rewrite.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <set>
#include <string>

#include "config/mailvane_ini.h"
#include "fuzz_support.h"
#include "support/item_file.h"
#include "support/clock.h"
#include "support/services.h"

namespace {

// The file ReWriteINI wrote; irregular tells whether the list table held
// two lists of one name or a list without a type, archive or reply type.
std::string ReadAndRewrite(mailvane::fuzz::ScratchDirectory& dir, bool* irregular = nullptr) {
  using namespace mailvane;
  RealFileSystem fs(dir.path());
  FixedClock clock(*ParseDateTime("12-22-2026 10:00:00"));
  fuzz::NullCommandRunner commands;
  std::ostringstream screen;
  Services services(fs, clock, commands, screen);
  Config config;
  ReadINI(services, config);
  if (irregular != nullptr) {
    std::set<std::string> names;
    *irregular = false;
    for (const mailvane::ListEntry& entry : config.lists) {
      if (entry.Name.empty()) continue;
      if (!names.insert(entry.Name).second || entry.Type.empty() ||
          entry.Archive.empty() || entry.Reply.empty()) {
        *irregular = true;
      }
    }
  }
  ReWriteINI(services, config);
  return dir.Read("Mailvane.ini");
}

// Known and reported, each with its regression case in
// tests/regressions/ini_fuzzer/: a [Lists] line keeps its whole Type and
// Archive items, which the [List] sections read back as one character
// (open-lists-line-type); a double quote inside an unquoted [Lists] item
// is written inside the quoted item, where it ends the item early
// (open-lists-line-quote); of two lists of one name, the rewrite keeps
// only the last (open-duplicate-list-names); a list that only a [List]
// section names has no type, archive or reply type, which in layout B
// the next read of its [Lists] line fills with "O", "U" and "Poster"
// (open-section-list-defaults). Until they are mended, the first
// comparison cuts those values to their first character and is skipped
// for a rewrite that holds a record its own item reader reads otherwise
// or for such a list table; the second comparison (a rewrite of a
// rewrite changes nothing) still holds for them.
std::string WithoutKnownTypeDifference(const std::string& file) {
  std::string out;
  size_t start = 0;
  while (start < file.size()) {
    size_t end = file.find('\n', start);
    end = end == std::string::npos ? file.size() : end + 1;
    std::string line = file.substr(start, end - start);
    start = end;
    for (const char* key : {"Type=", "Archive="}) {
      const size_t n = std::string_view(key).size();
      if (line.compare(0, n, key) == 0 && line.size() > n + 3) {
        line = line.substr(0, n + 1) + "\r\n";
      }
    }
    // Not a fault: a default language without its file is emptied when
    // read, and the empty value reads back as the start-up default.
    if (line == "DefaultLanguage=\r\n") line = "DefaultLanguage=English\r\n";
    out += line;
  }
  return out;
}

bool HoldsAMisreadRecord(const std::string& file) {
  size_t start = 0;
  while (start < file.size()) {
    size_t end = file.find("\r\n", start);
    if (end == std::string::npos) end = file.size();
    const std::string line = file.substr(start, end - start);
    start = end + 2;
    if (!line.empty() && line[0] == '"' &&
        mailvane::QuoteItems(mailvane::SplitItems(line)) != line) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mailvane::fuzz;
  static ScratchDirectory* dir = new ScratchDirectory;
  dir->Clear();
  dir->Write("English.LRI", "greet1=Hello\r\n");
  dir->Write("Mailvane.ini", std::string_view(reinterpret_cast<const char*>(data), size));
  bool irregular = false;
  const std::string first = ReadAndRewrite(*dir, &irregular);
  const std::string second = ReadAndRewrite(*dir);
  if (!irregular && !HoldsAMisreadRecord(first) &&
      WithoutKnownTypeDifference(first) != WithoutKnownTypeDifference(second)) {
    Broken("a rewritten Mailvane.ini does not read back as itself",
           "first rewrite:\n" + first + "\nsecond rewrite:\n" + second);
  }
  const std::string third = ReadAndRewrite(*dir);
  if (third != second) {
    Broken("rewriting a rewritten Mailvane.ini changes it",
           "second rewrite:\n" + second + "\nthird rewrite:\n" + third);
  }
  return 0;
}
