// The header lines of a posting as its first pass met them, kept so that
// each further pass (one per batch of members) takes them from memory
// instead of reading, classifying and upper-casing them again, together
// with what handling a line found that is the same in every pass (a From
// line's adjusted address and its log text, a list line's look-ups). Each
// pass still handles every line itself, so the copies and the log lines
// of every pass stay as they were. A header beyond a fixed size is not
// kept: its passes read it from the export file as before.
#ifndef MAILVANE_APP_HEADER_RECORD_H_
#define MAILVANE_APP_HEADER_RECORD_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mailvane {

// What a header line is to the message flow.
enum class HeaderLineKind : uint8_t {
  kFrom,
  kDate,
  kOwnRecipient,    // "*To: " and the like: the server's own, dropped
  kListsLine,       // the lists header line: the copy carries its own
  kListRecipient,   // a recipient at one of the server's post offices
  kOtherRecipient,  // any other recipient line: dropped
  kReceipt,
  kPriority,
  kSubject,
  kOther,  // copied as it stands
};

// What a list recipient line names, the same in every pass: the mailbox
// addressed, the owner it forwards to ("" for none) and the list number
// (0 for none; HeaderRecord::kNotLookedUp until looked up).
struct ListLineTarget {
  std::string mailbox;
  std::string owner;
  int32_t list = -1;
};

class HeaderRecord {
 public:
  // The most bytes one posting's record holds: its lines' texts and their
  // records (what a pass finds for a line comes on top, at most about
  // the line's own size).
  static constexpr size_t kMaxBytes = 64 * 1024;
  // The look-up of a list line not made yet.
  static constexpr int32_t kNotLookedUp = -1;

  struct Line {
    uint64_t start = 0;  // where the line begins in the export file
    uint64_t end = 0;    // where the line after it begins
    HeaderLineKind kind = HeaderLineKind::kOther;
    // A list line's target, once looked up.
    ListLineTarget target;
    // A From line's log text ("source " and the adjusted address), once
    // made.
    std::string found;
    bool has_found = false;
  };

  // True while the first pass is still adding lines.
  bool recording() const { return state_ == State::kRecording; }
  // True when every header line of the first pass was kept.
  bool complete() const { return state_ == State::kComplete; }
  // The first pass's next header line (as it was handled: upper is its
  // upper-case form); returns its index, or -1 when the record gave up
  // (not recording, or beyond kMaxBytes).
  int32_t Add(uint64_t start, uint64_t end, HeaderLineKind kind, std::string_view line,
              std::string_view upper);
  // The first pass left the header: the lines kept are all of it.
  void Complete();
  // The header is not kept (a pass the record cannot stand for).
  void GiveUp();

  size_t size() const { return lines_.size(); }
  Line& line(size_t i) { return lines_[i]; }
  const Line& line(size_t i) const { return lines_[i]; }
  // The index of the first line that begins at position or after it.
  size_t LineAt(uint64_t position) const;
  std::string_view text(size_t i) const;
  std::string_view upper(size_t i) const;

 private:
  enum class State : uint8_t { kRecording, kComplete, kNone };
  struct Span {
    uint32_t offset = 0;
    uint32_t size = 0;
  };
  State state_ = State::kRecording;
  std::vector<Line> lines_;
  std::vector<Span> spans_;  // of each line: its text, its upper-case form follows
  std::string bytes_;
};

}  // namespace mailvane

#endif  // MAILVANE_APP_HEADER_RECORD_H_
