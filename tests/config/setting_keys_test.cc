// The table of Mailvane.ini keys: its rows fit their members, every key
// reads back as the rewrite writes it, and the manual page lists exactly
// the table's keys, in its order, with their kinds and start-up values.
#include "config/setting_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <type_traits>

#include "config/key_lines.h"
#include "config/mailvane_ini.h"
#include "support/text.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::Lines;
using testing::PostOffice;
using testing::SplitLines;
using testing::TestRun;

// -------------------------------------------------------------- helpers

// A member's value as text, to compare and to show.
template <typename Target>
std::string ValueOf(const Target& target, const FieldOf<Target>& field) {
  return std::visit(
      [&](auto member) {
        const auto& value = target.*member;
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
          return value;
        } else if constexpr (std::is_same_v<std::decay_t<decltype(value)>, float>) {
          return PlainNumber(value);
        } else {
          return std::to_string(value);
        }
      },
      field);
}

// A value the key takes without a problem and that differs from the one
// it starts with (ListEntry: from the setting it follows), so that the
// rewrite writes it.
template <typename Target>
std::string SampleValue(const KeyRow<Target>& row, const std::string& start) {
  std::vector<std::string> candidates;
  if (row.kind == ValueKind::kFlag) {
    candidates = {"0", "1"};
  } else if (row.kind == ValueKind::kText) {
    candidates = {row.size == ValueSize::kTwo ? "42" : "Some value, with a comma", "02-03-2004"};
  } else if (row.kind == ValueKind::kLetter || row.kind == ValueKind::kUpperLetter) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) candidates.emplace_back(1, letter);
  } else {
    // A second number for the keys whose start-up value is the first.
    candidates = {"7", "3"};
  }
  for (const std::string& candidate : candidates) {
    Target target;
    const std::string line = std::string(row.key) + "=" + candidate;
    std::string problem;
    if constexpr (std::is_same_v<Target, Settings>) {
      problem = ReadSettingLine(target, line);
    } else {
      problem = ReadListKeyLine(target, line);
    }
    if (problem.empty() && ValueOf(target, row.field) == candidate && candidate != start) {
      return candidate;
    }
  }
  ADD_FAILURE() << row.key << ": no value found that the key takes";
  return "";
}

// The file a rewrite of this configuration writes.
std::string Rewritten(Config config) {
  PostOffice po;
  TestRun t(po);
  RewriteIni(t.run(), config);
  return po.Read("Mailvane.ini");
}

// The configuration read from these bytes, in a post office that holds
// the language file named (the reading empties the name of one missing).
Config ReadBack(const std::string& bytes, const std::string& language = "English") {
  PostOffice po;
  po.InstallEnglish();
  po.Write(language + ".LRI", po.Read("English.LRI"));
  po.Write("Mailvane.ini", bytes);
  TestRun t(po);
  ReadIni(t.run(), t->config);
  return t->config;
}

bool HasLine(const std::string& file, const std::string& line) {
  for (const std::string& written : SplitLines(file)) {
    if (written == line) return true;
  }
  return false;
}

// ------------------------------------------------------------ the table

template <typename Target>
void ExpectRowsFitTheirMembers(std::span<const KeyRow<Target>> rows) {
  std::set<std::string> keys;
  for (const KeyRow<Target>& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_TRUE(keys.insert(ToUpper(row.key)).second) << "a key twice";
    EXPECT_EQ(row.key.find_first_of("= []"), std::string_view::npos);
    const size_t member = row.field.index();  // 0 text, 1 float, 2 int16_t
    if (row.read == nullptr) {
      switch (row.kind) {
        case ValueKind::kText:
        case ValueKind::kLetter:
        case ValueKind::kUpperLetter:
          EXPECT_EQ(member, 0u) << "a text kind needs a text member";
          break;
        case ValueKind::kFlag:
          EXPECT_EQ(member, 2u) << "a flag needs a 16-bit member";
          break;
        case ValueKind::kNumber:
          EXPECT_NE(member, 0u) << "a number needs a number member";
          break;
        case ValueKind::kPositive:
        case ValueKind::kLimit:
          EXPECT_EQ(member, 1u) << "ignored values need a float member";
          break;
      }
    }
    if (row.written == Written::kNever) {
      // An old name reads into the member of a key that is written.
      EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const KeyRow<Target>& other) {
        return other.written != Written::kNever && other.field == row.field;
      }));
    }
  }
}

