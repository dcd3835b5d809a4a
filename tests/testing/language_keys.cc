/*
 * Collects language keys by scanning the joined source text for string literals, without parsing
 * C++. Calls of the lookup functions are scanned first and decide between the block and the
 * one-line form. A second pass over the literals then keeps the numbered ones that no such call
 * accounted for, so the order of the passes matters. Text inside comments is scanned like code.
 */
#include "testing/language_keys.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace mailvane::testing {
namespace {

bool IsKeyChar(char c) {
  return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c));
}

// The key of a six-character literal starting at text[quote], or "".
std::string KeyLiteralAt(std::string_view text, size_t quote) {
  // Exactly six characters must lie between the quotes, so the closing quote is at quote + 7.
  if (quote + 7 >= text.size() || text[quote + 7] != '"') return "";
  std::string_view key = text.substr(quote + 1, 6);
  if (!std::islower(static_cast<unsigned char>(key[0]))) return "";
  for (char c : key) {
    if (!IsKeyChar(c)) return "";
  }
  return std::string(key);
}

// Letters followed by digits, as the keys passed through helpers are.
bool LooksNumbered(const std::string& key) {
  // "date01" passes; "abcdef" and "ab1cd2" do not, nor does the empty string KeyLiteralAt returns
  // for a literal that is no key.
  size_t i = 0;
  while (i < key.size() && std::islower(static_cast<unsigned char>(key[i]))) ++i;
  if (i == 0 || i == key.size()) return false;
  for (; i < key.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(key[i]))) return false;
  }
  return true;
}

// The first key literal of each call of name in text, with its form.
void ScanCalls(std::string_view text, std::string_view name, SourceKeys& keys) {
  for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    // Part of a longer identifier is no call: "Reply(" inside "SendReply(" is passed over.
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) {
      continue;
    }
    const size_t end = text.find(';', at);
    // The search stops at the statement's semicolon, so a call without a literal does not pick up
    // one from the next statement.
    for (size_t q = text.find('"', at); q < end; q = text.find('"', q + 1)) {
      const std::string key = KeyLiteralAt(text, q);
      if (key.empty()) break;  // the first literal is not a key
      // A further argument other than "" is the parameter.
      const size_t next = text.find_first_not_of(" \n", q + 8);
      const size_t after = text.find_first_not_of(" \n", next + 1);
      // ResOut("date01", "") counts as a block and ResOut("date01", name) as a line; ResStr is a
      // line either way.
      const bool parameter = next < end && text[next] == ',' && text.compare(after, 2, "\"\"") != 0;
      if (name == "ResStr(" || parameter) {
        keys.lines.insert(key);
      } else {
        keys.blocks.insert(key);
      }
      break;
    }
  }
}

}  // namespace

std::set<std::string> SourceKeys::All() const {
  std::set<std::string> all = blocks;
  all.insert(lines.begin(), lines.end());
  all.insert(others.begin(), others.end());
  return all;
}

SourceKeys KeysInSources() {
  SourceKeys keys;
  std::string text;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::string(MAILVANE_SOURCE_DIR) + "/src")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cc" && ext != ".h") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text += bytes.str();
    text += '\n';
  }
  for (std::string_view name : {"ResOut(", "ResStr(", "Reply("}) ScanCalls(text, name, keys);
  for (size_t q = text.find('"'); q != std::string::npos; q = text.find('"', q + 1)) {
    const std::string key = KeyLiteralAt(text, q);
    if (LooksNumbered(key) && !keys.blocks.count(key) && !keys.lines.count(key)) {
      keys.others.insert(key);
    }
  }
  return keys;
}

}  // namespace mailvane::testing
