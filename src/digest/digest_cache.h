// What the digest step keeps across the records of Digest.ini, whatever
// order they stand in: the builds (a list's archive files and topic lines
// over some days) and the bytes of the digest bodies written from them,
// within a fixed memory budget; the least recently used go first.
#ifndef MAILVANE_DIGEST_DIGEST_CACHE_H_
#define MAILVANE_DIGEST_DIGEST_CACHE_H_

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/message_writer.h"

namespace mailvane {

// What one build found: the archive files of the days and their topics.
struct DigestBuild {
  std::vector<std::string> files;
  int64_t messages = 0;
  size_t topic_count = 0;
  std::string topic_lines;  // the summary's topic lines, as written
};

class DigestCache {
 public:
  // budget: the bytes of builds and bodies kept at most.
  explicit DigestCache(size_t budget) : budget_(budget) {}

  // The build kept under key, or null.
  std::shared_ptr<const DigestBuild> FindBuild(const std::string& key);
  // Keeps build under key (unless it alone is over the budget) and
  // returns it.
  std::shared_ptr<const DigestBuild> KeepBuild(const std::string& key, DigestBuild build);

  // The body bytes kept under key, or null; valid until the next Keep.
  const MessageWriter::Copy* FindBody(const std::string& key);
  // Keeps body under key unless it overflowed or is over the budget.
  void KeepBody(const std::string& key, MessageWriter::Copy body);

  // The bytes kept now.
  size_t bytes() const { return bytes_; }

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const DigestBuild> build;
    MessageWriter::Copy body;
    size_t bytes = 0;
  };
  using Index = std::unordered_map<std::string, std::list<Entry>::iterator>;
  // The entry under key in index moved to the front, or null.
  Entry* Find(Index& index, const std::string& key);
  // Puts entry in front under its key in index, dropping the least
  // recently used until it fits.
  void Keep(Index& index, Entry entry);
  Index& IndexOf(const Entry& entry) { return entry.build != nullptr ? builds_ : bodies_; }

  size_t budget_;
  size_t bytes_ = 0;
  std::list<Entry> entries_;  // most recently used first
  Index builds_;
  Index bodies_;
};

}  // namespace mailvane

#endif  // MAILVANE_DIGEST_DIGEST_CACHE_H_
