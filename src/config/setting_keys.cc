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

constexpr char kLayouts[] = "NOB";
constexpr char kExportMethods[] = "SI";
constexpr char kLogTypes[] = "SDN";
constexpr char kPriorities[] = "LNUH";

bool FlagOf(std::string_view value) { return !value.empty() && value.back() == '1'; }

// The keys whose values are read with a rule of their own.
void ReadGateWayPO(S& s, std::string_view value) {
  s.GateWayPO = value;
  s.PrimaryGateWayPO = FirstCommaEntry(s.GateWayPO);
}
void ReadListProcName(S& s, std::string_view value) {
  s.ListProcName = value;
  s.PrimaryListProcName = FirstCommaEntry(s.ListProcName);
}
void ReadFirstDigest(S& s, std::string_view value) { s.FirstDigest = TrimLeadingBlanks(value); }
// Any letter but the three log types stands for one log file.
void ReadLogType(S& s, std::string_view value) {
  const std::string type = ToUpper(value.substr(0, 1));
  s.LogType = (type == "S" || type == "D" || type == "N") ? type : "S";
}
// "0" names no list.
void ReadAnnounceList(S& s, std::string_view value) {
  s.AnnounceList = value == "0" ? "" : std::string(value);
}
void ReadForceLowPriority(S& s, std::string_view value) {
  s.ForcePriority = FlagOf(value) ? "L" : "";
}
void ReadBlindCopy(S& s, std::string_view value) { s.CopyMethod = FlagOf(value) ? "B" : "C"; }

constexpr SettingKey kSettingKeys[] = {
    // [Config]
    {.key = "INIFormat",
     .field = &S::INIFormat,
     .kind = kUpperLetter,
     .written = kUnlessDefault,
     .start = "N",
     .check = LetterCheckOf<kLayouts>},
    {.key = "GateWayPO",
     .field = &S::GateWayPO,
     .start = "Mailvane,ListServ",
     .read = ReadGateWayPO},
    {.key = "GateWayDomain", .field = &S::GateWayDomain},
    {.key = "SMTPGateWay", .field = &S::SMTPGateWay},
    {.key = "ExportMethod",
     .field = &S::ExportMethod,
     .kind = kUpperLetter,
     .start = "S",
     .check = LetterCheckOf<kExportMethods>},
    {.key = "DefaultLanguage", .field = &S::DefaultLanguage, .start = "English"},
    {.key = "ResourceCacheSize", .field = &S::ResourceCacheSize, .kind = kPositive, .start = "20"},
    {.key = "SuppressFooter",
     .field = &S::SuppressFooter,
     .kind = kFlag,
     .written = kUnlessDefault,
     .start = "0"},
    {.key = "ListProcName",
     .field = &S::ListProcName,
     .start = "Postmaster,Mailvane,Administrator,ListServ,ListProc",
     .read = ReadListProcName},
    {.key = "IndexCommand", .field = &S::IndexCommand, .size = kAny, .start = "dir"},
    {.key = "SearchCommand", .field = &S::SearchCommand, .size = kAny, .start = "grep"},
    {.key = "SuperUser", .field = &S::SuperUser, .start = "Administrator"},
    {.key = "AddressLimit", .field = &S::AddressLimit, .kind = kPositive, .start = "100"},
    {.key = "NextListNo", .field = &S::NextListNo, .kind = kPositive, .start = "1"},
    {.key = "MaxListDepth", .field = &S::MaxListDepth, .kind = kNumber, .start = "5"},
    {.key = "FirstDigest",
     .field = &S::FirstDigest,
     .start = "01-01-1995",
     .check = DateCheck,
     .read = ReadFirstDigest},
    {.key = "LastDigest", .field = &S::LastDigest, .start = "01-01-1995", .check = DateCheck},
    {.key = "LogType",
     .field = &S::LogType,
     .kind = kUpperLetter,
     .start = "S",
     .check = LetterCheckOf<kLogTypes>,
     .read = ReadLogType},
    {.key = "LogLevel", .field = &S::LogLevel, .kind = kNumber, .start = "4"},
    {.key = "LogScreen", .field = &S::LogScreen, .kind = kNumber, .start = "2"},
    // What one command mail can cause; 0 lifts a limit.
    {.key = "MaxReplySize",
     .field = &S::MaxReplySize,
     .kind = kLimit,
     .written = kUnlessDefault,
     .start = "10485760"},
    {.key = "MaxPutSize",
     .field = &S::MaxPutSize,
     .kind = kLimit,
     .written = kUnlessDefault,
     .start = "1048576"},
    {.key = "MaxPutFiles",
     .field = &S::MaxPutFiles,
     .kind = kLimit,
     .written = kUnlessDefault,
     .start = "10"},
    {.key = "MaxPutSizePerDay",
     .field = &S::MaxPutSizePerDay,
     .kind = kLimit,
     .written = kUnlessDefault,
     .start = "10485760"},
    {.key = "MaxPutFilesPerDay",
     .field = &S::MaxPutFilesPerDay,
     .kind = kLimit,
     .written = kUnlessDefault,
     .start = "100"},
    // Trust of mail from the Internet.
    {.key = "ConfirmDays",
     .field = &S::ConfirmDays,
     .kind = kPositive,
     .written = kUnlessDefault,
     .start = "7"},
    {.key = "ConfirmLocal",
     .field = &S::ConfirmLocal,
     .kind = kFlag,
     .written = kUnlessDefault,
     .start = "0"},
    {.key = "BounceDays",
     .field = &S::BounceDays,
     .kind = kPositive,
     .written = kUnlessDefault,
     .start = "5"},
    {.key = "BounceWindow",
     .field = &S::BounceWindow,
     .kind = kPositive,
     .written = kUnlessDefault,
     .start = "7"},
    {.key = "MaxAutoReplies",
     .field = &S::MaxAutoReplies,
     .kind = kLimit,
     .written = kUnlessDefault,
     .start = "20"},
    // [Options]
    {.key = "OpenCreation",
     .field = &S::OpenCreation,
     .kind = kFlag,
     .section = kOptions,
     .start = "1"},
    {.key = "BreakLoop", .field = &S::BreakLoop, .kind = kFlag, .section = kOptions, .start = "1"},
    {.key = "ForwardPrefix", .field = &S::ForwardPrefix, .section = kOptions},
    {.key = "DenyReceipt",
     .field = &S::DenyReceipt,
     .kind = kFlag,
     .section = kOptions,
     .start = "1"},
    {.key = "ForcePriority",
     .field = &S::ForcePriority,
     .kind = kUpperLetter,
     .section = kOptions,
     .start = "L",
     .check = LetterCheckOf<kPriorities>},
    {.key = "MaxLines", .field = &S::MaxLines, .kind = kNumber, .section = kOptions, .start = "0"},
    {.key = "Acknowledge",
     .field = &S::Acknowledge,
     .kind = kFlag,
     .section = kOptions,
     .start = "0"},
    {.key = "CopyMethod",
     .field = &S::CopyMethod,
     .kind = kUpperLetter,
     .size = kOne,
     .section = kOptions,
     .start = "B"},
    {.key = "EmptyDigest",
     .field = &S::EmptyDigest,
     .kind = kFlag,
     .section = kOptions,
     .start = "1"},
    {.key = "RedirectCserve",
     .field = &S::RedirectCserve,
     .kind = kFlag,
     .section = kOptions,
     .start = "1"},
    {.key = "AnnounceList",
     .field = &S::AnnounceList,
     .section = kOptions,
     .read = ReadAnnounceList},
    {.key = "RFCMin", .field = &S::RFCMin, .kind = kFlag, .section = kOptions, .start = "1"},
    {.key = "NormColor", .field = &S::NormColor, .size = kTwo, .section = kOptions, .start = "70"},
    {.key = "RFCHilite", .field = &S::RFCHilite, .size = kTwo, .section = kOptions, .start = "78"},
    {.key = "QuoteHilite",
     .field = &S::QuoteHilite,
     .size = kTwo,
     .section = kOptions,
     .start = "71"},
    {.key = "QuoteChars",
     .field = &S::QuoteChars,
     .size = kAny,
     .section = kOptions,
     .start = ":>|"},
    {.key = "ConfirmUnsub",
     .field = &S::ConfirmUnsub,
     .kind = kFlag,
     .written = kUnlessDefault,
     .section = kOptions,
     .start = "1"},
    // Old names.
    {.key = "ForceLowPriority",
     .field = &S::ForcePriority,
     .kind = kFlag,
     .written = kNever,
     .section = kOptions,
     .read = ReadForceLowPriority},
    {.key = "BlindCopy",
     .field = &S::CopyMethod,
     .kind = kFlag,
     .written = kNever,
     .section = kOptions,
     .read = ReadBlindCopy},
};

