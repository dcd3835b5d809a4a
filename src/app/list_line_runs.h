// Where the list recipient lines of a posting's header lie in the export
// file, and what each did in the first pass, so that a further pass can
// step over a run of lines that are none of its business (their members
// had the posting in earlier passes, or wait for later ones, or their
// list is distributed by another line) instead of reading and judging
// them again. A posting to many lists then costs each pass only the lines
// that write into its copy.
#ifndef MAILVANE_APP_LIST_LINE_RUNS_H_
#define MAILVANE_APP_LIST_LINE_RUNS_H_

#include <cstdint>
#include <optional>
#include <vector>

namespace mailvane {

class ListLineRuns {
 public:
  // What a list line did in the first pass: anything that may act in
  // every pass (a refusal, mail for an owner); nothing in any pass (its
  // list is distributed by another line, or passed before); or, a number
  // from 1, it took its turn among the lines that send to members.
  static constexpr int32_t kActsInEveryPass = -1;
  static constexpr int32_t kAddsNobody = 0;

  // The first pass's next list line: it began at start, the next line
  // begins at end.
  void Add(uint64_t start, uint64_t end, int32_t member_line);
  // The first pass is over; header_list_lines is the count of list lines
  // the header has (the last of them is never stepped over).
  void Seal(int32_t header_list_lines);
  bool sealed() const { return sealed_; }

  struct Skip {
    uint64_t resume;       // where the line to read next begins
    int32_t list_lines;    // list lines stepped over
    int32_t member_lines;  // of them, lines that send to members
  };
  // In a further pass, at list line number line (from 1) beginning at
  // start, while the pass's batch continues member line batch_line
  // (batch_cut: the pass's batch is full already): the lines from this
  // one that the pass can step over, up to the next line it must read,
  // or nothing.
  std::optional<Skip> From(int32_t line, uint64_t start, int32_t batch_line, bool batch_cut) const;

 private:
  struct Line {
    uint64_t start;
    uint64_t end;
    int32_t member_line;
    int32_t members_before;  // lines sending to members before this one
    int32_t run_end;         // the first line from here a pass must read
  };
  std::vector<Line> lines_;
  // Line index (from 0) of each member line number (from 1, at n - 1).
  std::vector<int32_t> member_lines_;
  bool sealed_ = false;
  bool broken_ = false;  // lines were not added in order: never skip
};

}  // namespace mailvane

#endif  // MAILVANE_APP_LIST_LINE_RUNS_H_
