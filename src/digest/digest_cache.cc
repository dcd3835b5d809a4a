#include "digest/digest_cache.h"

#include <utility>

namespace mailvane {
namespace {

// Builds and bodies are kept under keys of their own.
std::string BuildKey(const std::string& key) { return "B" + key; }
std::string BodyKey(const std::string& key) { return "M" + key; }

// The bytes a build holds, roughly: its texts and their strings.
size_t BytesOf(const DigestBuild& build) {
  size_t bytes = sizeof(DigestBuild) + build.topic_lines.size();
  for (const std::string& file : build.files) bytes += sizeof(std::string) + file.size();
  return bytes;
}

}  // namespace

std::shared_ptr<const DigestBuild> DigestCache::FindBuild(const std::string& key) {
  Entry* entry = Find(BuildKey(key));
  return entry == nullptr ? nullptr : entry->build;
}

std::shared_ptr<const DigestBuild> DigestCache::KeepBuild(const std::string& key,
                                                          DigestBuild build) {
  auto kept = std::make_shared<const DigestBuild>(std::move(build));
  Entry entry;
  entry.key = BuildKey(key);
  entry.build = kept;
  entry.bytes = BytesOf(*kept) + entry.key.size();
  Keep(std::move(entry));
  return kept;
}

const MessageWriter::Copy* DigestCache::FindBody(const std::string& key) {
  Entry* entry = Find(BodyKey(key));
  return entry == nullptr ? nullptr : &entry->body;
}

void DigestCache::KeepBody(const std::string& key, MessageWriter::Copy body) {
  if (body.overflowed()) return;
  Entry entry;
  entry.key = BodyKey(key);
  entry.bytes = body.size() + entry.key.size() + sizeof(Entry);
  entry.body = std::move(body);
  Keep(std::move(entry));
}

DigestCache::Entry* DigestCache::Find(const std::string& key) {
  auto found = index_.find(key);
  if (found == index_.end()) return nullptr;
  entries_.splice(entries_.begin(), entries_, found->second);
  return &entries_.front();
}

void DigestCache::Keep(Entry entry) {
  if (entry.bytes > budget_) return;
  auto found = index_.find(entry.key);
  if (found != index_.end()) {
    bytes_ -= found->second->bytes;
    entries_.erase(found->second);
    index_.erase(found);
  }
  while (!entries_.empty() && bytes_ + entry.bytes > budget_) {
    bytes_ -= entries_.back().bytes;
    index_.erase(entries_.back().key);
    entries_.pop_back();
  }
  bytes_ += entry.bytes;
  entries_.push_front(std::move(entry));
  index_.emplace(entries_.front().key, entries_.begin());
}

}  // namespace mailvane
