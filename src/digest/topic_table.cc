/*
 * Counts topics in memory and turns them into fixed-length records only at the end. Count looks a
 * topic up in the hash index through SlotOf, then raises its count or appends a new topic; Grow
 * keeps the index sparse. The scratch file is created on construction, but its records are written
 * in Close.
 */
#include "digest/topic_table.h"

#include <cstring>

#include "support/file_error.h"
#include "support/text.h"

namespace mailvane {
namespace {

constexpr size_t kTopicWidth = 60;

// The text without its trailing blanks.
std::string_view KeyOf(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace

TopicTable::TopicTable(FileSystem& fs) : starts_{0}, slots_(16, 0) {
  try {
    fs.Remove(kTopicFileName);
  } catch (const FileError&) {
    // Usually there is none.
  }
  file_ = fs.Create(kTopicFileName);
}

size_t TopicTable::SlotOf(std::string_view key, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  // The mask serves as a modulo because the slot count starts at 16 and only doubles. The probe
  // ends because empty slots always remain.
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint32_t entry = slots_[slot];
    if (entry == 0 || EqualsIgnoreCase(KeyOf(text(entry - 1)), key)) return slot;
  }
}

void TopicTable::Grow() {
  std::vector<uint32_t> old = std::move(slots_);
  slots_.assign(old.size() * 2, 0);
  for (uint32_t entry : old) {
    if (entry == 0) continue;
    const std::string_view key = KeyOf(text(entry - 1));
    slots_[SlotOf(key, HashIgnoringCase(key))] = entry;
  }
}

void TopicTable::Count(std::string_view topic) {
  const std::string_view cut = topic.substr(0, kTopicWidth);
  const std::string_view key = KeyOf(cut);
  const uint64_t hash = HashIgnoringCase(key);
  const size_t slot = SlotOf(key, hash);
  const bool known = slots_[slot] != 0;
  // "News " after "News" fails the size test and becomes a topic without a slot; "News " seen
  // first takes the slot, and a later "News" counts for it.
  if (known && key.size() == cut.size()) {
    ++counts_[slots_[slot] - 1];
    return;
  }
  texts_.append(cut);
  starts_.push_back(texts_.size());
  counts_.push_back(1);
  // The first topic of its key is the one later topics count for.
  if (!known) {
    slots_[slot] = static_cast<uint32_t>(counts_.size());
    // With 16 slots, the ninth key doubles the index to 32.
    if (2 * ++used_ > slots_.size()) Grow();
  }
}

void TopicTable::Close() {
  if (file_ == nullptr) return;
  std::string record;
  for (size_t i = 0; i < size(); ++i) {
    record.assign(text(i));
    record.resize(kTopicWidth, ' ');
    float count = static_cast<float>(counts_[i]);
    char bytes[4];
    std::memcpy(bytes, &count, 4);
    record.append(bytes, 4);
    file_->Write(record);
  }
  // file_ is emptied before closing, so a further call does nothing.
  std::unique_ptr<OutputFile> file = std::move(file_);
  file->Close();
}

}  // namespace mailvane
