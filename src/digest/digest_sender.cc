#include "digest/digest_sender.h"

#include <cstring>

#include "config/list_table.h"
#include "digest/digest_subscriptions.h"
#include "lists/address_language.h"
#include "lists/digest_records.h"
#include "run/create_header.h"
#include "support/address.h"
#include "support/dates.h"
#include "support/error_policy.h"
#include "support/file_error.h"
#include "support/text.h"

namespace mailvane {
namespace {

constexpr size_t kTopicWidth = 60;

// The topic of an archive subject line.
std::string TopicOf(const std::string& line) {
  std::string topic = line.substr(line.find(':') + 1);
  if (topic.compare(0, 10, "[Subject:]") == 0) {
    topic.erase(0, 10);
  } else if (topic.compare(0, 9, "[Subject]") == 0) {
    topic.erase(0, std::min<size_t>(10, topic.size()));
  }
  topic = TrimBlanks(topic);
  // The two leads are dropped in turn: "Re: Re[2]: x" is "x".
  if (StartsWithIgnoreCase(topic, "RE:")) {
    topic = TrimLeadingBlanks(topic.substr(3));
  }
  if (StartsWithIgnoreCase(topic, "RE[")) {
    size_t close = topic.find("]:");
    if (close != std::string::npos) {
      topic = TrimLeadingBlanks(Tail(topic, close + 3));
    }
  }
  return topic;
}

enum class Kind { kFull, kSummaryOnly, kNoSummary };

const char* KindWord(Kind kind) {
  switch (kind) {
    case Kind::kSummaryOnly:
      return "Summary Only";
    case Kind::kNoSummary:
      return "No Summary";
    default:
      return "Full";
  }
}

// What one build found: the archive files of the days and their topics.
struct Build {
  std::string key;
  std::vector<std::string> files;
  int64_t messages = 0;
  std::vector<TopicTable::Topic> topics;
  std::string topic_lines;  // the summary's topic lines, as written
};

// The topic lines of a summary: number, topic and, when above one, count.
std::string TopicLines(const std::vector<TopicTable::Topic>& topics) {
  std::string text;
  for (size_t i = 0; i < topics.size(); ++i) {
    const TopicTable::Topic& topic = topics[i];
    if (TrimBlanks(topic.text).empty()) continue;
    std::string number = std::to_string(i + 1) + ".";
    if (number.size() < 7) number.resize(7, ' ');
    text += number;
    text += TrimTrailingBlanks(topic.text);
    if (topic.count > 1) text += "  (" + std::to_string(topic.count) + ")";
    text += "\r\n";
  }
  return text;
}

// True when a record kept by an interrupted digest step is the same
// subscription as the record read now.
bool SameSubscription(const std::vector<std::string>& kept,
                      const std::vector<std::string>& record) {
  return kept.size() == record.size() && kept.size() >= 2 && kept[0] == record[0] &&
         kept[1] == record[1];
}

}  // namespace

TopicTable::TopicTable(FileSystem& fs) {
  try {
    fs.Remove(kTopicFileName);
  } catch (const FileError&) {
    // Usually there is none.
  }
  file_ = fs.Create(kTopicFileName);
}

void TopicTable::Count(const std::string& topic) {
  const std::string cut = topic.substr(0, kTopicWidth);
  // A topic counts for the first earlier one whose text, without its
  // trailing blanks, is the cut text in any case; a cut text ending in a
  // blank never equals such a text.
  if (cut.empty() || cut.back() != ' ') {
    auto found = index_.find(ToUpper(cut));
    if (found != index_.end()) {
      ++topics_[found->second].count;
      return;
    }
  }
  index_.emplace(ToUpper(TrimTrailingBlanks(cut)), topics_.size());
  topics_.push_back({cut, 1});
}

void TopicTable::Close() {
  if (file_ == nullptr) return;
  for (const Topic& topic : topics_) {
    std::string record = topic.text;
    record.resize(kTopicWidth, ' ');
    float count = static_cast<float>(topic.count);
    char bytes[4];
    std::memcpy(bytes, &count, 4);
    record.append(bytes, 4);
    file_->Write(record);
  }
  std::unique_ptr<OutputFile> file = std::move(file_);
  file->Close();
}

int64_t SummarizeDigest(Run& run, TopicTable& table, std::string_view archive_path) {
  TraceScope scope(run.trace, "SummarizeDigest", "sumd_ret");
  int64_t messages = 0;
  std::unique_ptr<InputFile> in;
  if (!IgnoreAndFlag(run, [&] { in = run.fs.OpenRead(archive_path); })) return messages;
  const std::string rule(60, '=');
  const std::string end(60, '-');
  int state = 0;
  std::string line;
  while (in->ReadLine(line)) {
    if (line == rule) {
      state = 1;
      continue;
    }
    if (line == end) {
      state = 9;
      continue;
    }
    if (state == 9) continue;
    if (!line.empty()) ++state;
    if (state == 4 && line.find(':') != std::string::npos) {
      ++messages;
      table.Count(TopicOf(line));
      state = 9;
    }
  }
  return messages;
}

namespace {

// A subscription's period word without its kind letter, and the kind.
struct Period {
  std::string word;
  Kind kind = Kind::kFull;
};

// Splits the kind letters ("S", "N", "F", each taken in turn) off a
// subscription's period word.
Period ParsePeriod(std::string word) {
  Period period;
  if (EndsWith(word, "S")) {
    period.kind = Kind::kSummaryOnly;
    word.pop_back();
  }
  if (EndsWith(word, "N")) {
    period.kind = Kind::kNoSummary;
    word.pop_back();
  }
  if (EndsWith(word, "F")) {
    period.kind = Kind::kFull;
    word.pop_back();
  }
  period.word = std::move(word);
  return period;
}

// True for the records that receive nothing: suspended subscribers, relay
// forms and damaged records whose address runs over several lines.
bool ReceivesNothing(const std::string& list_name, const std::string& address) {
  return list_name.empty() ||
         (address.size() >= 2 && address.front() == '{' && address.back() == '}') ||
         StartsWith(address, "[") || HasLineBreak(address);
}

// One digest due now: its list, subscriber, kind and covered days.
struct DueDigest {
  const ListEntry& list;
  const std::string& list_name;
  const std::string& address;
  Kind kind;
  std::string start_day;
  std::string end_day;
};

// The digest step over the records of Digest.ini: sends each due digest
// and keeps the last builds for the subscribers after it.
class DigestSender {
 public:
  // Reads the day numbers of today and of the first digest day.
  DigestSender(Run& run, MessageWriter& out, std::string_view today_date);
  // Sends the record's digest when it is due and advances the record's
  // last day and kind letter.
  void Send(std::vector<std::string>& record);

