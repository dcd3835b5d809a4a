/*
 * Maps addresses, attachment names and import paths from outside to forms usable below the post
 * office, and attachment bytes to and from hexadecimal. An address or path that does not fit is
 * refused with nullopt, whereas an attachment name is mended and always gives a result. The
 * functions share no changing state; AppendDataBytes undoes HexPairs and relies on its line having
 * passed IsDataLine.
 */
#include "po/names.h"

#include "support/import_format.h"

namespace mailvane::po {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::optional<std::string> MailboxFolderName(std::string_view address) {
  size_t begin = address.find_first_not_of(' ');
  if (begin == std::string_view::npos) return std::nullopt;
  size_t end = address.find_last_not_of(' ');
  std::string_view trimmed = address.substr(begin, end - begin + 1);
  std::string name;
  for (size_t i = 0; i < trimmed.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(trimmed[i]);
    // "%" is escaped as well, so that a literal "%2F" (written "%252F") stays apart from an
    // escaped "/". A dot matters only in front: ".a/b" becomes "%2Ea%2Fb".
    if (c == '%' || c == '/' || c == '\\' || IsControl(c) || (i == 0 && c == '.')) {
      name += '%';
      name += kHexDigits[c >> 4];
      name += kHexDigits[c & 0x0F];
    } else {
      name += static_cast<char>(c);
    }
  }
  // The length counts after escaping, where one byte may take three: 67 slashes make 201 and are
  // refused. Cutting the name instead could put two addresses in one folder.
  if (name.size() > kMaxFolderName) return std::nullopt;
  return name;
}

std::string PlainFileName(std::string_view name) {
  if (name.empty()) return "attachment";
  std::string plain;
  // Different names can come out alike: "a:b" and "a/b" both give "a_b".
  for (size_t i = 0; i < name.size() && i < kMaxFileName; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool unsafe =
        c == ' ' || IsControl(c) || c == ':' || c == '/' || c == '\\' || (i == 0 && c == '.');
    plain += unsafe ? '_' : static_cast<char>(c);
  }
  return plain;
}

std::optional<std::string> PostOfficePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\' ||
      path.find(':') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string result;
  size_t start = 0;
  while (true) {
    size_t end = path.find_first_of("/\\", start);
    std::string_view part =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A doubled or trailing separator leaves an empty part and so refuses the whole path, while
    // "a\b/c" gives "a/b/c".
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    if (!result.empty()) result += '/';
    result += part;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return result;
}

std::string HexPairs(std::string_view bytes) {
  std::string line;
  line.reserve(bytes.size() * 2);
  for (char b : bytes) {
    const unsigned char c = static_cast<unsigned char>(b);
    line += kHexDigits[c >> 4];
    line += kHexDigits[c & 0x0F];
  }
  return line;
}

bool IsDataLine(std::string_view line) {
  // The server's rule: what it writes unmarked inside an item.
  return IsItemDataLine(line);
}

// HexValue's -1 is not checked here, hence the need for a tested line. "4AF" appends the bytes
// 0x4A and 0x0F.
void AppendDataBytes(std::string_view line, std::string& bytes) {
  size_t i = 0;
  for (; i + 1 < line.size(); i += 2) {
    bytes += static_cast<char>(HexValue(line[i]) * 16 + HexValue(line[i + 1]));
  }
  if (i < line.size()) bytes += static_cast<char>(HexValue(line[i]));
}

}  // namespace mailvane::po
