/*
 * Keeps directory contents in memory so that a name can be found in any case without reading the
 * directory again. DirectoryListing is an open-addressing hash table whose slots hold offsets into
 * one buffer of NUL-terminated names. DirectoryListings keeps such tables by directory, the most
 * recently used first, and drops them from the back when their bytes exceed the budget. Match
 * reads a directory on first use; after that the listing is only as current as the calls to
 * Changed make it, until it is dropped or cleared.
 */
#include "support/directory_listings.h"

#include <dirent.h>

#include <cstring>

#include "support/text.h"

namespace mailvane {
namespace {

// Spellings that differ only in case must hash alike, since Probe compares texts only when the
// hashes agree.
uint32_t LowHash(std::string_view name) { return static_cast<uint32_t>(HashIgnoringCase(name)); }

// Beside each kept listing: its place in the order and in the index.
constexpr size_t kKeptOverhead = 96;

}  // namespace

// ------------------------------------------------------- DirectoryListing

std::string_view DirectoryListing::NameAt(uint32_t offset) const {
  // The view points into names_, so it goes stale when a name is added or the table rebuilt.
  const char* start = names_.data() + offset;
  return std::string_view(start, std::strlen(start));
}

// Returns the slot holding name in any case; failing that, the first removed slot passed, else the
// empty slot that ended the search. The mask needs a slot count that is a power of two, and the
// loop ends only because Add keeps some slots empty. Callers check that the table has slots.
size_t DirectoryListing::Probe(std::string_view name, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  size_t free = slots_.size();
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.offset == kEmpty) return free < slots_.size() ? free : i;
    if (slot.offset == kRemoved) {
      // The search goes on past a removed slot, as the name may have been placed beyond it.
      if (free == slots_.size()) free = i;
    } else if (slot.hash == hash && EqualsIgnoreCase(NameAt(slot.offset), name)) {
      return i;
    }
  }
}

// Copies the live names into a fresh buffer and table, which drops removed marks and unused bytes.
// The stored hashes spare hashing the names again. Capacity must be a power of two greater than
// the number of live names.
void DirectoryListing::Rebuild(size_t capacity) {
  std::vector<Slot> old;
  old.swap(slots_);
  std::string names;
  names.reserve(names_.size() - garbage_);
  slots_.assign(capacity, Slot{kEmpty, 0});
  const size_t mask = capacity - 1;
  for (const Slot& slot : old) {
    if (slot.offset >= kRemoved) continue;
    size_t i = slot.hash & mask;
    while (slots_[i].offset != kEmpty) i = (i + 1) & mask;
    slots_[i] = Slot{static_cast<uint32_t>(names.size()), slot.hash};
    names += NameAt(slot.offset);
    names += '\0';
  }
  names_.swap(names);
  removed_ = 0;
  garbage_ = 0;
}

void DirectoryListing::Add(std::string_view name) {
  // No entry of a directory holds a NUL byte, which ends a kept name.
  if (name.find('\0') != std::string_view::npos) return;
  // At most three quarters of the slots in use, counting removed ones.
  if ((live_ + removed_ + 1) * 4 > slots_.size() * 3) {
    // Sized by live names alone: with 12 live of 16 slots it grows to 32, while with 5 live and 7
    // removed it stays at 16 and just clears the marks.
    size_t capacity = 16;
    while ((live_ + 1) * 2 > capacity) capacity *= 2;
    Rebuild(capacity);
  }
  const uint32_t hash = LowHash(name);
  const size_t i = Probe(name, hash);
  Slot& slot = slots_[i];
  if (slot.offset < kRemoved) {
    // The first spelling is kept. The second leaves only this flag, which tells Changed that the
    // table no longer shows every spelling.
    if (NameAt(slot.offset) != name) ambiguous_ = true;
    return;
  }
  if (slot.offset == kRemoved) --removed_;
  // The offset is the buffer's size before the name is appended. A reused slot's old bytes stay
  // counted in garbage_ until a rebuild.
  slot = Slot{static_cast<uint32_t>(names_.size()), hash};
  names_ += name;
  names_ += '\0';
  ++live_;
}

