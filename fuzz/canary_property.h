// The canary property of a whole run: files of the post office carry
// distinctive byte sequences (canaries) that no reply or posting has any
// business showing; after the run every import file is delivered with the
// import stand-in into scratch mailboxes, and no canary may reach a
// mailbox, except the superuser's when a mail of the superuser gave the
// password the test knows. Shared by the whole-run fuzz target and its
// regression test.
#ifndef MAILVANE_FUZZ_CANARY_PROPERTY_H_
#define MAILVANE_FUZZ_CANARY_PROPERTY_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mailvane::fuzz {

// The superuser of the fuzz post office and the password its access.ini
// holds for it.
inline constexpr std::string_view kFuzzSuperUser = "Boss at HQ";
inline constexpr std::string_view kFuzzSuperUserPassword = "s3cret";

// A file of a post office by its name ("/" between folders) and bytes.
using PostOfficeFiles = std::vector<std::pair<std::string, std::string>>;

// Adds the canaries to the files of a post office about to be written:
// a password field of an access record no one can use, an entry of the
// Closed list's member file in a form no reply shows ("{...}", which
// REVIEW writes without its braces), a stray file beside the state files,
// and a message in the mailbox of Sue at Branch.
void PlantCanaries(PostOfficeFiles& files);

// After a run in post_office_dir over an input of the whole-run target
// (input_parts: the export file, then the files it replaces; the third,
// when not empty, is access.ini): delivers the import files into the post
// office's "mailboxes" folder with the import stand-in and looks for the
// canaries in every mailbox file. Returns a description of the first one
// found where it does not belong, or "" when there is none. Nothing is
// looked for when a part carries a canary itself, in its bytes or as hex
// pairs, or when the input replaces access.ini (and with it who is a
// superuser and with which password).
std::string CanaryLeak(const std::string& post_office_dir,
                       const std::vector<std::string>& input_parts);

}  // namespace mailvane::fuzz

#endif  // MAILVANE_FUZZ_CANARY_PROPERTY_H_
