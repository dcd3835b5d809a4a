#include "digest/digest_sender.h"

#include <unordered_map>

#include "config/list_table.h"
#include "digest/digest_cache.h"
#include "digest/digest_subscriptions.h"
#include "lists/address_language.h"
#include "lists/digest_records.h"
#include "run/create_header.h"
#include "support/address.h"
#include "support/dates.h"
#include "support/error_policy.h"
#include "support/file_error.h"
#include "support/item_file.h"
#include "support/text.h"

namespace mailvane {
namespace {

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

// The bytes of builds and digest bodies the digest step keeps at most.
constexpr size_t kCacheBudget = size_t{8} << 20;
// The period words whose meaning is kept at most.
constexpr size_t kPeriodsKept = 256;
// A digest body longer than this is written anew for each subscriber.
constexpr size_t kBodyLimit = size_t{2} << 20;

// The topic lines of a summary: number, topic and, when above one, count.
std::string TopicLines(const TopicTable& table) {
  std::string text;
  for (size_t i = 0; i < table.size(); ++i) {
    const std::string_view topic = table.text(i);
    const size_t end = topic.find_last_not_of(' ');
    if (end == std::string_view::npos) continue;
    std::string number = std::to_string(i + 1) + ".";
    if (number.size() < 7) number.resize(7, ' ');
    text += number;
    text += topic.substr(0, end + 1);
    if (table.count(i) > 1) text += "  (" + std::to_string(table.count(i)) + ")";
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
  const std::string& end_day;
};

// The digest step over the records of Digest.ini: sends each due digest.
// Builds and the bodies written from them are kept for the whole step, so
// a subscriber's digest costs its header and the body's bytes, in
// whatever order the records stand.
class DigestSender {
 public:
  // Reads the day numbers of today and of the first digest day.
  DigestSender(Run& run, MessageWriter& out, std::string_view today_date);
  // Sends the record's digest when it is due and advances the record's
  // last day and kind letter.
  void Send(std::vector<std::string>& record);

 private:
  // The archive files and topics of the list's days from scan_from to
  // yesterday, with topics unless plain; kept under key.
  std::shared_ptr<const DigestBuild> BuildFor(const std::string& key, const ListEntry& list,
                                              bool plain, int32_t scan_from);
  // Logs or shows what the build of a digest is, as each build of the
  // step's sort (with or without topics) follows the last.
  void ReportBuild(const std::string& key, bool plain, int32_t scan_from);
  // Gathers the days' archive files into build, and their topics unless
  // the digest has no summary.
  void ScanArchiveDays(const ListEntry& list, bool plain, int32_t scan_from, DigestBuild& build);
  // Writes the whole digest message into the step's output.
  void WriteDigest(const DueDigest& due, const std::string& build_key, const DigestBuild& build);
  // The message's header lines and the start of its contents.
  void WriteHeaders(const DueDigest& due);
  // Everything after the header lines; the same for every subscriber of
  // one list, kind, period and language.
  void WriteBody(const DueDigest& due, const DigestBuild& build);
  // The topic summary, then the files or, for a summary only, the
  // requests that fetch them.
  void WriteSummary(const DueDigest& due, const DigestBuild& build);
  // The lines a summary-only subscriber sends to fetch the files.
  void WriteFileRequests(const DueDigest& due, const DigestBuild& build);
  // The archive files themselves, each as an item of its own when there
  // are several or they are long, else after a separator line.
  void IncludeFiles(const DueDigest& due, const DigestBuild& build);
  // The date text of a day number; the last one asked is kept.
  const std::string& DayText(int32_t day);
  // Reads the record's period word and last day, unless they are the last
  // record's.
  void ReadTerms(const std::vector<std::string>& record);
  // One log line at level 4 of the parts, when the log takes it.
  void LogLine(std::initializer_list<std::string_view> parts);

  Run& run_;
  MessageWriter& out_;
  const Settings& s_;
  LanguageResources& texts_;
  int32_t today_number_ = 0;
  int32_t first_number_ = 0;
  std::string end_day_;  // yesterday, the last day every digest covers
  int32_t day_number_ = -1;
  std::string day_text_;
  DigestCache cache_{kCacheBudget};
  // The keys of the last build with topics and the last without.
  std::string last_summary_key_;
  std::string last_plain_key_;
  // What the period words read so far say, and the last record's.
  struct PeriodTerms {
    Period period;
    int32_t days = 0;
  };
  std::unordered_map<std::string, PeriodTerms> periods_;
  const PeriodTerms* period_ = nullptr;
  // The last record's last day, as ReadTerms read it.
  bool terms_read_ = false;
  std::string date_text_;
  int32_t date_number_ = 0;
  // The last record's list name and its number (the list table does not
  // change during the step).
  std::string list_name_;
  int32_t list_number_ = 0;
  // Reused for each record: the build key, the body key, a log line, a
  // header value.
  std::string key_;
  std::string body_key_;
  std::string line_;
  std::string header_;
  // The subject word of each language.
  std::unordered_map<std::string, std::string> subject_words_;
};

DigestSender::DigestSender(Run& run, MessageWriter& out, std::string_view today_date)
    : run_(run), out_(out), s_(run.settings()), texts_(run.language) {
  today_number_ = ConvDateNum(run.trace, today_date);
  first_number_ = ConvDateNum(run.trace, s_.first_digest);
  end_day_ = ConvNumDate(run.trace, today_number_ - 1);
}

const std::string& DigestSender::DayText(int32_t day) {
  if (day != day_number_) {
    day_text_ = ConvNumDate(run_.trace, day);
    day_number_ = day;
  }
  return day_text_;
}

void DigestSender::Send(std::vector<std::string>& record) {
  const std::string& list_name = record[0];
  const std::string& address = record[1];
  if (ReceivesNothing(list_name, address)) return;
  LogLine({"Checking Digest ", list_name, " for ", AddressMailbox(address)});
  ReadTerms(record);
  const Period& period = period_->period;
  const std::string_view kind_word = KindWord(period.kind);
  // An unreadable date is stored back as the day it is read as.
  record[3] = ReadableDate(record[3]);
  const int32_t last_number = date_number_;
  if (list_name != list_name_) {
    list_name_ = list_name;
    list_number_ = GetListNum(run_.trace, run_.config, list_name);
  }
  const int32_t n = list_number_;
  if (today_number_ > last_number + period_->days && n != 0 && !run_.config.list(n).file.empty()) {
    const ListEntry& list = run_.config.list(n);
    DueDigest due{list, list_name, address, period.kind, DayText(last_number + 1), end_day_};
    const bool plain = period.kind == Kind::kNoSummary;
    const int32_t scan_from = std::max(last_number + 1, first_number_);
    key_.assign(plain ? "N " : "T ");
    for (char c : list_name) key_ += ToUpperChar(c);
    key_.append(" ").append(std::to_string(scan_from));
    ReportBuild(key_, plain, scan_from);
    const std::shared_ptr<const DigestBuild> build = BuildFor(key_, list, plain, scan_from);
    if (!build->files.empty() || list.empty_digest != 0) {
      ++run_.stats.digests_sent;
      WriteDigest(due, key_, *build);
      record[3] = due.end_day;
      LogLine({"sending digest to ", address});
      LogLine(
          {"List ", list_name, " Period ", due.start_day, "-", due.end_day, " (", kind_word, ")"});
    }
  }
  record[2].assign(period.word).push_back(kind_word[0]);
}

void DigestSender::ReadTerms(const std::vector<std::string>& record) {
  auto found = periods_.find(record[2]);
  if (found == periods_.end()) {
    // Few period words are in use; any number of them costs bounded memory.
    if (periods_.size() >= kPeriodsKept) periods_.clear();
    Period period = ParsePeriod(record[2]);
    const int32_t days = DigestPeriodDays(period.word);
    found = periods_.emplace(record[2], PeriodTerms{std::move(period), days}).first;
  }
  period_ = &found->second;
  if (!terms_read_ || record[3] != date_text_) {
    date_text_ = record[3];
    date_number_ = ConvDateNum(run_.trace, record[3]);
  }
  terms_read_ = true;
}

void DigestSender::LogLine(std::initializer_list<std::string_view> parts) {
  if (!run_.log.Wants(4)) return;
  line_.clear();
  for (std::string_view part : parts) line_.append(part);
  run_.log.WriteLog(4, line_);
}

void DigestSender::ReportBuild(const std::string& key, bool plain, int32_t scan_from) {
  std::string& last = plain ? last_plain_key_ : last_summary_key_;
  if (key == last) {
    run_.log.WriteLog(4, "Digest built from cache ...");
    return;
  }
  last = key;
  if (s_.log_screen <= 0) return;
  run_.log.Screen(std::string(kProgramName) + ": Building Digest ");
  for (int32_t day = scan_from; day <= today_number_ - 1; ++day) run_.log.Screen(".");
  run_.log.EndScreenLine();
}

std::shared_ptr<const DigestBuild> DigestSender::BuildFor(const std::string& key,
                                                          const ListEntry& list, bool plain,
                                                          int32_t scan_from) {
  std::shared_ptr<const DigestBuild> build = cache_.FindBuild(key);
  if (build != nullptr) return build;
  DigestBuild made;
  ScanArchiveDays(list, plain, scan_from, made);
  return cache_.KeepBuild(key, std::move(made));
}

void DigestSender::ScanArchiveDays(const ListEntry& list, bool plain, int32_t scan_from,
                                   DigestBuild& build) {
  TopicTable table(run_.fs);
  for (int32_t day = scan_from; day <= today_number_ - 1; ++day) {
    const std::string yymmdd = ConvDateFile(run_.trace, ConvNumDate(run_.trace, day));
    for (const char* prefix : {"MV", "LS"}) {
      const std::string name = prefix + yymmdd + ".DGT";
      const std::string path = list.file + "\\" + name;
      if (!IsFile(run_, path)) continue;
      build.files.push_back(name);
      if (!plain) build.messages += SummarizeDigest(run_, table, path);
    }
  }
  table.Close();
  build.topic_count = table.size();
  build.topic_lines = TopicLines(table);
}

void DigestSender::WriteDigest(const DueDigest& due, const std::string& build_key,
                               const DigestBuild& build) {
  // Each digest in its subscriber's language.
  ReplyLanguageScope language(texts_, GetCurrLang(run_, due.address));
  WriteHeaders(due);
  // The body differs by kind, language, first day, the list's name as the
  // record spells it and, for a summary only, whether gateway addresses
  // are shown.
  const bool gateway = due.kind == Kind::kSummaryOnly && !s_.gateway_domain.empty() &&
                       due.address.find('@') != std::string::npos;
  std::string& body_key = body_key_;
  body_key.assign(build_key).append("\n").append(KindWord(due.kind)).append("\n");
  body_key.append(texts_.reply_language).append(gateway ? "\n@\n" : "\n\n");
  body_key.append(due.start_day).append("\n").append(due.list_name);
  // A kept body is held in memory, so its replay always writes it.
  const MessageWriter::Copy* kept = cache_.FindBody(body_key);
  if (kept != nullptr && out_.Replay(*kept)) return;
  MessageWriter::Copy body;
  out_.StartCopy(body, kBodyLimit);
  WriteBody(due, build);
  out_.StopCopy();
  cache_.KeepBody(body_key, std::move(body));
}

void DigestSender::WriteHeaders(const DueDigest& due) {
  auto word = subject_words_.find(texts_.reply_language);
  if (word == subject_words_.end()) {
    word = subject_words_.emplace(texts_.reply_language, texts_.ResStr("digst1")).first;
  }
  std::string& value = header_;
  out_.StartMessage();
  value.assign(due.kind == Kind::kSummaryOnly ? s_.primary_list_proc_name : due.list_name);
  value.append(" At ").append(s_.primary_gateway_po);
  out_.Header(Field::kFrom, value);
  out_.Header(Field::kTo, due.address);
  const std::string_view priority = PriorityWord(due.list.force_priority);
  if (!priority.empty()) out_.Header(Field::kPriority, priority);
  value.assign(word->second);
  if (due.start_day == due.end_day) {
    value.append(" ").append(due.list_name).append(" (").append(due.start_day).append(")");
  } else {
    value.append("  ").append(due.list_name).append(" (").append(due.start_day);
    value.append(" -> ").append(due.end_day).append(")");
  }
  out_.Header(Field::kSubject, value);
  out_.Contents();
}

void DigestSender::WriteBody(const DueDigest& due, const DigestBuild& build) {
  if (!s_.norm_color.empty()) out_.ColourReset(s_.norm_color);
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

void DigestSender::WriteSummary(const DueDigest& due, const DigestBuild& build) {
  texts_.ResOut(out_, "digst3");
  out_.Blank();
  out_.Text(texts_.ResStr("digst4") + " " + std::to_string(build.messages) + " " +
            texts_.ResStr("digst5") + " " + std::to_string(build.topic_count) + " " +
            texts_.ResStr("digst6"));
  out_.Blank();
  out_.TextLines(build.topic_lines);
  if (due.kind == Kind::kSummaryOnly) {
    WriteFileRequests(due, build);
  } else {
    IncludeFiles(due, build);
  }
}

void DigestSender::WriteFileRequests(const DueDigest& due, const DigestBuild& build) {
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

void DigestSender::IncludeFiles(const DueDigest& due, const DigestBuild& build) {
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
  RewriteDigestLines(
      run,
      [&](std::vector<std::string>& record, std::string& line) {
        const size_t i = index++;
        const std::vector<std::string>* done = progress != nullptr ? progress->Done(i) : nullptr;
        if (done != nullptr && SameSubscription(*done, record)) {
          record = *done;
          QuoteItemsInto(record, line);
          return true;
        }
        sender.Send(record);
        QuoteItemsInto(record, line);
        if (progress != nullptr) progress->RecordDone(i, record, line);
        return true;
      },
      [&] {
        // The topic table is a work file of the builds only: gone before
        // the flushes that put the step's output on the disk, it takes
        // none of them.
        if (run.fs.Exists(kTopicFileName)) {
          (void)IgnoreAndFlag(run, [&] { run.fs.Remove(kTopicFileName); });
        }
        if (progress != nullptr) progress->AllDone();
      });
}

}  // namespace mailvane
