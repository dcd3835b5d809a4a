/*
 * Remembers addresses in an open-addressing hash table whose slots point into blocks of
 * length-prefixed bytes. Insert makes room in the table with Grow, looks for the address with Find
 * and appends new bytes with Store; Contains uses the same Find. Both take a hash that must come
 * from Hash for the same address. Table and blocks count against one limit, and once either cannot
 * grow the set stays full but still answers for what it holds.
 */
#include "app/recipient_set.h"

#include <algorithm>

#include "support/text.h"

namespace mailvane {
namespace {

// The slot count must be a power of two, because Find masks the hash with count - 1. Grow only
// doubles it, which keeps that true.
constexpr size_t kFirstSlots = 1024;
// As a first byte, 255 announces four length bytes, so lengths up to 254 take one byte and 255
// itself takes the long form.
constexpr unsigned char kLongLength = 255;

bool SameAddress(std::string_view a, std::string_view b) { return EqualsIgnoreCase(a, b); }

size_t LengthBytes(size_t length) { return length < kLongLength ? 1 : 5; }

}  // namespace

uint64_t RecipientSet::Hash(std::string_view address) {
  // A final mix, so that the low bits used for the table position depend
  // on every byte.
  uint64_t h = HashIgnoringCase(address);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// The upper 12 bits of place are the block number plus one, the lower 20 the offset: 0x00100005 is
// offset 5 in the first block. place must not be 0, which would index before the first block.
std::string_view RecipientSet::At(uint32_t place) const {
  const std::string& block = blocks_[(place >> kOffsetBits) - 1];
  const size_t offset = place & (kBlockBytes - 1);
  const auto first = static_cast<unsigned char>(block[offset]);
  if (first != kLongLength) return std::string_view(block).substr(offset + 1, first);
  uint32_t length = 0;
  // The length was stored lowest byte first, so it is read from the last byte back.
  for (int i = 4; i >= 1; --i) {
    length = (length << 8) | static_cast<unsigned char>(block[offset + i]);
  }
  return std::string_view(block).substr(offset + 5, length);
}

// Returns the slot holding the address, or the free slot where it would go. The search ends only
// at one of these, so the table must exist and have a free slot; Insert sees to that by keeping it
// half empty. The hash's upper half is compared first to spare most reads of the address bytes.
size_t RecipientSet::Find(std::string_view address, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  const auto part = static_cast<uint32_t>(hash >> 32);
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.place == 0) return i;
    if (slot.hash == part) {
      const std::string_view held = At(slot.place);
      if (held.size() == address.size() && SameAddress(held, address)) return i;
    }
  }
}

bool RecipientSet::Contains(std::string_view address, uint64_t hash) const {
  if (slots_.empty() || address.empty()) return false;
  return slots_[Find(address, hash)].place != 0;
}

// On false the table is untouched and still usable. With 1024 slots the 513th address brings the
// first doubling, since 513 * 2 exceeds 1024.
bool RecipientSet::Grow() {
  const size_t count = slots_.empty() ? kFirstSlots : slots_.size() * 2;
  if (count * sizeof(Slot) + block_bytes_ > max_bytes_) return false;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(count, Slot{});
  // The held addresses are all different, so each needs just a free slot and no comparison.
  for (const Slot& slot : old) {
    if (slot.place == 0) continue;
    // The slot's position comes from the hash's low bits, which it does
    // not keep: the address gives them again.
    const size_t mask = count - 1;
    size_t i = Hash(At(slot.place)) & mask;
    while (slots_[i].place != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
  return true;
}

uint32_t RecipientSet::Store(std::string_view address) {
  const size_t need = LengthBytes(address.size()) + address.size();
  // Appending must stay within the reserved capacity, or the string would reallocate and
  // block_bytes_ would no longer match. The second bound keeps every offset within 20 bits.
  const bool fits = !blocks_.empty() && blocks_.back().capacity() - blocks_.back().size() >= need &&
                    blocks_.back().size() + need <= kBlockBytes;
  if (!fits) {
    // Blocks grow from a few KiB to 1 MiB; a longer address has a block
    // of its own.
    const size_t last = blocks_.empty() ? kFirstBlockBytes / 2 : blocks_.back().capacity();
    const size_t capacity = std::max(need, std::min(last * 2, kBlockBytes));
    // The block number has only 12 bits in a place, so the number of blocks is bounded as well as
    // their bytes.
    if (blocks_.size() + 1 >= (size_t{1} << (32 - kOffsetBits)) ||
        block_bytes_ + capacity + slots_.size() * sizeof(Slot) > max_bytes_) {
      return 0;
    }
    blocks_.emplace_back().reserve(capacity);
    block_bytes_ += blocks_.back().capacity();
  }
  std::string& block = blocks_.back();
  // blocks_.size() is already the block's index plus one, so a stored place is never 0: the first
  // address gets 0x00100000.
  const auto place = static_cast<uint32_t>((blocks_.size() << kOffsetBits) | block.size());
  if (address.size() < kLongLength) {
    block.push_back(static_cast<char>(address.size()));
  } else {
    block.push_back(static_cast<char>(kLongLength));
    for (int i = 0; i < 4; ++i) block.push_back(static_cast<char>(address.size() >> (8 * i)));
  }
  block.append(address);
  return place;
}

void RecipientSet::Insert(std::string_view address, uint64_t hash) {
  if (full_ || address.empty() || address.size() > UINT32_MAX) return;
  // The table stays at most half full, so that a look-up is short.
  if ((size_ + 1) * 2 > slots_.size() && !Grow()) {
    full_ = true;
    return;
  }
  const size_t i = Find(address, hash);
  if (slots_[i].place != 0) return;
  const uint32_t place = Store(address);
  if (place == 0) {
    full_ = true;
    return;
  }
  // The slot is filled only after Store has succeeded, so a failed insertion leaves no slot
  // without its bytes.
  slots_[i] = {static_cast<uint32_t>(hash >> 32), place};
  ++size_;
}

}  // namespace mailvane
