// The topics of the archived messages of a digest build: each topic's
// text (at most 60 characters) and count, in the order first seen, kept
// in the scratch file "digest.$$$" as fixed 64-byte records (for anyone
// who looks) and held compactly in memory: the texts one after another
// and an index of their hashes, some 50 bytes a topic.
#ifndef MAILVANE_DIGEST_TOPIC_TABLE_H_
#define MAILVANE_DIGEST_TOPIC_TABLE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_system.h"

namespace mailvane {

inline constexpr std::string_view kTopicFileName = "digest.$$$";

class TopicTable {
 public:
  // Deletes and recreates the scratch file.
  explicit TopicTable(FileSystem& fs);
  // Adds one to a topic: the topic cut to 60 characters counts for the
  // first earlier one whose text, without its trailing blanks, is the cut
  // text in any case; a cut text ending in a blank never equals such a
  // text, and is a topic of its own.
  void Count(std::string_view topic);
  size_t size() const { return counts_.size(); }
  std::string_view text(size_t i) const {
    return std::string_view(texts_).substr(starts_[i], starts_[i + 1] - starts_[i]);
  }
  int64_t count(size_t i) const { return counts_[i]; }
  // Writes the records into the scratch file and closes it.
  void Close();

 private:
  // The slot of the key (a text without trailing blanks, in any case):
  // the one holding its topic, or the empty one where it would go.
  size_t SlotOf(std::string_view key, uint64_t hash) const;
  // Doubles the index and enters every topic again.
  void Grow();

  std::unique_ptr<OutputFile> file_;
  std::string texts_;             // every topic's text, one after another
  std::vector<uint64_t> starts_;  // where each text starts, and the end
  std::vector<int64_t> counts_;
  // Open addressing by hash: topic number + 1, 0 for an empty slot; at
  // most half of them used.
  std::vector<uint32_t> slots_;
  size_t used_ = 0;
};

}  // namespace mailvane

#endif  // MAILVANE_DIGEST_TOPIC_TABLE_H_
