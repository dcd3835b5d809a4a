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

void SendDigests(Run& run, MessageWriter& out, std::string_view today_date,
                 DigestProgress* progress) {
  TraceScope scope(run.trace, "SendDigests", "sd_ret");
  const Settings& s = run.settings();
  LanguageResources& texts = run.language;
  const int32_t today_number = ConvDateNum(run.trace, today_date);
  const int32_t first_number = ConvDateNum(run.trace, s.FirstDigest);
  // The last build with topics and the last without: subscribers of one
  // list and period reuse them whichever kinds stand between them.
  Build summary_build;
  Build plain_build;

  auto send = [&](std::vector<std::string>& record) {
    const std::string& list_name = record[0];
    const std::string& address = record[1];
    // Suspended subscribers and relay forms receive nothing, nor does a
    // damaged record whose address runs over several lines.
    if (list_name.empty() ||
        (address.size() >= 2 && address.front() == '{' && address.back() == '}') ||
        StartsWith(address, "[") || HasLineBreak(address)) {
      return;
    }
    run.log.WriteLog(4, "Checking Digest " + list_name + " for " + AddressMailbox(address));
    std::string period = record[2];
    Kind kind = Kind::kFull;
    if (EndsWith(period, "S")) {
      kind = Kind::kSummaryOnly;
      period.pop_back();
    }
    if (EndsWith(period, "N")) {
      kind = Kind::kNoSummary;
      period.pop_back();
    }
    if (EndsWith(period, "F")) {
      kind = Kind::kFull;
      period.pop_back();
    }
    const std::string kind_word = KindWord(kind);
    const int32_t days = DigestPeriodDays(period);
    // An unreadable date is stored back as the day it is read as.
    record[3] = ReadableDate(record[3]);
    const int32_t last_number = ConvDateNum(run.trace, record[3]);
    const int32_t n = GetListNum(run.trace, run.config, list_name);
    if (today_number > last_number + days && n != 0 && !run.config.list(n).File.empty()) {
      const ListEntry& list = run.config.list(n);
      const std::string start_day = ConvNumDate(run.trace, last_number + 1);
      const std::string end_day = ConvNumDate(run.trace, today_number - 1);
      const int32_t scan_from = std::max(last_number + 1, first_number);
      const std::string key = ToUpper(list_name) + " " + std::to_string(scan_from) + " " +
                              std::to_string(today_number - 1);
      Build& build = kind == Kind::kNoSummary ? plain_build : summary_build;
      if (key == build.key) {
        run.log.WriteLog(4, "Digest built from cache ...");
      } else {
        build = Build{};
        build.key = key;
        TopicTable table(run.fs);
        if (s.LogScreen > 0) run.log.Screen(std::string(kProgramName) + ": Building Digest ");
        for (int32_t day = scan_from; day <= today_number - 1; ++day) {
          if (s.LogScreen > 0) run.log.Screen(".");
          const std::string yymmdd = ConvDateFile(run.trace, ConvNumDate(run.trace, day));
          for (const char* prefix : {"MV", "LS"}) {
            const std::string name = prefix + yymmdd + ".DGT";
            const std::string path = list.File + "\\" + name;
            if (!IsFile(run, path)) continue;
            build.files.push_back(name);
            if (kind != Kind::kNoSummary) build.messages += SummarizeDigest(run, table, path);
          }
        }
        if (s.LogScreen > 0) run.log.EndScreenLine();
        table.Close();
        build.topics = table.topics();
        build.topic_lines = TopicLines(build.topics);
      }
      if (!build.files.empty() || list.EmptyDigest != 0) {
        ++run.stats.DigestsSent;
        // Each digest in its subscriber's language.
        ReplyLanguageScope language(texts, GetCurrLang(run, address));
        const std::string subject_word = texts.ResStr("digst1");
        // The message.
        out.StartMessage();
        out.Header(Field::kFrom, (kind == Kind::kSummaryOnly ? s.PrimaryListProcName : list_name) +
                                     " At " + s.PrimaryGateWayPO);
        out.Header(Field::kTo, address);
        const std::string_view priority = PriorityWord(list.ForcePriority);
        if (!priority.empty()) out.Header(Field::kPriority, priority);
        if (start_day == end_day) {
          out.Header(Field::kSubject, subject_word + " " + list_name + " (" + start_day + ")");
        } else {
          out.Header(Field::kSubject,
                     subject_word + "  " + list_name + " (" + start_day + " -> " + end_day + ")");
        }
        out.Contents();
        if (!s.NormColor.empty()) out.ColourReset(s.NormColor);
        auto include_files = [&] {
          const bool own_items =
              build.files.size() > 1 || (kind != Kind::kNoSummary && 1024 * build.messages > 19000);
          for (const std::string& name : build.files) {
            if (own_items) {
              // Looked up as in the reply language, which stays as it is.
              const std::string months = texts.ResStr("date01", texts.reply_language);
              out.ItemLine("Text Item: Digest of " + list_name + " for " +
                           ConvFileDateText(run.trace, name.substr(2, 6), months));
            } else {
              out.Blank();
              out.Text(std::string(60, '-'));
              out.Blank();
            }
            out.Include(list.File + "\\" + name);
          }
        };
        if (build.files.empty()) {
          texts.ResOut(out, "digst2");
        } else if (kind == Kind::kNoSummary) {
          include_files();
        } else {
          texts.ResOut(out, "digst3");
          out.Blank();
          out.Text(texts.ResStr("digst4") + " " + std::to_string(build.messages) + " " +
                   texts.ResStr("digst5") + " " + std::to_string(build.topics.size()) + " " +
                   texts.ResStr("digst6"));
          out.Blank();
          out.TextLines(build.topic_lines);
          if (kind == Kind::kSummaryOnly) {
            out.Text(std::string(60, '-'));
            out.Blank();
            texts.ResOut(out, "digst9");
            out.Blank();
            if (!s.GateWayDomain.empty() && address.find('@') != std::string::npos) {
              texts.ResOut(out, "comm12", list_name + "@" + s.GateWayDomain);
              texts.ResOut(out, "comm13", s.PrimaryListProcName + "@" + s.GateWayDomain);
              out.Blank();
            }
            for (const std::string& name : build.files) {
              out.Text("GET " + list_name + " " + name);
            }
            out.Blank();
          } else {
            include_files();
          }
        }
        out.Blank();
        texts.ResOut(out, "digst7", " " + list_name + " " + start_day + "->" + end_day + ".");
        out.Text(std::string(60, '='));
        out.Blank();
        texts.ResOut(out, "digst8");

        record[3] = end_day;
        run.log.WriteLog(4, "sending digest to " + address);
        run.log.WriteLog(4, "List " + list_name + " Period " + start_day + "-" + end_day + " (" +
                                kind_word + ")");
      }
    }
    record[2] = period + kind_word[0];
  };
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
        send(record);
        if (progress != nullptr) progress->RecordDone(i, record);
        return true;
      },
      {},
      [&] {
        if (progress != nullptr) progress->AllDone();
      });
}

}  // namespace mailvane
