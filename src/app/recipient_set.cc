#include "app/recipient_set.h"

#include "support/text.h"

namespace mailvane {
namespace {

constexpr size_t kFirstSlots = 1024;

bool SameAddress(std::string_view a, std::string_view b) { return EqualsIgnoreCase(a, b); }

}  // namespace

uint64_t RecipientSet::Hash(std::string_view address) {
  // FNV-1a over the upper-cased bytes, with a final mix so that the low
  // bits used for the table position depend on every byte.
  uint64_t h = 1469598103934665603ull;
  for (char c : address) {
    h ^= static_cast<unsigned char>(ToUpperChar(c));
    h *= 1099511628211ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

size_t RecipientSet::Find(std::string_view address, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.length == 0) return i;
    if (slot.hash == hash && slot.length == address.size() &&
        SameAddress(std::string_view(bytes_).substr(slot.offset, slot.length), address)) {
      return i;
    }
  }
}

bool RecipientSet::Contains(std::string_view address, uint64_t hash) const {
  if (slots_.empty() || address.empty()) return false;
  return slots_[Find(address, hash)].length != 0;
}

bool RecipientSet::Grow() {
  const size_t count = slots_.empty() ? kFirstSlots : slots_.size() * 2;
  if (count * sizeof(Slot) + bytes_.size() > max_bytes_) return false;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(count, Slot{});
  for (const Slot& slot : old) {
    if (slot.length == 0) continue;
    const size_t mask = count - 1;
    size_t i = slot.hash & mask;
    while (slots_[i].length != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
  return true;
}

void RecipientSet::Insert(std::string_view address, uint64_t hash) {
  if (full_ || address.empty() || address.size() > UINT32_MAX) return;
  // The table stays at most half full, so that a look-up is short.
  if ((size_ + 1) * 2 > slots_.size() && !Grow()) {
    full_ = true;
    return;
  }
  const size_t i = Find(address, hash);
  if (slots_[i].length != 0) return;
  if (bytes_.size() + address.size() + slots_.size() * sizeof(Slot) > max_bytes_ ||
      bytes_.size() + address.size() > UINT32_MAX) {
    full_ = true;
    return;
  }
  slots_[i] = {hash, static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(address.size())};
  bytes_.append(address);
  ++size_;
}

}  // namespace mailvane
