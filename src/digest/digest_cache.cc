/*
 * Holds builds and bodies in one list ordered by use, with an index per kind from key to list
 * position. A lookup moves its entry to the front, and Keep evicts from the back, whichever kind
 * stands there, until the new entry fits. bytes_ stays the sum of the entries' sizes.
 */
#include "digest/digest_cache.h"

#include <utility>

namespace mailvane {
namespace {

// The bytes a build holds, roughly: its texts and their strings.
size_t BytesOf(const DigestBuild& build) {
  size_t bytes = sizeof(DigestBuild) + build.topic_lines.size();
  for (const std::string& file : build.files) bytes += sizeof(std::string) + file.size();
  return bytes;
}

}  // namespace

std::shared_ptr<const DigestBuild> DigestCache::FindBuild(const std::string& key) {
  Entry* entry = Find(builds_, key);
  return entry == nullptr ? nullptr : entry->build;
}

std::shared_ptr<const DigestBuild> DigestCache::KeepBuild(const std::string& key,
                                                          DigestBuild build) {
  // Shared, so the caller's build outlives eviction or a refusal to keep it.
  auto kept = std::make_shared<const DigestBuild>(std::move(build));
  Entry entry;
  entry.key = key;
  entry.build = kept;
  entry.bytes = BytesOf(*kept) + key.size() + sizeof(Entry);
  Keep(builds_, std::move(entry));
  return kept;
}

const MessageWriter::Copy* DigestCache::FindBody(const std::string& key) {
  Entry* entry = Find(bodies_, key);
  return entry == nullptr ? nullptr : &entry->body;
}

void DigestCache::KeepBody(const std::string& key, MessageWriter::Copy body) {
  if (body.overflowed()) return;
  Entry entry;
  entry.key = key;
  entry.bytes = body.size() + key.size() + sizeof(Entry);
  entry.body = std::move(body);
  Keep(bodies_, std::move(entry));
}

DigestCache::Entry* DigestCache::Find(Index& index, const std::string& key) {
  auto found = index.find(key);
  if (found == index.end()) return nullptr;
  // Splicing relinks the node without copying, so the iterators held in the index stay valid.
  entries_.splice(entries_.begin(), entries_, found->second);
  return &entries_.front();
}

void DigestCache::Keep(Index& index, Entry entry) {
  if (entry.bytes > budget_) return;
  auto found = index.find(entry.key);
  if (found != index.end()) {
    bytes_ -= found->second->bytes;
    entries_.erase(found->second);
    index.erase(found);
  }
  // With a budget of 100, 90 bytes held and 30 coming, dropping a 25-byte entry gives 65 + 30 =
  // 95, which fits.
  while (!entries_.empty() && bytes_ + entry.bytes > budget_) {
    Entry& last = entries_.back();
    bytes_ -= last.bytes;
    // last refers into the list node, so its index entry goes before the node does.
    IndexOf(last).erase(last.key);
    entries_.pop_back();
  }
  bytes_ += entry.bytes;
  entries_.push_front(std::move(entry));
  index.emplace(entries_.front().key, entries_.begin());
}

}  // namespace mailvane
