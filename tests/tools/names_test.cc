/*
 * Runs tables of inputs against the functions that turn addresses, attachment names and post
 * office paths into names on disk, and against the helpers for hex data lines. Input that gives no
 * usable name comes back as nullopt from MailboxFolderName and PostOfficePath, while PlainFileName
 * is expected to answer with some name even for empty input. The tests share no state.
 */
#include "po/names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mailvane::po {
namespace {

using namespace std::string_literals;

// The length limit applies to the escaped name: 200 plain characters pass, but 199 and a slash
// grow to 202 and are refused. Only a leading dot is escaped, so ".." gives "%2E.".
TEST(PoNamesTest, MailboxFolderNames) {
  const struct {
    std::string address;
    std::optional<std::string> folder;
  } cases[] = {
      {"Kim Lee at Branch", "Kim Lee at Branch"},
      {"  Pat  ", "Pat"},
      {"..", "%2E."},
      {".hidden", "%2Ehidden"},
      {"a/b\\c", "a%2Fb%5Cc"},
      {"100%", "100%25"},
      {"tab\there\0nul"s, "tab%09here%00nul"},
      {"\xe4rger at HQ", "\xe4rger at HQ"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {std::string(200, 'x'), std::string(200, 'x')},
      {std::string(199, 'x') + "/", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MailboxFolderName(c.address), c.folder) << c.address;
  }
}

// Replacement is one for one, so CR and LF leave two underscores.
TEST(PoNamesTest, PlainFileNames) {
  const struct {
    std::string name;
    std::string plain;
  } cases[] = {
      {"plan.txt", "plan.txt"},
      {"my plan:v2.txt", "my_plan_v2.txt"},
      {"..\\..\\etc/passwd", "_._.._etc_passwd"},
      {".profile", "_profile"},
      {"", "attachment"},
      {"a\r\nb", "a__b"},
      {std::string(150, 'n'), std::string(kMaxFileName, 'n')},
  };
  for (const auto& c : cases) EXPECT_EQ(PlainFileName(c.name), c.plain) << c.name;
}

// One empty, "." or ".." component refuses the whole path.
TEST(PoNamesTest, PathsInsideThePostOffice) {
  const struct {
    std::string path;
    std::optional<std::string> inside;
  } cases[] = {
      {"00000001\\Welcome.Txt", "00000001/Welcome.Txt"},
      {"logs/mv270301.log", "logs/mv270301.log"},
      {"Mailvane.INI", "Mailvane.INI"},
      {"..\\secret", std::nullopt},
      {"a\\..\\b", std::nullopt},
      {"a\\.\\b", std::nullopt},
      {"a\\\\b", std::nullopt},
      {"dir\\", std::nullopt},
      {"\\root", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"C:\\AUTOEXEC.BAT", std::nullopt},
      {"C:x", std::nullopt},
      {"a\0b"s, std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PostOfficePath(c.path), c.inside) << c.path;
}

TEST(PoNamesTest, DataLines) {
  EXPECT_EQ(HexPairs("\x00\x7f\x80\xff AZ"s), "007F80FF20415A");
  const struct {
    std::string line;
    bool data;
    std::string bytes;
  } cases[] = {
      {"007F80FF", true, "\x00\x7f\x80\xff"s},
      {"6e0d0A", true, "n\r\n"},
      {"ABC", true, "\xAB\x0C"},
      {"0", true, "\x00"s},
      {"", false, ""},
      {"41 42", false, ""},
      {"4G", false, ""},
      {"File item: x 1", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDataLine(c.line), c.data) << c.line;
    if (!c.data) continue;
    // The prefix shows that bytes are appended, not assigned. An odd last digit makes a byte of
    // its own: "ABC" gives AB, then 0C.
    std::string bytes = "kept:";
    AppendDataBytes(c.line, bytes);
    EXPECT_EQ(bytes, "kept:" + c.bytes) << c.line;
  }
}

}  // namespace
}  // namespace mailvane::po
