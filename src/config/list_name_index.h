// The index of the list look-ups by name: list numbers in an open
// addressing table keyed by the name in any case, eight bytes a slot, so
// that a look-up allocates nothing and a table of many lists stays small.
#ifndef MAILVANE_CONFIG_LIST_NAME_INDEX_H_
#define MAILVANE_CONFIG_LIST_NAME_INDEX_H_

#include <cstdint>
#include <string_view>
#include <vector>

namespace mailvane {

struct ListEntry;

class ListNameIndex {
 public:
  // What a look-up found: the number of the last list of the name (0 for
  // none), or that the index no longer fits the table (a name changed in
  // place since it was indexed).
  struct Found {
    int32_t number = 0;
    bool stale = false;
  };

  // Indexes lists (numbered from 1); each name gives its last list.
  void Build(const std::vector<ListEntry>& lists);
  // Takes in the last list of the table, just appended.
  void Appended(const std::vector<ListEntry>& lists);
  [[nodiscard]] Found Find(const std::vector<ListEntry>& lists, std::string_view name) const;
  void Clear() { *this = ListNameIndex(); }

 private:
  struct Slot {
    uint32_t hash = 0;
    int32_t number = 0;  // 0: free
  };
  static uint32_t Hash(std::string_view name);
  // The slot of name (hash), or the free slot where it would go.
  size_t SlotOf(const std::vector<ListEntry>& lists, std::string_view name, uint32_t hash,
                bool& stale) const;
  void Insert(const std::vector<ListEntry>& lists, int32_t number);

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

}  // namespace mailvane

#endif  // MAILVANE_CONFIG_LIST_NAME_INDEX_H_
