// The addresses a posting has been sent to, for a posting that reaches
// several lists: each member gets one copy however many of its lists the
// posting names. Addresses compare without regard to case, as mailboxes
// do. The set keeps its bytes in one buffer and never grows past its
// limit; once full it remembers no more, so later members of a further
// list may get a second copy, but nobody is ever left out.
#ifndef MAILVANE_APP_RECIPIENT_SET_H_
#define MAILVANE_APP_RECIPIENT_SET_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mailvane {

class RecipientSet {
 public:
  // An empty set with the default limit; not explicit, so that a record
  // holding a set can be value-initialised with {} (clang insists).
  RecipientSet() : max_bytes_(kDefaultMaxBytes) {}
  // A set that holds at most max_bytes of addresses and table together.
  explicit RecipientSet(size_t max_bytes) : max_bytes_(max_bytes) {}

  // The case-insensitive hash Contains and Insert take, so that an
  // address is hashed once for both.
  static uint64_t Hash(std::string_view address);

  // True when address (with its hash) has been inserted.
  bool Contains(std::string_view address, uint64_t hash) const;
  // Remembers address; does nothing when it is there already or the set
  // is full (full() tells).
  void Insert(std::string_view address, uint64_t hash);

  bool full() const { return full_; }
  size_t size() const { return size_; }

  static constexpr size_t kDefaultMaxBytes = size_t{64} << 20;

 private:
  // Eight bytes a slot: a part of the hash and where the address lies
  // (block + 1, 0 for a free slot, and the offset in the block).
  struct Slot {
    uint32_t hash = 0;
    uint32_t place = 0;
  };
  static constexpr int kOffsetBits = 20;  // blocks of at most 1 MiB...
  static constexpr size_t kBlockBytes = size_t{1} << kOffsetBits;
  static constexpr size_t kFirstBlockBytes = 4096;
  // ...but an address of its own block, which is as large as it needs.
  size_t Find(std::string_view address, uint64_t hash) const;
  std::string_view At(uint32_t place) const;
  bool Grow();
  // Where the bytes of an address of this size go; 0 when the limit is
  // reached.
  uint32_t Store(std::string_view address);

  size_t max_bytes_;
  std::vector<Slot> slots_;
  // The addresses, each after its length (one byte, or 255 and four),
  // in blocks that never move, so that no growth holds them twice.
  std::vector<std::string> blocks_;
  size_t block_bytes_ = 0;  // the blocks' capacities together
  size_t size_ = 0;
  bool full_ = false;
};

}  // namespace mailvane

#endif  // MAILVANE_APP_RECIPIENT_SET_H_
