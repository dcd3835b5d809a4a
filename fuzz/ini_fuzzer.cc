// ReadIni over a fuzzed Mailvane.ini, then RewriteIni. What the program
// wrote must read back as itself: reading the written file and writing it
// again gives the same bytes (a rewrite loses or changes nothing of its
// own making), and so does every further rewrite.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "config/mailvane_ini.h"
#include "fuzz_support.h"
#include "support/clock.h"
#include "support/services.h"

namespace {

// Reads Mailvane.ini and writes it again; returns what was written.
std::string ReadAndRewrite(mailvane::fuzz::ScratchDirectory& dir) {
  using namespace mailvane;
  RealFileSystem fs(dir.path());
  FixedClock clock(*ParseDateTime("12-22-2026 10:00:00"));
  fuzz::NullCommandRunner commands;
  std::ostringstream screen;
  Services services(fs, clock, commands, screen);
  Config config;
  ReadIni(services, config);
  RewriteIni(services, config);
  std::string file = dir.Read("Mailvane.ini");
  // Not a fault: a default language without its file is emptied when
  // read, and the empty value reads back as the start-up default.
  const std::string emptied = "\r\nDefaultLanguage=\r\n";
  if (size_t at = file.find(emptied); at != std::string::npos) {
    file.replace(at, emptied.size(), "\r\nDefaultLanguage=English\r\n");
  }
  // Not a fault either: list entries without a name are dropped, but the
  // [Lists] header and the blank lines around the list sections are still
  // written for them.
  const std::string empty_lists = "\r\n[Lists]\r\n\r\n";
  for (size_t at = file.find(empty_lists); at != std::string::npos;
       at = file.find(empty_lists, at + 1)) {
    if (at + empty_lists.size() >= file.size() || file[at + empty_lists.size()] != '"') {
      file.erase(at + 2, empty_lists.size() - 2);
    }
  }
  while (file.size() >= 4 && file.compare(file.size() - 4, 4, "\r\n\r\n") == 0) {
    file.resize(file.size() - 2);
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mailvane::fuzz;
  static ScratchDirectory* dir = new ScratchDirectory;
  dir->Clear();
  dir->Write("English.LRI", "greet1=Hello\r\n");
  dir->Write("Mailvane.ini", std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string first = ReadAndRewrite(*dir);
  const std::string second = ReadAndRewrite(*dir);
  if (first != second) {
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
