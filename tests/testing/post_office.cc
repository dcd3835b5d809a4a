/*
 * Gives each test a private directory, lets it place and read files there, and runs the program
 * over it with a fixed clock. A test writes its input and a language file, calls RunOnce, and then
 * checks the screen text, the files or the stored outcome. State carries over between runs through
 * the files in that directory, so several runs can follow one another like successive days. The
 * free functions split the CR LF texts into lines and messages for comparison.
 */
#include "testing/post_office.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "testing/language_keys.h"

namespace mailvane::testing {

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    // A last line without CR LF is kept, and text ending in CR LF gives no extra empty line:
    // "a\r\nb" and "a\r\nb\r\n" both give two lines. A lone LF does not split.
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::vector<std::vector<std::string>> Messages(const std::string& text) {
  std::vector<std::vector<std::string>> messages;
  for (const std::string& line : SplitLines(text)) {
    // The "Message:" line opens a new entry but is not stored in it; lines before the first one
    // are dropped.
    if (line == "Message:") {
      messages.emplace_back();
    } else if (!messages.empty()) {
      messages.back().push_back(line);
    }
  }
  return messages;
}

int CountLines(const std::string& text, const std::string& line) {
  int count = 0;
  for (const std::string& each : SplitLines(text)) count += each == line;
  return count;
}

std::vector<std::string> ShippedKeys() {
  std::ifstream in(std::string(MAILVANE_SOURCE_DIR) + "/resources/English.LRI", std::ios::binary);
  std::vector<std::string> keys;
  std::string line;
  while (std::getline(in, line)) {
    // A key is the six characters before ':' or '=', and lines starting with ';' are passed over.
    // A key present in both forms is listed once, at its first place in the file.
    if (line.size() >= 7 && (line[6] == ':' || line[6] == '=') && line[0] != ';') {
      std::string key = line.substr(0, 6);
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
        keys.push_back(key);
      }
    }
  }
  return keys;
}

PostOffice::PostOffice() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base ? base : "/tmp") + "/mailvane-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable buffer that ends in a NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory");
  }
  dir_ = buffer.data();
}

PostOffice::~PostOffice() {
  // With an error code remove_all does not report a failed removal by throwing, which in a
  // destructor would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void PostOffice::Write(const std::string& name, const std::string& bytes) {
  std::filesystem::path path(PathOf(name));
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string PostOffice::Read(const std::string& name) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  // A missing file reads as this marker, so a failed comparison shows the name and differs from an
  // empty file.
  if (!in) return "<missing " + name + ">";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool PostOffice::Exists(const std::string& name) const {
  struct stat st;
  return ::stat(PathOf(name).c_str(), &st) == 0;
}

std::vector<std::string> PostOffice::List(const std::string& subdir) const {
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(subdir.empty() ? dir_ : PathOf(subdir))) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order; sorting lets tests compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string PostOffice::RunOnce(const std::string& now) {
  RealFileSystem fs(dir_);
  return RunOnce(fs, now);
}

// Taking the file system from the caller lets a test run over one that fails or crashes. The
// clock, runner and screen are new for each call, except that commands_ is kept, so its record can
// span runs. The time must be one ParseDateTime accepts, as its result is used unchecked.
std::string PostOffice::RunOnce(FileSystem& fs, const std::string& now) {
  FixedClock clock(*ParseDateTime(now));
  SystemCommandRunner system_commands;
  CommandRunner& commands =
      real_commands_ ? static_cast<CommandRunner&>(system_commands) : commands_;
  std::ostringstream screen;
  Run run(fs, clock, commands, screen);
  last_outcome_ = RunMailvane(run);
  return screen.str();
}

void PostOffice::InstallEnglish() {
  std::ifstream in(std::string(MAILVANE_SOURCE_DIR) + "/resources/English.LRI", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  Write("English.LRI", bytes.str());
}

void PostOffice::InstallMarkerLanguage(const std::string& language) {
  // Months for the date texts.
  std::string text = "date01=Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec \r\n";
  // The keys of the English file and those the sources look up, so that
  // a key the English file lacks still shows where it was written.
  std::vector<std::string> keys = ShippedKeys();
  // Joins the keys found in the sources to the shipped ones, without duplicates.
  for (const std::string& key : KeysInSources().All()) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  for (const std::string& key : keys) {
    // Both forms are written for every key, so either kind of lookup gives the same marker:
    // "greet2" shows as "<greet2>".
    text += key + "=<" + key + ">\r\n";
    text += key + ":<" + key + ">\r\n";
  }
  Write(language + ".LRI", text);
}

// Works in the post office's directory, which PostOffice removes when destroyed, so po must
// outlive this object.
TestRun::TestRun(const PostOffice& po, const std::string& now)
    : fs_(po.dir()), clock_(*ParseDateTime(now)) {
  // The run is made in the body, once the file system, clock, runner and screen it is handed
  // exist.
  run_ = std::make_unique<Run>(fs_, clock_, commands_, screen_);
}

}  // namespace mailvane::testing
