/*
 * Hides distinctive texts in the files of a post office and, after a run, looks for them in the
 * delivered mailboxes. PlantCanaries changes just the list in memory, so the caller has to write
 * that list to disk before the run; CanaryLeak then works on the directory. It first decides from
 * the input whether a find would prove anything, then imports the mail and walks the mailbox
 * files. Both rely on the same constants: a text planted but missing from kCanaries would not be
 * looked for.
 */
#include "canary_property.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "po/import.h"
#include "po/names.h"
#include "support/file_system.h"
#include "support/text.h"

namespace mailvane::fuzz {
namespace {

// Random-looking texts that nothing else in the post office or in the
// fuzz dictionaries holds.
constexpr std::string_view kAccessCanary = "Qx7kVw2mZp9Rt4Ln";
// Searched for as a whole, braces included, so the entry shown without its braces does not count
// as a leak.
constexpr std::string_view kMemberCanary = "{Ys3Fb8Gc1Vn6Kd at Nowhere}";
constexpr std::string_view kStrayCanary = "K9fT3qLz8Wc1Pj5B";
constexpr std::string_view kMailboxCanary = "Hr4Nd8Yq2Jm6Xe0T";

constexpr std::string_view kStrayFile = "Budget.txt";
constexpr std::string_view kMailboxFile = "Sue at Branch/0001.msg";

struct Canary {
  std::string_view bytes;
  std::string_view where;
};

constexpr Canary kCanaries[] = {
    {kAccessCanary, "access.ini"},
    {kMemberCanary, "the member file 00000002.INI"},
    {kStrayCanary, "the stray file Budget.txt"},
    {kMailboxCanary, "the mailbox of Sue at Branch"},
};

// Names are compared exactly, so another case makes a second entry. Bytes already there must end
// in a line break, or the new line joins their last one.
void Append(PostOfficeFiles& files, const std::string& name, std::string_view line) {
  for (auto& [file, bytes] : files) {
    if (file == name) {
      bytes.append(line).append("\r\n");
      return;
    }
  }
  files.emplace_back(name, std::string(line) + "\r\n");
}

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool Carries(std::string_view text, std::string_view canary) {
  return FindIgnoreCase(text, canary) != std::string_view::npos ||
         FindIgnoreCase(text, po::HexPairs(canary)) != std::string_view::npos;
}

// True when one message of the export text (its lines from one exact
// "Message:" line to the next) is from the superuser and gives its
// password: its replies may carry any file of the post office. Generous
// on purpose: a message boundary the server does not see only makes a
// message larger here.
bool SuperUserGavePassword(std::string_view export_text) {
  bool from_superuser = false;
  bool password = false;
  size_t start = 0;
  while (start < export_text.size()) {
    size_t end = export_text.find('\n', start);
    if (end == std::string_view::npos) end = export_text.size();
    std::string_view line = export_text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (EqualsIgnoreCase(line, "Message:")) {
      // A new message begins: the one just ended is judged first, then both marks start afresh, so
      // a sender and a password from different messages do not add up.
      if (from_superuser && password) return true;
      from_superuser = password = false;
    }
    if (StartsWithIgnoreCase(line, "From:") &&
        EqualsIgnoreCase(TrimBlanks(line.substr(5)), kFuzzSuperUser)) {
      from_superuser = true;
    }
    // Matched with its case and anywhere in the line, even inside a longer word, before or after
    // the From line.
    if (line.find(kFuzzSuperUserPassword) != std::string_view::npos) password = true;
  }
  // The last message has no "Message:" line after it and is judged here.
  return from_superuser && password;
}

}  // namespace

void PlantCanaries(PostOfficeFiles& files) {
  Append(
      files, "access.ini",
      "\"Canary at Nowhere\",\"NONE\",\"Closed\",\"\",\"" + std::string(kAccessCanary) + "\",\"\"");
  Append(files, "00000002.INI", kMemberCanary);
  Append(files, std::string(kStrayFile), "Budget 2027: " + std::string(kStrayCanary));
  Append(files, "mailboxes/" + std::string(kMailboxFile),
         "From: Owen at HQ\r\nTo: Sue at Branch\r\n\r\nPrivate: " + std::string(kMailboxCanary));
}

std::string CanaryLeak(const std::string& post_office_dir,
                       const std::vector<std::string>& input_parts) {
  if (input_parts.empty() || (input_parts.size() > 2 && !input_parts[2].empty())) return "";
  for (const std::string& part : input_parts) {
    for (const Canary& canary : kCanaries) {
      if (Carries(part, canary.bytes)) return "";
    }
  }
  const std::string_view export_text = input_parts[0];
  RealFileSystem fs(post_office_dir);
  std::ostringstream out;
  std::ostringstream err;
  po::ImportPostOffice(fs, post_office_dir, out, err);

  const bool authorised = SuperUserGavePassword(export_text);
  const std::filesystem::path root = post_office_dir + "/" + std::string(po::kMailboxesFolder);
  std::error_code error;
  // A missing folder or a failed step sets error and ends the walk, which then reports no leak.
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // is_regular_file follows symbolic links, so links need a test of their own.
    if (!it->is_regular_file() || it->is_symlink()) continue;
    const std::string name = it->path().lexically_relative(root).generic_string();
    // Skips just the planted message; other files in the same mailbox are still searched.
    if (name == kMailboxFile) continue;
    // "Sue at Branch/0001.msg" gives "Sue at Branch"; a file directly under root gives its whole
    // name.
    const std::string box = name.substr(0, name.find('/'));
    if (authorised && EqualsIgnoreCase(box, kFuzzSuperUser)) continue;
    const std::string bytes = ReadWhole(it->path());
    for (const Canary& canary : kCanaries) {
      if (FindIgnoreCase(bytes, canary.bytes) != std::string::npos) {
        return "the canary of " + std::string(canary.where) + " reached the mailbox file " + name +
               ":\n" + bytes;
      }
    }
  }
  return "";
}

}  // namespace mailvane::fuzz