TEST(SettingKeysTest, EveryRowFitsItsMember) {
  ExpectRowsFitTheirMembers(SettingKeys());
  ExpectRowsFitTheirMembers(ListKeys());
  for (const SettingKey& row : SettingKeys()) {
    SCOPED_TRACE(row.key);
    EXPECT_FALSE(row.follows.has_value());
    // A start-up value that the key's own reading would reject is a typo.
    if (row.written == Written::kNever || row.start.empty()) continue;
    Settings read;
    EXPECT_EQ(ReadSettingLine(read, std::string(row.key) + "=" + std::string(row.start)), "");
    EXPECT_EQ(ValueOf(read, row.field), row.start);
    EXPECT_EQ(ValueOf(Settings(), row.field), row.start);
  }
  for (const ListKey& row : ListKeys()) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(row.start, "");
    // Exactly the keys that follow a setting are written only when they
    // differ from it.
    EXPECT_EQ(row.follows.has_value(), row.written == Written::kUnlessDefault);
  }
}

// Every key, set to a value other than its default, is written under its
// own name and reads back to that value.
TEST(SettingKeysTest, EveryKeyReadsBackAsWritten) {
  for (const SettingKey& row : SettingKeys()) {
    if (row.written == Written::kNever) continue;
    SCOPED_TRACE(row.key);
    Config config;
    const std::string value = SampleValue(row, std::string(row.start));
    ASSERT_EQ(ReadSettingLine(config.settings, std::string(row.key) + "=" + value), "");
    const std::string file = Rewritten(config);
    const size_t line = file.find("\r\n" + std::string(row.key) + "=" + value + "\r\n");
    ASSERT_NE(line, std::string::npos) << file;
    // Written in its section: the header above it is that section's.
    const size_t header = file.rfind("\r\n[", line);
    const size_t name = header == std::string::npos ? 0 : header + 2;
    EXPECT_EQ(file.substr(name, file.find("\r\n", name) - name),
              row.section == KeySection::kConfig ? "[Config]" : "[Options]");
    const std::string language = row.key == "DefaultLanguage" ? value : "English";
    EXPECT_EQ(ValueOf(ReadBack(file, language).settings, row.field), value);
    EXPECT_EQ(Rewritten(ReadBack(file, language)), file);
  }
  for (const char layout : {'N', 'B'}) {
    for (const ListKey& row : ListKeys()) {
      if (row.written == Written::kNever) continue;
      SCOPED_TRACE(std::string(row.key) + " in layout " + layout);
      Config config;
      config.settings.ini_format = std::string(1, layout);
      ListEntry& chat = config.lists.emplace_back();
      chat.name = "Chat";
      chat.file = "00000001";
      // What a list read from a [Lists] line holds at least.
      chat.type = "O";
      chat.archive = "U";
      chat.reply = "Poster";
      chat.TakeGlobalDefaults(config.settings);
      const std::string value = SampleValue(row, ValueOf(chat, row.field));
      // The [Lists] line of layout B ends a description at its comma.
      if (layout == 'B' && row.key == "Description") continue;
      ASSERT_EQ(ReadListKeyLine(chat, std::string(row.key) + "=" + value), "");
      const std::string file = Rewritten(config);
      const size_t section = file.find("\r\n[List Chat]\r\n");
      ASSERT_NE(section, std::string::npos) << file;
      EXPECT_NE(file.find("\r\n" + std::string(row.key) + "=" + value + "\r\n", section),
                std::string::npos)
          << file;
      const Config read = ReadBack(file);
      ASSERT_EQ(read.lists.size(), 1u);
      EXPECT_EQ(ValueOf(read.lists[0], row.field), value);
      EXPECT_EQ(Rewritten(read), file);
    }
  }
}

