/*
 * Keeps two small look-up records for one posting: the line that distributes each list, and the
 * posting decisions for the current sender. DistributingLines holds its entries in the order met
 * and adds a hash index once they outgrow a short search; PostingDecisions drops its whole map
 * when the sender changes.
 */
#include "app/posting_lists.h"

namespace mailvane {

// 0 means no line, which works because lines count from 1.
int32_t DistributingLines::LineOf(int32_t list) const {
  if (entries_.size() <= kSearchedEntries) {
    for (const auto& [known, line] : entries_) {
      if (known == list) return line;
    }
    return 0;
  }
  auto it = index_.find(list);
  return it == index_.end() ? 0 : it->second;
}

void DistributingLines::Add(int32_t list, int32_t line) {
  if (LineOf(list) != 0) return;
  entries_.emplace_back(list, line);
  // The ninth entry builds the index from all nine, the new one included; from the tenth on each
  // is added singly. LineOf changes over at the same count, so the index is complete when first
  // asked.
  if (entries_.size() == kSearchedEntries + 1) {
    for (const auto& [known, known_line] : entries_) index_.emplace(known, known_line);
  } else if (entries_.size() > kSearchedEntries) {
    index_.emplace(list, line);
  }
}

// The sender is compared exactly, case included. The pointer refers into the map and is good until
// Keep clears it for another sender.
const PostingDecisions::Decision* PostingDecisions::Find(int32_t list,
                                                         std::string_view sender) const {
  if (sender != sender_) return nullptr;
  auto it = decisions_.find(list);
  return it == decisions_.end() ? nullptr : &it->second;
}

void PostingDecisions::Keep(int32_t list, std::string_view sender, Decision decision) {
  if (sender != sender_) {
    decisions_.clear();
    sender_ = sender;
  }
  decisions_[list] = decision;
}

}  // namespace mailvane
