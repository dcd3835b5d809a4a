#include "lists/member_line_pass.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "lists/member_file.h"
#include "support/text.h"

namespace mailvane {
namespace {

constexpr size_t kNone = std::string_view::npos;
constexpr size_t kUnknown = kNone - 1;  // a kept position not searched yet

// A search for one text in any case (Horspool's: each failed try moves on
// by how far the byte under the text's end lies from the text's end).
class FoldedSearch {
 public:
  explicit FoldedSearch(std::string_view needle) : needle_(ToUpper(needle)) {
    skip_.fill(needle_.size());
    for (size_t i = 0; i + 1 < needle_.size(); ++i) {
      const char c = needle_[i];
      const size_t shift = needle_.size() - 1 - i;
      skip_[static_cast<unsigned char>(c)] = shift;
      if (c >= 'A' && c <= 'Z') skip_[static_cast<unsigned char>(c - 'A' + 'a')] = shift;
    }
  }

  // Where the text first begins at from or after it, or kNone.
  size_t Find(std::string_view text, size_t from) const {
    const size_t m = needle_.size();
    if (m == 0) return from;
    const char last = needle_[m - 1];
    while (from + m <= text.size()) {
      const char end = text[from + m - 1];
      if (ToUpperChar(end) == last &&
          EqualsIgnoreCase(text.substr(from, m - 1), std::string_view(needle_).substr(0, m - 1))) {
        return from;
      }
      from += skip_[static_cast<unsigned char>(end)];
    }
    return kNone;
  }

 private:
  std::string needle_;
  std::array<size_t, 256> skip_;
};

// True when every line end of block (whole lines) is CR LF, so that
// WriteLine would write each line as it stands.
bool AllCrLf(std::string_view block) {
  if (block.empty()) return true;
  unsigned bare = block[0] == '\n' ? 1 : 0;
  for (size_t i = 1; i < block.size(); ++i) {
    bare |= static_cast<unsigned>(block[i] == '\n') & static_cast<unsigned>(block[i - 1] != '\r');
  }
  return bare == 0;
}

class LinePass {
 public:
  LinePass(OutputFile& out, std::string_view address, std::string_view also,
           const std::function<bool(std::string&)>& change)
      : out_(out), address_(address), also_(also), change_(change), search_(address) {}

  // A line as ReadLine gives it.
  void Line(std::string_view text) {
    line_.assign(text);
    if (!result_.member && result_.exact) {
      const std::optional<bool> holds = LineHoldsAddress(line_, address_);
      result_.exact = holds.has_value();
      result_.member = holds.value_or(false);
    }
    if (change_(line_)) out_.WriteLine(line_);
  }

  // Whole lines, each ended by LF.
  void Block(std::string_view block) {
    if (address_.empty() || !AllCrLf(block)) {
      EachLine(block);
      return;
    }
    next_.assign(2 + also_.size(), kUnknown);
    size_t at = 0;
    while (at < block.size()) {
      const size_t candidate = NextCandidate(block, at);
      if (candidate == kNone) break;
      size_t start = block.rfind('\n', candidate);
      start = start == kNone || start < at ? at : start + 1;
      const size_t end = block.find('\n', candidate);
      if (start > at) out_.Write(block.substr(at, start - at));
      Line(block.substr(start, end - start - 1));  // without its CR LF
      at = end + 1;
    }
    if (at < block.size()) out_.Write(block.substr(at));
  }

  // Whole lines, each ended by LF, one at a time.
  void EachLine(std::string_view block) {
    while (!block.empty()) {
      const size_t end = block.find('\n');
      size_t length = end;
      if (length > 0 && block[length - 1] == '\r') --length;
      Line(block.substr(0, length));
      block.remove_prefix(end + 1);
    }
  }

  const LinePassResult& result() const { return result_; }

 private:
  // The start of the first byte at or after at that makes its line one
  // the change must see, or kNone.
  size_t NextCandidate(std::string_view block, size_t at) {
    size_t first = Kept(0, at, [&] { return search_.Find(block, at); });
    first = std::min(first, Kept(1, at, [&] { return block.find('"', at); }));
    for (size_t i = 0; i < also_.size(); ++i) {
      first = std::min(first, Kept(2 + i, at, [&] { return block.find(also_[i], at); }));
    }
    return first;
  }

  // The kept position of search i when it is still ahead of at, else
  // searched anew from at.
  template <typename Search>
  size_t Kept(size_t i, size_t at, const Search& search) {
    if (next_[i] == kUnknown || (next_[i] != kNone && next_[i] < at)) next_[i] = search();
    return next_[i];
  }

  OutputFile& out_;
  std::string_view address_;
  std::string_view also_;
  const std::function<bool(std::string&)>& change_;
  FoldedSearch search_;
  std::vector<size_t> next_;
  std::string line_;
  LinePassResult result_;
};

}  // namespace

LinePassResult RewriteMemberLines(InputFile& in, OutputFile& out, std::string_view address,
                                  std::string_view also,
                                  const std::function<bool(std::string& line)>& change,
                                  size_t block) {
  LinePass pass(out, address, also, change);
  std::string data;
  std::string chunk;
  while (in.ReadBytes(block, chunk) > 0) {
    data += chunk;
    const size_t last = data.rfind('\n');
    if (last == kNone) continue;  // a line longer than a block
    pass.Block(std::string_view(data).substr(0, last + 1));
    data.erase(0, last + 1);
  }
  if (!data.empty()) {
    // A last line without a line end; a CR at the very end is its line end.
    if (data.back() == '\r') data.pop_back();
    pass.Line(data);
  }
  return pass.result();
}

}  // namespace mailvane