// An old name is read into the key that replaced it and never written.
TEST(SettingKeysTest, OldNamesAreReadAndNeverWritten) {
  const struct {
    const char* line;
    const char* written;
  } cases[] = {
      {"ForceLowPriority=0", "ForcePriority="},
      {"FORCELOWPRIORITY=1", "ForcePriority=L"},
      {"BlindCopy=0", "CopyMethod=C"},
      {"blindcopy=1", "CopyMethod=B"},
  };
  for (const auto& c : cases) {
    const std::string file = Rewritten(ReadBack(Lines({"[Options]", c.line})));
    EXPECT_TRUE(HasLine(file, c.written)) << c.line << "\n" << file;
    const std::string old_key = std::string(c.line).substr(0, std::string(c.line).find('=') + 1);
    EXPECT_EQ(ToUpper(file).find(ToUpper(old_key)), std::string::npos) << c.line;
  }
  const std::string file = Rewritten(ReadBack(Lines({"[List Chat]", "File=00000001", "SetAck=1"})));
  EXPECT_TRUE(HasLine(file, "Acknowledge=1")) << file;
  EXPECT_EQ(file.find("SetAck"), std::string::npos);
}

// --------------------------------------------------------- manual page

// One key entry of the manual page: ".BI Key= kind" or ".B Key=value".
struct PageKey {
  std::string key;
  std::string place;  // the section (".SH") and subsection (".SS") it is in
  std::string kind;   // the word after "=", or the value of a ".B" entry
  std::string text;   // the text up to the next entry, macros taken out
};

std::string Unquoted(std::string text) {
  std::erase(text, '"');
  return text;
}

std::vector<PageKey> PageKeys(const std::string& page) {
  std::vector<PageKey> keys;
  std::istringstream lines(page);
  std::string line;
  std::string section;
  std::string subsection;
  while (std::getline(lines, line)) {
    if (line.rfind(".SH ", 0) == 0) {
      section = Unquoted(line.substr(4));
      subsection.clear();
    } else if (line.rfind(".SS ", 0) == 0) {
      subsection = Unquoted(line.substr(4));
    }
    const bool bold_italic = line.rfind(".BI ", 0) == 0;
    if (bold_italic || line.rfind(".B ", 0) == 0) {
      const std::string entry = line.substr(bold_italic ? 4 : 3);
      const size_t equals = entry.find('=');
      const std::string key = entry.substr(0, equals);
      const bool is_key =
          equals != std::string::npos && !key.empty() &&
          key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") ==
              std::string::npos;
      if (is_key) {
        keys.push_back({key, section + "/" + subsection, TrimBlanks(entry.substr(equals + 1)), ""});
        continue;
      }
    }
    if (keys.empty() || line.rfind(".TP", 0) == 0 || line.rfind(".S", 0) == 0 ||
        line.rfind(".PP", 0) == 0) {
      if (!keys.empty()) keys.back().text += "\n";  // the entry's text ends
      continue;
    }
    if (!keys.back().text.empty() && keys.back().text.back() == '\n') continue;
    for (const char* macro : {".BR ", ".BI ", ".IR ", ".IB ", ".B ", ".I "}) {
      if (line.rfind(macro, 0) == 0) line = line.substr(std::string(macro).size());
    }
    keys.back().text += line + " ";
  }
  return keys;
}

// The words the page uses for the values of a kind.
bool PageNamesKind(const std::string& word, ValueKind kind) {
  switch (kind) {
    case ValueKind::kText:
      return word == "text" || word == "code" || word == "date" || word == "address" ||
             word == "digits";
    case ValueKind::kLetter:
    case ValueKind::kUpperLetter:
      return word == "letter";
    case ValueKind::kFlag:
      return word == "flag" || word == "1" || word == "";
    case ValueKind::kNumber:
    case ValueKind::kPositive:
    case ValueKind::kLimit:
      return word == "number" || word == "bytes";
  }
  return false;
}

