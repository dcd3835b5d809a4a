// The list table's entries grouped by name (exact case) while
// Mailvane.ini is read, so that each list section finds its entry in
// constant time: a table of each name's first entry and a chain through
// the entries of one name, in a few bytes per list rather than a string
// and a vector each.
#ifndef MAILVANE_CONFIG_NAME_CHAINS_H_
#define MAILVANE_CONFIG_NAME_CHAINS_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "config/settings.h"

namespace mailvane {

class NameChains {
 public:
  // Groups the entries by their names as they stand (empty names left
  // out), each group in table order. The entries must stay in place, and
  // a name indexed must not change while the chains are used.
  void Build(const std::vector<ListEntry>& lists);
  // True when some entry has this name.
  bool Has(std::string_view name) const { return Head(name) >= 0; }
  // The first entry of name from the group's cursor on for which placed
  // is false, moving the cursor past it; -1 when there is none.
  template <typename Placed>
  int32_t TakeUnplaced(std::string_view name, const Placed& placed);
  // Adds entry i, which has just been given name, to its group.
  void Add(int32_t i);
  // The highest entry of name, -1 for none.
  int32_t Last(std::string_view name) const;

 private:
  int32_t Head(std::string_view name) const;
  size_t SlotOf(std::string_view name) const;

  const std::vector<ListEntry>* lists_ = nullptr;
  std::vector<int32_t> slots_;  // open addressing: first entries, -1 free
  std::vector<int32_t> next_;   // the next entry of the same name, -1
  // Kept at each group's first entry: the cursor, the group's last link
  // and its highest entry.
  std::vector<int32_t> cursor_;
  std::vector<int32_t> tail_;
  std::vector<int32_t> last_;
};

template <typename Placed>
int32_t NameChains::TakeUnplaced(std::string_view name, const Placed& placed) {
  const int32_t head = Head(name);
  if (head < 0) return -1;
  int32_t& cursor = cursor_[head];
  while (cursor >= 0 && placed(cursor)) cursor = next_[cursor];
  if (cursor < 0) return -1;
  const int32_t taken = cursor;
  cursor = next_[cursor];
  return taken;
}

}  // namespace mailvane

#endif  // MAILVANE_CONFIG_NAME_CHAINS_H_