 private:
  // The archive files and topics of the days from scan_from to
  // yesterday, reused when the last build of the same sort covered them.
  const Build& BuildFor(const ListEntry& list, const std::string& list_name, Kind kind,
                        int32_t scan_from);
  // Gathers the days' archive files into build, and their topics unless
  // the digest has no summary.
  void ScanArchiveDays(const ListEntry& list, Kind kind, int32_t scan_from, Build& build);
  // Writes the whole digest message into the step's output.
  void WriteDigest(const DueDigest& due, const Build& build);
  // The message's header lines and the start of its contents.
  void WriteHeaders(const DueDigest& due);
  // The topic summary, then the files or, for a summary only, the
  // requests that fetch them.
  void WriteSummary(const DueDigest& due, const Build& build);
  // The lines a summary-only subscriber sends to fetch the files.
  void WriteFileRequests(const DueDigest& due, const Build& build);
  // The archive files themselves, each as an item of its own when there
  // are several or they are long, else after a separator line.
  void IncludeFiles(const DueDigest& due, const Build& build);

  Run& run_;
  MessageWriter& out_;
  const Settings& s_;
  LanguageResources& texts_;
  int32_t today_number_ = 0;
  int32_t first_number_ = 0;
  // The last build with topics and the last without: subscribers of one
  // list and period reuse them whichever kinds stand between them.
  Build summary_build_;
  Build plain_build_;
};

DigestSender::DigestSender(Run& run, MessageWriter& out, std::string_view today_date)
    : run_(run), out_(out), s_(run.settings()), texts_(run.language) {
  today_number_ = ConvDateNum(run.trace, today_date);
  first_number_ = ConvDateNum(run.trace, s_.first_digest);
}

void DigestSender::Send(std::vector<std::string>& record) {
  const std::string& list_name = record[0];
  const std::string& address = record[1];
  if (ReceivesNothing(list_name, address)) return;
  run_.log.WriteLog(4, "Checking Digest " + list_name + " for " + AddressMailbox(address));
  const Period period = ParsePeriod(record[2]);
  const std::string kind_word = KindWord(period.kind);
  const int32_t days = DigestPeriodDays(period.word);
  // An unreadable date is stored back as the day it is read as.
  record[3] = ReadableDate(record[3]);
  const int32_t last_number = ConvDateNum(run_.trace, record[3]);
  const int32_t n = GetListNum(run_.trace, run_.config, list_name);
  if (today_number_ > last_number + days && n != 0 && !run_.config.list(n).file.empty()) {
    const ListEntry& list = run_.config.list(n);
    DueDigest due{list,
                  list_name,
                  address,
                  period.kind,
                  ConvNumDate(run_.trace, last_number + 1),
                  ConvNumDate(run_.trace, today_number_ - 1)};
    const Build& build =
        BuildFor(list, list_name, period.kind, std::max(last_number + 1, first_number_));
    if (!build.files.empty() || list.empty_digest != 0) {
      ++run_.stats.digests_sent;
      WriteDigest(due, build);
      record[3] = due.end_day;
      run_.log.WriteLog(4, "sending digest to " + address);
      run_.log.WriteLog(4, "List " + list_name + " Period " + due.start_day + "-" + due.end_day +
                               " (" + kind_word + ")");
    }
  }
  record[2] = period.word + kind_word[0];
}

const Build& DigestSender::BuildFor(const ListEntry& list, const std::string& list_name, Kind kind,
                                    int32_t scan_from) {
  const std::string key = ToUpper(list_name) + " " + std::to_string(scan_from) + " " +
                          std::to_string(today_number_ - 1);
  Build& build = kind == Kind::kNoSummary ? plain_build_ : summary_build_;
  if (key == build.key) {
    run_.log.WriteLog(4, "Digest built from cache ...");
    return build;
  }
  build = Build{};
  build.key = key;
  ScanArchiveDays(list, kind, scan_from, build);
  return build;
}

void DigestSender::ScanArchiveDays(const ListEntry& list, Kind kind, int32_t scan_from,
                                   Build& build) {
  TopicTable table(run_.fs);
  if (s_.log_screen > 0) run_.log.Screen(std::string(kProgramName) + ": Building Digest ");
  for (int32_t day = scan_from; day <= today_number_ - 1; ++day) {
    if (s_.log_screen > 0) run_.log.Screen(".");
    const std::string yymmdd = ConvDateFile(run_.trace, ConvNumDate(run_.trace, day));
    for (const char* prefix : {"MV", "LS"}) {
      const std::string name = prefix + yymmdd + ".DGT";
      const std::string path = list.file + "\\" + name;
      if (!IsFile(run_, path)) continue;
      build.files.push_back(name);
      if (kind != Kind::kNoSummary) build.messages += SummarizeDigest(run_, table, path);
    }
  }
  if (s_.log_screen > 0) run_.log.EndScreenLine();
  table.Close();
  build.topics = table.topics();
  build.topic_lines = TopicLines(build.topics);
}

void DigestSender::WriteDigest(const DueDigest& due, const Build& build) {
  // Each digest in its subscriber's language.
  ReplyLanguageScope language(texts_, GetCurrLang(run_, due.address));
  WriteHeaders(due);
  if (build.files.empty()) {
    texts_.ResOut(out_, "digst2");
  } else if (due.kind == Kind::kNoSummary) {
    IncludeFiles(due, build);
  } else {
    WriteSummary(due, build);
  }
  out_.Blank();
  texts_.ResOut(out_, "digst7",
                " " + due.list_name + " " + due.start_day + "->" + due.end_day + ".");
  out_.Text(std::string(60, '='));
  out_.Blank();
  texts_.ResOut(out_, "digst8");
}

void DigestSender::WriteHeaders(const DueDigest& due) {
  const std::string subject_word = texts_.ResStr("digst1");
  out_.StartMessage();
  out_.Header(Field::kFrom,
              (due.kind == Kind::kSummaryOnly ? s_.primary_list_proc_name : due.list_name) +
                  " At " + s_.primary_gateway_po);
  out_.Header(Field::kTo, due.address);
  const std::string_view priority = PriorityWord(due.list.force_priority);
  if (!priority.empty()) out_.Header(Field::kPriority, priority);
  if (due.start_day == due.end_day) {
    out_.Header(Field::kSubject, subject_word + " " + due.list_name + " (" + due.start_day + ")");
  } else {
    out_.Header(Field::kSubject, subject_word + "  " + due.list_name + " (" + due.start_day +
                                     " -> " + due.end_day + ")");
  }
  out_.Contents();
  if (!s_.norm_color.empty()) out_.ColourReset(s_.norm_color);
}

void DigestSender::WriteSummary(const DueDigest& due, const Build& build) {
  texts_.ResOut(out_, "digst3");
  out_.Blank();
  out_.Text(texts_.ResStr("digst4") + " " + std::to_string(build.messages) + " " +
            texts_.ResStr("digst5") + " " + std::to_string(build.topics.size()) + " " +
            texts_.ResStr("digst6"));
  out_.Blank();
  out_.TextLines(build.topic_lines);
  if (due.kind == Kind::kSummaryOnly) {
    WriteFileRequests(due, build);
  } else {
    IncludeFiles(due, build);
  }
}

void DigestSender::WriteFileRequests(const DueDigest& due, const Build& build) {
  out_.Text(std::string(60, '-'));
  out_.Blank();
  texts_.ResOut(out_, "digst9");
  out_.Blank();
  if (!s_.gateway_domain.empty() && due.address.find('@') != std::string::npos) {
    texts_.ResOut(out_, "comm12", due.list_name + "@" + s_.gateway_domain);
    texts_.ResOut(out_, "comm13", s_.primary_list_proc_name + "@" + s_.gateway_domain);
    out_.Blank();
  }
  for (const std::string& name : build.files) {
    out_.Text("GET " + due.list_name + " " + name);
  }
  out_.Blank();
}

void DigestSender::IncludeFiles(const DueDigest& due, const Build& build) {
  const bool own_items =
      build.files.size() > 1 || (due.kind != Kind::kNoSummary && 1024 * build.messages > 19000);
  for (const std::string& name : build.files) {
    if (own_items) {
      // Looked up as in the reply language, which stays as it is.
      const std::string months = texts_.ResStr("date01", texts_.reply_language);
      out_.ItemLine("Text Item: Digest of " + due.list_name + " for " +
                    ConvFileDateText(run_.trace, name.substr(2, 6), months));
    } else {
      out_.Blank();
      out_.Text(std::string(60, '-'));
      out_.Blank();
    }
    out_.Include(due.list.file + "\\" + name);
  }
}

}  // namespace

void SendDigests(Run& run, MessageWriter& out, std::string_view today_date,
                 DigestProgress* progress) {
  TraceScope scope(run.trace, "SendDigests", "sd_ret");
  DigestSender sender(run, out, today_date);
  size_t index = 0;
  RewriteDigestFile(
      run,
      [&](std::vector<std::string>& record) {
        const size_t i = index++;
        if (progress != nullptr && i < progress->done().size() &&
            SameSubscription(progress->done()[i], record)) {
          record = progress->done()[i];
          return true;
        }
        sender.Send(record);
        if (progress != nullptr) progress->RecordDone(i, record);
        return true;
      },
      {},
      [&] {
        if (progress != nullptr) progress->AllDone();
      });
}

}  // namespace mailvane