std::string ReadManualPage() {
  std::ifstream in(std::string(MAILVANE_SOURCE_DIR) + "/man/mailvane.ini.5", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Where the page must describe a key: settings in the subsection of
// their section, list keys under LISTS, old names in a subsection of
// their own.
template <typename Target>
std::string PlaceOf(const KeyRow<Target>& row) {
  if (row.written == Written::kNever) return "SERVER SETTINGS/Old key names";
  if constexpr (std::is_same_v<Target, ListEntry>) {
    return "LISTS/";
  } else {
    return row.section == KeySection::kConfig ? "SERVER SETTINGS/[Config]"
                                              : "SERVER SETTINGS/[Options]";
  }
}

// The page and the table list the same keys in the same places and the
// same order (the rewrite's order, which the page promises), each with
// the kind of its value; a key added to one and not the other fails here.
TEST(SettingKeysTest, TheManualPageListsEveryKeyOfTheTable) {
  const std::string page = ReadManualPage();
  ASSERT_FALSE(page.empty());
  std::vector<std::string> in_page;
  std::vector<std::string> in_table;
  for (const PageKey& entry : PageKeys(page)) in_page.push_back(entry.place + " " + entry.key);
  for (const KeySection section : {KeySection::kConfig, KeySection::kOptions}) {
    for (const SettingKey& row : SettingKeys()) {
      if (row.section == section && row.written != Written::kNever) {
        in_table.push_back(PlaceOf(row) + " " + std::string(row.key));
      }
    }
  }
  for (const SettingKey& row : SettingKeys()) {
    if (row.written == Written::kNever)
      in_table.push_back(PlaceOf(row) + " " + std::string(row.key));
  }
  for (const ListKey& row : ListKeys()) {
    if (row.written == Written::kNever)
      in_table.push_back(PlaceOf(row) + " " + std::string(row.key));
  }
  for (const ListKey& row : ListKeys()) {
    if (row.written != Written::kNever)
      in_table.push_back(PlaceOf(row) + " " + std::string(row.key));
  }
  for (const std::string& key : in_table) {
    EXPECT_TRUE(std::count(in_page.begin(), in_page.end(), key))
        << key << ": in the table, not in the manual page";
  }
  for (const std::string& key : in_page) {
    EXPECT_TRUE(std::count(in_table.begin(), in_table.end(), key))
        << key << ": in the manual page, not in the table";
  }
  if (HasFailure()) return;
  // The same keys in the same order.
  std::ostringstream page_order;
  std::ostringstream table_order;
  for (const std::string& key : in_page) page_order << key << "\n";
  for (const std::string& key : in_table) table_order << key << "\n";
  EXPECT_EQ(page_order.str(), table_order.str());
}

// Each setting's entry begins with its start-up value and names the kind
// of its value; each list key names its kind.
TEST(SettingKeysTest, TheManualPageGivesEachKeysKindAndStartUpValue) {
  const std::vector<PageKey> entries = PageKeys(ReadManualPage());
  auto find = [&](const std::string& place, std::string_view key) -> const PageKey* {
    for (const PageKey& entry : entries) {
      if (entry.place == place && entry.key == key) return &entry;
    }
    return nullptr;
  };
  for (const SettingKey& row : SettingKeys()) {
    if (row.written == Written::kNever) continue;
    SCOPED_TRACE(row.key);
    const PageKey* entry = find(PlaceOf(row), row.key);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(PageNamesKind(entry->kind, row.kind)) << entry->kind;
    std::istringstream words(entry->text);
    std::string first;
    std::string value;
    words >> first >> value;
    EXPECT_EQ(first, "Default") << entry->text;
    if (row.start.empty()) {
      EXPECT_TRUE(value == "empty." || value == "empty") << entry->text;
    } else {
      EXPECT_EQ(value, row.start) << entry->text;
    }
  }
  for (const ListKey& row : ListKeys()) {
    if (row.written == Written::kNever) continue;
    SCOPED_TRACE(row.key);
    const PageKey* entry = find(PlaceOf(row), row.key);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(PageNamesKind(entry->kind, row.kind)) << entry->kind;
  }
}

}  // namespace
}  // namespace mailvane