std::string_view DirectoryListing::Find(std::string_view name) const {
  if (live_ == 0) return {};
  const Slot& slot = slots_[Probe(name, LowHash(name))];
  return slot.offset < kRemoved ? NameAt(slot.offset) : std::string_view();
}

void DirectoryListing::Remove(std::string_view name) {
  if (live_ == 0) return;
  Slot& slot = slots_[Probe(name, LowHash(name))];
  // Only the exact spelling is removed, unlike in Find.
  if (slot.offset >= kRemoved || NameAt(slot.offset) != name) return;
  garbage_ += name.size() + 1;
  // Marked removed, not empty: an empty slot here would cut off names placed further along the
  // same search path.
  slot.offset = kRemoved;
  --live_;
  ++removed_;
  // Removed names give their bytes back once they are half the buffer.
  if (garbage_ * 2 > names_.size()) Rebuild(slots_.size());
}

size_t DirectoryListing::Bytes() const {
  return sizeof(*this) + names_.capacity() + slots_.capacity() * sizeof(Slot);
}

// ------------------------------------------------------ DirectoryListings

std::string DirectoryListings::Match(const std::string& dir, std::string_view name) {
  auto found = by_dir_.find(dir);
  if (found != by_dir_.end()) return std::string(Use(found->second).listing.Find(name));
  kept_.push_front(Kept{dir, {}, 0});
  Kept& kept = kept_.front();
  // A directory that can't be opened is kept as an empty listing, so later calls find nothing in
  // it without trying again.
  if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
    while (struct dirent* entry = ::readdir(d)) kept.listing.Add(entry->d_name);
    ::closedir(d);
  }
  // The index holds list iterators, which stay valid when Use moves a listing to the front.
  by_dir_.emplace(kept.dir, kept_.begin());
  std::string match(kept.listing.Find(name));
  Recount(kept);
  return match;
}

void DirectoryListings::Changed(const std::string& dir, std::string_view name, bool exists) {
  auto found = by_dir_.find(dir);
  // A directory not kept needs no update, as the next Match reads it afresh.
  if (found == by_dir_.end()) return;
  Kept& kept = Use(found->second);
  if (exists) {
    kept.listing.Add(name);
  } else {
    // The listing holds no such name or another spelling of it, so the kept entry is not the one
    // that went.
    if (kept.listing.Find(name) != name) return;
    if (kept.listing.ambiguous()) {
      // Another spelling of the name may still be there.
      Drop(found->second);
      return;
    }
    kept.listing.Remove(name);
  }
  Recount(kept);
}

void DirectoryListings::Clear() {
  by_dir_.clear();
  kept_.clear();
  bytes_ = 0;
}

DirectoryListings::Kept& DirectoryListings::Use(Order::iterator it) {
  kept_.splice(kept_.begin(), kept_, it);
  return kept_.front();
}

void DirectoryListings::Recount(Kept& kept) {
  // Takes back what this listing last counted for, 0 for a new one, before adding its present
  // size. Each change to a listing must end here or bytes_ drifts.
  bytes_ -= kept.bytes;
  kept.bytes = kKeptOverhead + kept.dir.capacity() + kept.listing.Bytes();
  bytes_ += kept.bytes;
  // The listing just used is at the front and stays.
  while (bytes_ > budget_ && kept_.size() > 1) Drop(std::prev(kept_.end()));
}

void DirectoryListings::Drop(Order::iterator it) {
  bytes_ -= it->bytes;
  // The index entry goes first, because its key is read from the list node that the next line
  // destroys.
  by_dir_.erase(it->dir);
  kept_.erase(it);
}

}  // namespace mailvane
