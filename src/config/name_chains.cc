/*
 * Groups list entries by name in a hash table of group heads, with chains held in arrays indexed
 * by entry number; Build must run before Add.
 */
#include "config/name_chains.h"

#include <algorithm>
#include <functional>

namespace mailvane {

void NameChains::Build(const std::vector<ListEntry>& lists) {
  lists_ = &lists;
  // A power of two, so that a mask can wrap slot numbers, and at least twice the entries: 20 lists
  // get 64 slots.
  size_t slots = 16;
  while (slots < 2 * lists.size()) slots *= 2;
  slots_.assign(slots, -1);
  next_.assign(lists.size(), -1);
  cursor_.assign(lists.size(), -1);
  tail_.assign(lists.size(), -1);
  last_.assign(lists.size(), -1);
  for (size_t i = 0; i < lists.size(); ++i) {
    if (!lists[i].name.empty()) Add(static_cast<int32_t>(i));
  }
}

size_t NameChains::SlotOf(std::string_view name) const {
  const size_t mask = slots_.size() - 1;
  for (size_t slot = std::hash<std::string_view>{}(name)&mask;; slot = (slot + 1) & mask) {
    const int32_t head = slots_[slot];
    if (head < 0 || (*lists_)[head].name == name) return slot;
  }
}

int32_t NameChains::Head(std::string_view name) const {
  if (slots_.empty()) return -1;
  return slots_[SlotOf(name)];
}

void NameChains::Add(int32_t i) {
  const std::string& name = (*lists_)[i].name;
  int32_t& head = slots_[SlotOf(name)];
  if (head < 0) {
    // Every entry is at most one group's first: the table stays at most
    // half full.
    head = i;
    cursor_[i] = i;
    tail_[i] = i;
    last_[i] = i;
    return;
  }
  next_[tail_[head]] = i;
  tail_[head] = i;
  // A cursor of -1 means the group was used up; it restarts at the new entry, so that TakeUnplaced
  // can find it.
  if (cursor_[head] < 0) cursor_[head] = i;
  last_[head] = std::max(last_[head], i);
}

int32_t NameChains::Last(std::string_view name) const {
  const int32_t head = Head(name);
  return head < 0 ? -1 : last_[head];
}

}  // namespace mailvane
