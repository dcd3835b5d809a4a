/*
 * Build sizes the table and feeds each list number to Insert, and Appended adds the newest one;
 * Insert and Find share the probe walk in SlotOf. Slots keep no names, so callers must pass the
 * same lists the numbers were taken from. A match of hash but not of name marks the result stale.
 */
#include "config/list_name_index.h"

#include "config/settings.h"
#include "support/text.h"

namespace mailvane {

uint32_t ListNameIndex::Hash(std::string_view name) {
  // A final mix, so that the low bits used for the slot depend on every byte.
  uint64_t h = HashIgnoringCase(name);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return static_cast<uint32_t>(h);
}

size_t ListNameIndex::SlotOf(const std::vector<ListEntry>& lists, std::string_view name,
                             uint32_t hash, bool& stale) const {
  const size_t mask = slots_.size() - 1;
  // Ends only at the name or a free slot, so the table must never be full; its size is a power of
  // two for the mask to wrap.
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.number == 0 || slot.hash != hash) {
      if (slot.number == 0) return i;
      continue;
    }
    // The bound keeps a number left from a longer table from reading past the end of lists.
    if (static_cast<size_t>(slot.number) <= lists.size() &&
        EqualsIgnoreCase(lists[slot.number - 1].name, name)) {
      return i;
    }
    // The same hash under another name: almost surely a name changed
    // since it was indexed.
    stale = true;
  }
}

void ListNameIndex::Insert(const std::vector<ListEntry>& lists, int32_t number) {
  // With 16 slots the ninth name triggers growth, to 64.
  if ((used_ + 1) * 2 > slots_.size()) {
    // Grown to twice the lists, at most half full.
    std::vector<Slot> old = std::move(slots_);
    size_t count = 16;
    while (count < (used_ + 1) * 4) count *= 2;
    slots_.assign(count, Slot{});
    for (const Slot& slot : old) {
      if (slot.number == 0) continue;
      size_t i = slot.hash & (count - 1);
      while (slots_[i].number != 0) i = (i + 1) & (count - 1);
      slots_[i] = slot;
    }
  }
  const std::string& name = lists[number - 1].name;
  const uint32_t hash = Hash(name);
  bool stale = false;
  Slot& slot = slots_[SlotOf(lists, name, hash, stale)];
  // A repeated name reuses its slot, so the later number wins and used_ stays.
  if (slot.number == 0) ++used_;
  slot = {hash, number};
}

void ListNameIndex::Build(const std::vector<ListEntry>& lists) {
  Clear();
  size_t count = 16;
  while (count < lists.size() * 2 + 2) count *= 2;
  slots_.assign(count, Slot{});
  for (size_t i = 0; i < lists.size(); ++i) Insert(lists, static_cast<int32_t>(i + 1));
}

void ListNameIndex::Appended(const std::vector<ListEntry>& lists) {
  if (!lists.empty()) Insert(lists, static_cast<int32_t>(lists.size()));
}

ListNameIndex::Found ListNameIndex::Find(const std::vector<ListEntry>& lists,
                                         std::string_view name) const {
  Found found;
  // Without slots, SlotOf would index an empty vector.
  if (slots_.empty()) return found;
  const size_t i = SlotOf(lists, name, Hash(name), found.stale);
  found.number = slots_[i].number;
  return found;
}

}  // namespace mailvane