constexpr ListKey kListKeys[] = {
    {.key = "Description", .field = &L::Description},
    {.key = "Owner", .field = &L::Owner},
    {.key = "File", .field = &L::File},
    {.key = "Type", .field = &L::Type, .kind = kLetter},
    {.key = "Archive", .field = &L::Archive, .kind = kLetter},
    {.key = "Reply", .field = &L::Reply},
    {.key = "DenyReceipt",
     .field = &L::DenyReceipt,
     .kind = kFlag,
     .written = kUnlessDefault,
     .follows = &S::DenyReceipt},
    {.key = "MaxLines",
     .field = &L::MaxLines,
     .kind = kNumber,
     .written = kUnlessDefault,
     .follows = &S::MaxLines},
    {.key = "Acknowledge",
     .field = &L::Acknowledge,
     .kind = kFlag,
     .written = kUnlessDefault,
     .follows = &S::Acknowledge},
    {.key = "EmptyDigest",
     .field = &L::EmptyDigest,
     .kind = kFlag,
     .written = kUnlessDefault,
     .follows = &S::EmptyDigest},
    {.key = "CopyMethod",
     .field = &L::CopyMethod,
     .kind = kLetter,
     .size = kOne,
     .written = kUnlessDefault,
     .follows = &S::CopyMethod},
    {.key = "ForwardPrefix",
     .field = &L::ForwardPrefix,
     .size = kAny,
     .written = kUnlessDefault,
     .follows = &S::ForwardPrefix},
    {.key = "ForcePriority",
     .field = &L::ForcePriority,
     .kind = kLetter,
     .size = kAny,
     .written = kUnlessDefault,
     .follows = &S::ForcePriority},
    {.key = "ConfirmUnsub",
     .field = &L::ConfirmUnsub,
     .kind = kFlag,
     .written = kUnlessDefault,
     .follows = &S::ConfirmUnsub},
    // Old names.
    {.key = "SetAck", .field = &L::Acknowledge, .kind = kFlag, .written = kNever},
};

}  // namespace

std::span<const SettingKey> SettingKeys() { return kSettingKeys; }

std::span<const ListKey> ListKeys() { return kListKeys; }

}  // namespace mailvane
