// The directory listings the real file system keeps to find a name in any
// case: each directory read once, then kept up to date with the file
// system's own changes, within a fixed memory budget (least recently used
// out first). A listing keeps its names one after another in one buffer
// with an open-addressing table of their case-insensitive hashes, about
// the name's length and 12 bytes an entry, so that a directory of many
// files costs little and a program that visits many small directories
// (one per mailbox) never holds more than the budget.
#ifndef MAILVANE_SUPPORT_DIRECTORY_LISTINGS_H_
#define MAILVANE_SUPPORT_DIRECTORY_LISTINGS_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mailvane {

// The entries of one directory, each under its spelling, found in any case.
class DirectoryListing {
 public:
  // Adds an entry; an entry of the same name in another case keeps its
  // place (the first spelling is the one found) and makes the listing
  // ambiguous.
  void Add(std::string_view name);
  // The spelling of the entry named name in any case; empty when none.
  [[nodiscard]] std::string_view Find(std::string_view name) const;
  // Removes the entry spelled exactly name; another spelling stays.
  void Remove(std::string_view name);
  // Two entries differ only in case: the listing cannot tell which one a
  // removal leaves.
  [[nodiscard]] bool ambiguous() const { return ambiguous_; }
  [[nodiscard]] size_t size() const { return live_; }
  // The memory the listing holds.
  [[nodiscard]] size_t Bytes() const;

 private:
  struct Slot {
    uint32_t offset;  // of the name in names_, or kEmpty / kRemoved
    uint32_t hash;    // low half of the name's case-insensitive hash
  };
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static constexpr uint32_t kRemoved = UINT32_MAX - 1;

  std::string_view NameAt(uint32_t offset) const;
  // The slot holding name in any case, or the slot where it would go.
  size_t Probe(std::string_view name, uint32_t hash) const;
  void Rebuild(size_t capacity);

  std::string names_;  // each name followed by a NUL byte
  std::vector<Slot> slots_;
  size_t live_ = 0;
  size_t removed_ = 0;  // slots marked kRemoved
  size_t garbage_ = 0;  // bytes of removed names in names_
  bool ambiguous_ = false;
};

// The kept listings, by directory ("<real path>/", or "" for the working
// directory).
class DirectoryListings {
 public:
  // The memory kept listings may hold; the listing in use is kept however
  // large it is.
  static constexpr size_t kBudget = size_t{4} << 20;

  explicit DirectoryListings(size_t budget = kBudget) : budget_(budget) {}
  // The index points into the kept listings.
  DirectoryListings(const DirectoryListings&) = delete;
  DirectoryListings& operator=(const DirectoryListings&) = delete;

  // The entry of dir that has name in any case, or "" when there is none;
  // reads the directory when its listing is not kept.
  std::string Match(const std::string& dir, std::string_view name);
  // After the entry name of dir was made (exists) or removed: a kept
  // listing takes the change.
  void Changed(const std::string& dir, std::string_view name, bool exists);
  // Forgets every listing (another program may have changed directories).
  void Clear();
  // The memory the kept listings hold.
  [[nodiscard]] size_t Bytes() const { return bytes_; }
  [[nodiscard]] size_t kept() const { return kept_.size(); }

 private:
  struct Kept {
    std::string dir;
    DirectoryListing listing;
    size_t bytes = 0;  // as counted in bytes_
  };
  using Order = std::list<Kept>;  // most recently used first

  // Moves a kept listing to the front; returns it.
  Kept& Use(Order::iterator it);
  // Counts the listing's memory again after a change, then keeps the
  // budget.
  void Recount(Kept& kept);
  void Drop(Order::iterator it);

  size_t budget_;
  Order kept_;
  std::unordered_map<std::string_view, Order::iterator> by_dir_;
  size_t bytes_ = 0;
};

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_DIRECTORY_LISTINGS_H_
