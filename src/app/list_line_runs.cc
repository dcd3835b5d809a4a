#include "app/list_line_runs.h"

#include <algorithm>

namespace mailvane {

void ListLineRuns::Add(uint64_t start, uint64_t end, int32_t member_line) {
  if (sealed_ || broken_) return;
  const int32_t before = static_cast<int32_t>(member_lines_.size());
  if (member_line > 0) {
    if (member_line != before + 1) {
      broken_ = true;
      return;
    }
    member_lines_.push_back(static_cast<int32_t>(lines_.size()));
  }
  lines_.push_back({start, end, member_line, before, 0});
}

void ListLineRuns::Seal(int32_t header_list_lines) {
  if (sealed_) return;
  sealed_ = true;
  // A line can be stepped over when it never acts, the next list line
  // follows it directly and it is not the header's last list line (which
  // may end the message).
  const size_t last = std::min<size_t>(lines_.size(), std::max(header_list_lines, 0));
  int32_t run_end = static_cast<int32_t>(lines_.size());
  for (size_t i = lines_.size(); i-- > 0;) {
    Line& line = lines_[i];
    const bool passable =
        line.member_line != kActsInEveryPass && i + 1 < last && line.end == lines_[i + 1].start;
    if (!passable) run_end = static_cast<int32_t>(i);
    line.run_end = run_end;
  }
}

std::optional<ListLineRuns::Skip> ListLineRuns::From(int32_t line, uint64_t start,
                                                     int32_t batch_line, bool batch_cut) const {
  if (!sealed_ || broken_ || line < 1 || static_cast<size_t>(line) > lines_.size()) {
    return std::nullopt;
  }
  const size_t first = static_cast<size_t>(line) - 1;
  if (lines_[first].start != start) return std::nullopt;
  size_t next = static_cast<size_t>(lines_[first].run_end);
  if (!batch_cut) {
    // The batch's own line and those after it send to members in this
    // pass.
    if (batch_line < 1 || static_cast<size_t>(batch_line) > member_lines_.size()) {
      return std::nullopt;
    }
    next = std::min(next, static_cast<size_t>(member_lines_[batch_line - 1]));
  }
  if (next <= first) return std::nullopt;
  return Skip{lines_[next].start, static_cast<int32_t>(next - first),
              lines_[next].members_before - lines_[first].members_before};
}

}  // namespace mailvane
