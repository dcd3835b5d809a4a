/*
 * Reads and changes single keys of an INI file by scanning its lines, without building a table in
 * memory. A change first reads the current value, which decides whether there is anything to write
 * and whether a line is replaced or inserted. The file is then copied line by line through a
 * backup rewrite that takes effect with the final commit.
 */
#include "config/ini_value.h"

#include <memory>

#include "config/mailvane_ini.h"
#include "support/backup_rewrite.h"
#include "support/text.h"

namespace mailvane {
namespace {

// The upper-cased name of a section header line: the text between its
// first and last characters.
std::string SectionName(std::string_view line) {
  return line.size() >= 2 ? ToUpper(line.substr(1, line.size() - 2)) : std::string();
}

// The "=" must follow the key directly, so "Port" matches "port=5" but neither "PortName=5" nor
// "Port =5".
bool IsKeyLine(std::string_view line, std::string_view key) {
  return line.size() >= key.size() + 1 && line[key.size()] == '=' &&
         StartsWithIgnoreCase(line, key);
}

}  // namespace

std::string GetIniValue(Services& sv, std::string_view section, std::string_view key) {
  return GetIniValue(sv, kIniFileName, section, key);
}

std::string GetIniValue(Services& sv, std::string_view file, std::string_view section,
                        std::string_view key) {
  TraceScope trace(sv.trace, "GetINIValue", "giv_ret");
  const std::string wanted = ToUpper(section);
  std::unique_ptr<InputFile> in = sv.fs.OpenRead(file);
  bool in_section = false;
  std::string line;
  while (in->ReadLine(line)) {
    if (!line.empty() && line[0] == '[') {
      in_section = SectionName(line) == wanted;
    } else if (in_section && IsKeyLine(line, key)) {
      // The first matching line wins, and its value is returned with any blanks it has.
      return line.substr(key.size() + 1);
    }
  }
  return "";
}

void PutIniValue(Services& sv, std::string_view section, std::string_view key,
                 std::string_view untrimmed) {
  TraceScope trace(sv.trace, "PutINIValue", "piv_ret");
  const std::string value = TrimBlanks(untrimmed);
  std::string current = GetIniValue(sv, section, key);
  if (current == value) return;
  // A missing key and a key with an empty value look the same here. Both lead to a new line
  // directly below the section header, where a later read meets it before any older line of that
  // key.
  const bool insert = current.empty();
  const std::string wanted = ToUpper(section);
  const std::string new_line = std::string(key) + "=" + value;

  BackupRewrite rewrite(sv.fs, kIniFileName, "mailvane.BAK", "mailvane.INI");
  InputFile& in = rewrite.old_content();
  OutputFile& out = rewrite.out();
  bool done = false;
  bool in_section = false;
  std::string line;
  while (in.ReadLine(line)) {
    const bool header = !line.empty() && line[0] == '[';
    if (header) in_section = SectionName(line) == wanted;
    if (!done && !insert && in_section && !header && IsKeyLine(line, key)) {
      out.WriteLine(new_line);
      done = true;
      // Skipping the copy is what drops the old line; later lines with the same key are kept.
      continue;
    }
    out.WriteLine(line);
    if (!done && insert && header && in_section) {
      out.WriteLine(new_line);
      done = true;
    }
  }
  // Reached when the section has no header in the file, so the section is added at the end with
  // the key in it.
  if (!done) {
    out.WriteLine("");
    out.WriteLine("[" + std::string(section) + "]");
    out.WriteLine(new_line);
  }
  rewrite.Commit();
}

}  // namespace mailvane
