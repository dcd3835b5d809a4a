// The state a directory tree would be left in by a power failure at any
// point of a recorded sequence of file operations. The tree's files are
// on the disk at the start; afterwards a file's bytes are on the disk as
// of its last flush, and a name (made, renamed, linked or removed) as of
// the last flush of its directory. What was not flushed may be gone, cut
// at any length, or there, each on its own (bytes written in place over
// flushed ones: the new up to any point, the old after it); only a
// rename is one change
// of both its names (a flush of either directory takes it to the disk),
// and renames not flushed are kept or lost in their order, as a
// journalling file system commits them.
#ifndef MAILVANE_TESTS_TESTING_POWER_FAILURE_H_
#define MAILVANE_TESTS_TESTING_POWER_FAILURE_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "support/file_system.h"
#include "testing/recording_file_system.h"

namespace mailvane::testing {

// A directory tree: regular files by relative path ("/" separators) and
// the directories.
struct Tree {
  std::map<std::string, std::string> files;
  std::set<std::string> directories;
};

// Reads the tree below root.
Tree ReadTree(const std::string& root);
// Writes the tree below root, which must be empty.
void WriteTree(const Tree& tree, const std::string& root);

class PowerFailure {
 public:
  // start: the tree before the recorded operations, all on the disk; the
  // operations of the file system labelled "" are replayed, and those of
  // each file system named in folders, in the folder of the tree given
  // there (a mailbox folder beside the post office: {{"box", "inbox"}}).
  PowerFailure(Tree start, const Recording& recording,
               const std::map<std::string, std::string>& folders = {});

  // The seed of StateAt for a process killed before the operation: the
  // tree as the programs saw it then, flushed or not.
  static constexpr uint32_t kKilled = UINT32_MAX;

  // Operations recorded; a failure may come before any of 0..size().
  size_t size() const;
  // The tree after a power failure before operation index: with seed 0
  // everything not flushed is lost; kKilled keeps everything; any other
  // seed keeps or cuts each unflushed piece at random.
  Tree StateAt(size_t index, uint32_t seed) const;

 private:
  Tree start_;
  std::vector<Operation> operations_;
};

// A real file system whose flushes do nothing: for the runs after a
// simulated failure, whose outcome alone is looked at.
class UnflushedFileSystem : public RealFileSystem {
 public:
  using RealFileSystem::RealFileSystem;
  void Sync(std::string_view) override {}
  void SyncDirectory(std::string_view) override {}

 protected:
  void SyncAll() override {}
};

}  // namespace mailvane::testing

#endif  // MAILVANE_TESTS_TESTING_POWER_FAILURE_H_
