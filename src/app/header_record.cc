// The kept header lines of a posting: one buffer for their texts, given
// up beyond its bound.
#include "app/header_record.h"

#include <algorithm>

namespace mailvane {

int32_t HeaderRecord::Add(uint64_t start, uint64_t end, HeaderLineKind kind, std::string_view line,
                          std::string_view upper) {
  if (state_ != State::kRecording) return -1;
  // Each line costs its record as well as its bytes, so that a header of
  // many empty lines is bounded too.
  const size_t cost = (lines_.size() + 1) * (sizeof(Line) + sizeof(Span));
  if (upper.size() != line.size() || bytes_.size() + 2 * line.size() + cost > kMaxBytes) {
    GiveUp();
    return -1;
  }
  if (lines_.empty()) {
    // A posting's header is a handful of lines: room for them at once.
    lines_.reserve(8);
    spans_.reserve(8);
    bytes_.reserve(512);
  }
  Span span;
  span.offset = static_cast<uint32_t>(bytes_.size());
  span.size = static_cast<uint32_t>(line.size());
  bytes_.append(line).append(upper);
  spans_.push_back(span);
  Line& kept = lines_.emplace_back();
  kept.start = start;
  kept.end = end;
  kept.kind = kind;
  return static_cast<int32_t>(lines_.size() - 1);
}

void HeaderRecord::Complete() {
  if (state_ == State::kRecording) state_ = State::kComplete;
}

void HeaderRecord::GiveUp() {
  state_ = State::kNone;
  lines_ = {};
  spans_ = {};
  bytes_ = {};
}

size_t HeaderRecord::LineAt(uint64_t position) const {
  auto it = std::lower_bound(lines_.begin(), lines_.end(), position,
                             [](const Line& line, uint64_t p) { return line.start < p; });
  return static_cast<size_t>(it - lines_.begin());
}

std::string_view HeaderRecord::text(size_t i) const {
  return std::string_view(bytes_).substr(spans_[i].offset, spans_[i].size);
}

std::string_view HeaderRecord::upper(size_t i) const {
  return std::string_view(bytes_).substr(spans_[i].offset + spans_[i].size, spans_[i].size);
}

}  // namespace mailvane
