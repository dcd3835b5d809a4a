// What one posting keeps about the lists its recipient lines name: which
// line distributes each list, and who may post to each. Both answer in
// constant time however many lists a posting names, so that every pass
// over the posting costs the same per line.
#ifndef MAILVANE_APP_POSTING_LISTS_H_
#define MAILVANE_APP_POSTING_LISTS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mailvane {

// The lists a posting is distributed to, each with the list line (counted
// from 1) that distributes it, in the order they were met.
class DistributingLines {
 public:
  // The line that distributes list, 0 when none does (yet).
  int32_t LineOf(int32_t list) const;
  // Notes that line distributes list, unless an earlier line does.
  void Add(int32_t list, int32_t line);
  std::span<const std::pair<int32_t, int32_t>> entries() const { return entries_; }

 private:
  // A posting to a few lists is searched in entries_ alone; beyond that
  // the index answers.
  static constexpr size_t kSearchedEntries = 8;
  std::vector<std::pair<int32_t, int32_t>> entries_;
  std::unordered_map<int32_t, int32_t> index_;
};

// Whether the sender may post to a list, decided once per list and sender
// for the whole posting (its passes included): finding the answer may
// mean reading a member file, and it cannot change meanwhile.
class PostingDecisions {
 public:
  struct Decision {
    int32_t posting_list = 0;  // the list or its approval list
    bool allowed = false;
  };
  // The decision kept for list and sender, or null.
  const Decision* Find(int32_t list, std::string_view sender) const;
  // Keeps a decision; one for another sender drops those kept before.
  void Keep(int32_t list, std::string_view sender, Decision decision);

 private:
  std::string sender_;
  std::unordered_map<int32_t, Decision> decisions_;
};

}  // namespace mailvane

#endif  // MAILVANE_APP_POSTING_LISTS_H_
