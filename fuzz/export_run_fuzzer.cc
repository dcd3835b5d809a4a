// A whole run over a fuzzed Mailvane.exp, in a scratch copy of the small
// post office of fuzz/post_office/: three lists, members of every entry
// form, digest subscribers with an archive to send, access records with a
// superuser password ("s3cret"), a proxy, and no index or search command.
// The input may carry further parts after lines of "=*=*=": they replace,
// in this order, the member file of Chat, access.ini, Digest.ini,
// Proxies.ini and the state files Confirm.ini, Bounces.ini and
// Replies.ini.
//
// A run must end normally: the statistics are written and no fatal report
// is logged (a fatal report stands for an unhandled failure, an internal
// error among them). Every message it writes for the import utility has
// a recipient line before its contents. And no file of the post office
// reaches a mailbox that may not have it: the post office holds canaries
// (canary_property.h), every output is delivered with the import
// stand-in, and no canary may be in any mailbox but the superuser's after
// a mail of the superuser that gave its password.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "app/run_driver.h"
#include "canary_property.h"
#include "fuzz_support.h"
#include "run/run.h"
#include "support/clock.h"

namespace mailvane::fuzz {
namespace {

// The post office of fuzz/post_office/ and the shipped language files,
// kept in memory and written anew for every input.
struct Fixture {
  ScratchDirectory dir;
  PostOfficeFiles files;

  Fixture() {
    const std::filesystem::path base = std::string(MAILVANE_SOURCE_DIR) + "/fuzz/post_office";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = std::filesystem::relative(entry.path(), base).string();
      files.emplace_back(name, SourceFile("fuzz/post_office/" + name));
    }
    files.emplace_back("English.LRI", SourceFile("resources/English.LRI"));
    files.emplace_back("German.LRI", SourceFile("resources/German.LRI"));
    PlantCanaries(files);
  }
};

// The first message of an import file without a recipient line before
// its "Contents:" line, or "" when every message has one.
std::string MessageWithoutRecipient(const std::string& file) {
  std::istringstream in(file);
  std::string line, message;
  bool in_header = false, addressed = true;
  auto starts = [&](const char* prefix) {
    const size_t n = std::char_traits<char>::length(prefix);
    if (line.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
      if (std::toupper(static_cast<unsigned char>(line[i])) != prefix[i]) return false;
    }
    return true;
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "Message:") {
      if (!addressed) return message;
      message = line + "\n";
      in_header = true;
      addressed = false;
      continue;
    }
    if (!in_header) continue;
    message += line + "\n";
    if (starts("TO: ") || starts("CC: ") || starts("BCC: ")) addressed = true;
    if (line == "Contents:") {
      in_header = false;
      if (!addressed) return message;
    }
  }
  return addressed ? "" : message;
}

}  // namespace
}  // namespace mailvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mailvane;
  using namespace mailvane::fuzz;
  static Fixture* fixture = new Fixture;
  ScratchDirectory& dir = fixture->dir;
  std::vector<std::string> parts =
      SplitParts(std::string_view(reinterpret_cast<const char*>(data), size), 8);
  dir.Clear();
  for (const auto& [name, bytes] : fixture->files) dir.Write(name, bytes);
  const char* replaced[] = {"Mailvane.exp", "00000001.INI", "access.ini",  "Digest.ini",
                            "Proxies.ini",  "Confirm.ini",  "Bounces.ini", "Replies.ini"};
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i == 0 || !parts[i].empty()) dir.Write(replaced[i], parts[i]);
  }

  RealFileSystem fs(dir.path());
  FixedClock clock(*ParseDateTime("12-22-2026 10:00:00"));
  NullCommandRunner commands;
  std::ostringstream screen;
  {
    Run run(fs, clock, commands, screen);
    RunMailvane(run);
  }
  const std::string log = dir.Read("Mailvane.log");
  if (log.find("Mailvane : terminating at ") == std::string::npos ||
      log.find(" messages received\r\n") == std::string::npos) {
    Broken("the run did not write its statistics", log);
  }
  // The fatal report's first two lines; a mail's own text cannot start a
  // log line.
  const std::string report = "\nMailvane : " + std::string(50, '*') + "\r\nMailvane : Procedure ";
  if (log.find(report) != std::string::npos) {
    Broken("the run ended in the fatal report", log);
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name != "MAILVANE.IMP" && name != "MAILVANE.ADM") continue;
    const std::string lost = MessageWithoutRecipient(dir.Read(entry.path().filename().string()));
    if (!lost.empty()) Broken(name + " holds a message without a recipient", lost);
  }
  const std::string leak = CanaryLeak(dir.path(), parts);
  if (!leak.empty()) Broken("a file of the post office reached a mailbox", leak);
  return 0;
}
