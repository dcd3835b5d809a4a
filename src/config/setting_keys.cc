/*
 * Holds the key tables of Mailvane.ini and the readers for values that need a rule of their own. A
 * row ties a key's text to a member pointer and says how its value is read, checked and written,
 * so code that walks SettingKeys or ListKeys can handle a key without naming it. A reader, where a
 * row has one, stands in for the kind's reading and sets the member itself.
 */
#include "config/setting_keys.h"

#include "support/text.h"

namespace mailvane {
namespace {

using enum ValueKind;
using enum ValueSize;
using enum Written;
using enum KeySection;
using S = Settings;
using L = ListEntry;

// The letters handed to the checks in the rows below, in upper case. They are named arrays because
// a string literal cannot be a template argument, while an array with static storage can.
constexpr char kLayouts[] = "NOB";
constexpr char kExportMethods[] = "SI";
constexpr char kLogTypes[] = "SDN";
constexpr char kPriorities[] = "LNUH";

// Looks at the last character only: "1" and "01" give true, "10" gives false. The empty test must
// come first, as back() on an empty view is undefined.
bool FlagOf(std::string_view value) { return !value.empty() && value.back() == '1'; }

// The keys whose values are read with a rule of their own.
void ReadGatewayPo(S& s, std::string_view value) {
  s.gateway_po = value;
  // Derived on each read so that the two members agree: "Mailvane,ListServ" makes "Mailvane" the
  // primary one. Code that sets gateway_po directly must renew primary_gateway_po too.
  s.primary_gateway_po = FirstCommaEntry(s.gateway_po);
}
void ReadListProcName(S& s, std::string_view value) {
  s.list_proc_name = value;
  s.primary_list_proc_name = FirstCommaEntry(s.list_proc_name);
}
void ReadFirstDigest(S& s, std::string_view value) { s.first_digest = TrimLeadingBlanks(value); }
// Any letter but the three log types stands for one log file.
void ReadLogType(S& s, std::string_view value) {
  // For an empty value substr(0, 1) yields an empty text instead of throwing, and that ends as "S"
  // like an unlisted letter: "daily" gives "D", "x" gives "S".
  const std::string type = ToUpper(value.substr(0, 1));
  s.log_type = (type == "S" || type == "D" || type == "N") ? type : "S";
}
// "0" names no list.
void ReadAnnounceList(S& s, std::string_view value) {
  // Just the exact text "0" clears the name; "00" would be kept as a list name.
  s.announce_list = value == "0" ? "" : std::string(value);
}
// Maps a flag onto the letter of ForcePriority: "1" stores "L", while "0" stores an empty text,
// not "N".
void ReadForceLowPriority(S& s, std::string_view value) {
  s.force_priority = FlagOf(value) ? "L" : "";
}
// Unlike ForceLowPriority, both answers store a letter: "1" gives "B" and "0" gives "C", in the
// member that CopyMethod uses.
void ReadBlindCopy(S& s, std::string_view value) { s.copy_method = FlagOf(value) ? "B" : "C"; }

// A row names what differs from KeyRow's defaults: text, non-empty, always written, in [Config].
// Its initialisers must keep the order in which KeyRow declares its members, or it does not
// compile. Changing start in a kUnlessDefault row also changes which values get a line:
// MaxPutFiles at 10 gets none, at 25 it does. Numbers land in float members, exact for whole
// numbers up to 16777216, which covers the largest start here, 10485760. The last two rows share
// members with ForcePriority and CopyMethod, and kNever keeps those from being written twice.
constexpr SettingKey kSettingKeys[] = {
    // [Config]
    {.key = "INIFormat",
     .field = &S::ini_format,
     .kind = kUpperLetter,
     .written = kUnlessDefault,
     .start = "N",
     .check = LetterCheckOf<kLayouts>},
    {.key = "GateWayPO",
     .field = &S::gateway_po,
     .start = "Mailvane,ListServ",
     .read = ReadGatewayPo},
    {.key = "GateWayDomain", .field = &S::gateway_domain},
    {.key = "SMTPGateWay", .field = &S::smtp_gateway},
    {.key = "ExportMethod",
     .field = &S::export_method,
     .kind = kUpperLetter,
     .start = "S",
     .check = LetterCheckOf<kExportMethods>},
    {.key = "DefaultLanguage", .field = &S::default_language, .start = "English"},
    {.key = "ResourceCacheSize",
     .field = &S::resource_cache_size,
     .kind = kPositive,
     .start = "20"},
    {.key = "SuppressFooter",
     .field = &S::suppress_footer,
     .kind = kFlag,
     .written = kUnlessDefault,
     .start = "0"},
    {.key = "ListProcName",
     .field = &S::list_proc_name,
     .start = "Postmaster,Mailvane,Administrator,ListServ,ListProc",
     .read = ReadListProcName},
    {.key = "IndexCommand", .field = &S::index_command, .size = kAny, .start = "dir"},
    {.key = "SearchCommand", .field = &S::search_command, .size = kAny, .start = "grep"},
    {.key = "SuperUser", .field = &S::super_user, .start = "Administrator"},
    {.key = "AddressLimit", .field = &S::address_limit, .kind = kPositive, .start = "100"},
    {.key = "NextListNo", .field = &S::next_list_no, .kind = kPositive, .start = "1"},
    {.key = "MaxListDepth", .field = &S::max_list_depth, .kind = kNumber, .start = "5"},
    {.key = "FirstDigest",
     .field = &S::first_digest,
     .start = "01-01-1995",
     .check = DateCheck,
     .read = ReadFirstDigest},
    {.key = "LastDigest", .field = &S::last_digest, .start = "01-01-1995", .check = DateCheck},
    {.key = "LogType",
     .field = &S::log_type,
     .kind = kUpperLetter,
     .start = "S",
     .check = LetterCheckOf<kLogTypes>,
     .read = ReadLogType},
    {.key = "LogLevel", .field = &S::log_level, .kind = kNumber, .start = "4"},
    {.key = "LogScreen", .field = &S::log_screen, .kind = kNumber, .start = "2"},
    // What one command mail can cause; 0 lifts a limit.
    {.key = "MaxReplySize",
     .field = &S::max_reply_size,
     .kind = kLimit,
     .written = kUnlessDefault,
     .start = "10485760"},
    {.key = "MaxPutSize",
     .field = &S::max_put_size,
     .kind = kLimit,
     .written = kUnlessDefault,
     .start = "1048576"},
    {.key = "MaxPutFiles",
     .field = &S::max_put_files,
     .kind = kLimit,
     .written = kUnlessDefault,
     .start = "10"},
    {.key = "MaxPutSizePerDay",
     .field = &S::max_put_size_per_day,
     .kind = kLimit,
     .written = kUnlessDefault,
     .start = "10485760"},
    {.key = "MaxPutFilesPerDay",
     .field = &S::max_put_files_per_day,
     .kind = kLimit,
     .written = kUnlessDefault,
     .start = "100"},
    // Trust of mail from the Internet.
    {.key = "ConfirmDays",
     .field = &S::confirm_days,
     .kind = kPositive,
     .written = kUnlessDefault,
     .start = "7"},
    {.key = "ConfirmLocal",
     .field = &S::confirm_local,
     .kind = kFlag,
     .written = kUnlessDefault,
     .start = "0"},
    {.key = "BounceDays",
     .field = &S::bounce_days,
     .kind = kPositive,
     .written = kUnlessDefault,
     .start = "5"},
    {.key = "BounceWindow",
     .field = &S::bounce_window,
     .kind = kPositive,
     .written = kUnlessDefault,
     .start = "7"},
    {.key = "MaxAutoReplies",
     .field = &S::max_auto_replies,
     .kind = kLimit,
     .written = kUnlessDefault,
     .start = "20"},
    // [Options]
    {.key = "OpenCreation",
     .field = &S::open_creation,
     .kind = kFlag,
     .section = kOptions,
     .start = "1"},
    {.key = "BreakLoop", .field = &S::break_loop, .kind = kFlag, .section = kOptions, .start = "1"},
    {.key = "ForwardPrefix", .field = &S::forward_prefix, .section = kOptions},
    {.key = "DenyReceipt",
     .field = &S::deny_receipt,
     .kind = kFlag,
     .section = kOptions,
     .start = "1"},
    {.key = "ForcePriority",
     .field = &S::force_priority,
     .kind = kUpperLetter,
     .section = kOptions,
     .start = "L",
     .check = LetterCheckOf<kPriorities>},
    {.key = "MaxLines", .field = &S::max_lines, .kind = kNumber, .section = kOptions, .start = "0"},
    {.key = "Acknowledge",
     .field = &S::acknowledge,
     .kind = kFlag,
     .section = kOptions,
     .start = "0"},
    {.key = "CopyMethod",
     .field = &S::copy_method,
     .kind = kUpperLetter,
     .size = kOne,
     .section = kOptions,
     .start = "B"},
    {.key = "EmptyDigest",
     .field = &S::empty_digest,
     .kind = kFlag,
     .section = kOptions,
     .start = "1"},
    {.key = "RedirectCserve",
     .field = &S::redirect_cserve,
     .kind = kFlag,
     .section = kOptions,
     .start = "1"},
    {.key = "AnnounceList",
     .field = &S::announce_list,
     .section = kOptions,
     .read = ReadAnnounceList},
    {.key = "RFCMin", .field = &S::rfc_min, .kind = kFlag, .section = kOptions, .start = "1"},
    {.key = "NormColor", .field = &S::norm_color, .size = kTwo, .section = kOptions, .start = "70"},
    {.key = "RFCHilite", .field = &S::rfc_hilite, .size = kTwo, .section = kOptions, .start = "78"},
    {.key = "QuoteHilite",
     .field = &S::quote_hilite,
     .size = kTwo,
     .section = kOptions,
     .start = "71"},
    {.key = "QuoteChars",
     .field = &S::quote_chars,
     .size = kAny,
     .section = kOptions,
     .start = ":>|"},
    {.key = "ConfirmUnsub",
     .field = &S::confirm_unsub,
     .kind = kFlag,
     .written = kUnlessDefault,
     .section = kOptions,
     .start = "1"},
    // Old names.
    {.key = "ForceLowPriority",
     .field = &S::force_priority,
     .kind = kFlag,
     .written = kNever,
     .section = kOptions,
     .read = ReadForceLowPriority},
    {.key = "BlindCopy",
     .field = &S::copy_method,
     .kind = kFlag,
     .written = kNever,
     .section = kOptions,
     .read = ReadBlindCopy},
};

// A row with follows is written only when the list differs from the server: with DenyReceipt=1 in
// [Options], a list at 1 gets no line and a list at 0 gets one. The paired members may differ in
// type, as for MaxLines: int16_t here, float in Settings. ForwardPrefix and ForcePriority take
// kAny because empty is a real choice; under kNonEmpty, a list that clears the server's prefix
// would write a line that changes nothing when read. SetAck is never written and so needs no
// follows.
constexpr ListKey kListKeys[] = {
    {.key = "Description", .field = &L::description},
    {.key = "Owner", .field = &L::owner},
    {.key = "File", .field = &L::file},
    {.key = "Type", .field = &L::type, .kind = kLetter},
    {.key = "Archive", .field = &L::archive, .kind = kLetter},
    {.key = "Reply", .field = &L::reply},
    {.key = "DenyReceipt",
     .field = &L::deny_receipt,
     .kind = kFlag,
     .written = kUnlessDefault,
     .follows = &S::deny_receipt},
    {.key = "MaxLines",
     .field = &L::max_lines,
     .kind = kNumber,
     .written = kUnlessDefault,
     .follows = &S::max_lines},
    {.key = "Acknowledge",
     .field = &L::acknowledge,
     .kind = kFlag,
     .written = kUnlessDefault,
     .follows = &S::acknowledge},
    {.key = "EmptyDigest",
     .field = &L::empty_digest,
     .kind = kFlag,
     .written = kUnlessDefault,
     .follows = &S::empty_digest},
    {.key = "CopyMethod",
     .field = &L::copy_method,
     .kind = kLetter,
     .size = kOne,
     .written = kUnlessDefault,
     .follows = &S::copy_method},
    {.key = "ForwardPrefix",
     .field = &L::forward_prefix,
     .size = kAny,
     .written = kUnlessDefault,
     .follows = &S::forward_prefix},
    {.key = "ForcePriority",
     .field = &L::force_priority,
     .kind = kLetter,
     .size = kAny,
     .written = kUnlessDefault,
     .follows = &S::force_priority},
    {.key = "ConfirmUnsub",
     .field = &L::confirm_unsub,
     .kind = kFlag,
     .written = kUnlessDefault,
     .follows = &S::confirm_unsub},
    // Old names.
    {.key = "SetAck", .field = &L::acknowledge, .kind = kFlag, .written = kNever},
};

}  // namespace

// The array has static storage, so the span stays valid for the whole run, and its length follows
// the rows by itself.
std::span<const SettingKey> SettingKeys() { return kSettingKeys; }

// Includes the old name, so a caller that writes must honour kNever.
std::span<const ListKey> ListKeys() { return kListKeys; }

}  // namespace mailvane
