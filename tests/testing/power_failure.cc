#include "testing/power_failure.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "support/file_system.h"
#include "support/text.h"

namespace mailvane::testing {
namespace {

struct Inode {
  std::string data;     // as the programs see it
  std::string durable;  // as of its last flush
  bool directory = false;
  // Emptied since its last flush: what survives of the new bytes is a
  // start of them; otherwise they were written over the flushed ones.
  bool emptied = false;
};

struct Entry {
  int inode;
  std::string spelling;
  bool operator==(const Entry& other) const { return inode == other.inode; }
};

using Names = std::map<std::string, Entry>;  // by the upper-case path

// The file system as replayed: the names as the programs see them, and as
// of the last flush of each directory.
struct Model {
  std::vector<Inode> inodes;
  Names names;
  Names durable;
  // Renames not yet flushed, by upper-case path: each reaches the disk
  // whole (both names) or not at all, as a journalling file system
  // commits a rename in one transaction.
  // Each keeps the entry its new name got.
  struct Rename {
    std::string from;
    std::string to;
    Entry entry;
  };
  std::vector<Rename> renames;

  int Add(Inode inode) {
    inodes.push_back(std::move(inode));
    return static_cast<int>(inodes.size()) - 1;
  }
  Inode* Find(const std::string& path) {
    auto it = names.find(ToUpper(path));
    return it == names.end() ? nullptr : &inodes[it->second.inode];
  }
  void Name(const std::string& path, int inode) { names[ToUpper(path)] = {inode, path}; }
  void Apply(const Operation& op);
  void FlushDirectory(const std::string& directory);
  void Move(const std::string& from, const std::string& to);
  // The names of a rename as the programs see them now, in to.
  // A rename as it reaches the disk: the entry under its new name, and a
  // directory's names below it as they are in names.
  static void TakeRename(const Rename& rename, Names& names);
};

void Model::TakeRename(const Rename& rename, Names& names) {
  const std::string prefix = rename.from + "/";
  const std::string spelled_to = rename.entry.spelling;
  Names moved;
  for (auto it = names.begin(); it != names.end();) {
    if (it->first.compare(0, prefix.size(), prefix) == 0) {
      const std::string spelling = spelled_to + it->second.spelling.substr(rename.from.size());
      moved[ToUpper(spelling)] = {it->second.inode, spelling};
      it = names.erase(it);
    } else {
      ++it;
    }
  }
  names.insert(moved.begin(), moved.end());
  names.erase(rename.from);
  names[rename.to] = rename.entry;
}

void Model::FlushDirectory(const std::string& directory) {
  const std::string dir = ToUpper(directory);
  for (auto it = renames.begin(); it != renames.end();) {
    if (DirectoryOf(it->from) == dir || DirectoryOf(it->to) == dir) {
      TakeRename(*it, durable);
      it = renames.erase(it);
    } else {
      ++it;
    }
  }
  std::set<std::string> keys;
  for (const auto& [key, entry] : names) keys.insert(key);
  for (const auto& [key, entry] : durable) keys.insert(key);
  for (const std::string& key : keys) {
    if (DirectoryOf(key) != dir) continue;
    auto it = names.find(key);
    if (it == names.end()) {
      durable.erase(key);
    } else {
      durable[key] = it->second;
    }
  }
}

// A rename; the names below a directory go with it (as the programs see
// them; their flushed names stay where they were).
void Model::Move(const std::string& from, const std::string& to) {
  const std::string prefix = ToUpper(from) + "/";
  Names moved;
  for (auto it = names.begin(); it != names.end();) {
    if (it->first.compare(0, prefix.size(), prefix) == 0) {
      std::string spelling = to + it->second.spelling.substr(from.size());
      moved[ToUpper(spelling)] = {it->second.inode, spelling};
      it = names.erase(it);
    } else {
      ++it;
    }
  }
  names.insert(moved.begin(), moved.end());
  auto it = names.find(ToUpper(from));
  if (it == names.end()) return;
  const int inode = it->second.inode;
  names.erase(it);
  Name(to, inode);
  if (ToUpper(from) != ToUpper(to)) {
    renames.push_back({ToUpper(from), ToUpper(to), names[ToUpper(to)]});
  }
}

void Model::Apply(const Operation& op) {
  const std::string path = op.path.substr(1);  // without the empty label
  const std::string to = op.to.empty() ? "" : op.to.substr(1);
  switch (op.op) {
    case Op::kCreate:
      if (Inode* inode = Find(path)) {
        inode->data.clear();
        inode->emptied = true;
      } else {
        Name(path, Add({}));
      }
      break;
    case Op::kWriteAt:
      if (Inode* inode = Find(path)) {
        if (inode->data.size() < op.offset + op.data.size()) {
          inode->data.resize(op.offset + op.data.size());
        }
        inode->data.replace(op.offset, op.data.size(), op.data);
      }
      break;
    case Op::kWrite:
      if (Find(path) == nullptr) Name(path, Add({}));
      Find(path)->data += op.data;
      break;
    case Op::kSync:
      if (Inode* inode = Find(path)) {
        inode->durable = inode->data;
        inode->emptied = false;
      }
      break;
    case Op::kSyncDirectory:
      FlushDirectory(path);
      break;
    case Op::kSyncAll:
      for (Inode& inode : inodes) {
        inode.durable = inode.data;
        inode.emptied = false;
      }
      durable = names;
      renames.clear();
      break;
    case Op::kRename:
      Move(path, to);
      break;
    case Op::kLink:
      if (auto it = names.find(ToUpper(path)); it != names.end()) {
        Name(to, it->second.inode);
      }
      break;
    case Op::kRemove:
      names.erase(ToUpper(path));
      break;
    case Op::kMakeDirectory: {
      Inode directory;
      directory.directory = true;
      Name(path, Add(std::move(directory)));
      break;
    }
  }
}

// What survives of bytes written in place over flushed ones: the flushed
// bytes, or the new ones up to a random point, the flushed ones after it
// (a write torn anywhere in the changed part).
std::string Overwritten(const Inode& inode, std::mt19937& random) {
  if (random() % 2 == 0) return inode.durable;
  size_t first = 0;
  const size_t common = std::min(inode.data.size(), inode.durable.size());
  while (first < common && inode.data[first] == inode.durable[first]) ++first;
  const size_t cut = first + random() % (inode.data.size() - first + 1);
  std::string kept = inode.data.substr(0, cut);
  if (cut < inode.durable.size() && cut < inode.data.size()) {
    kept += inode.durable.substr(cut, inode.data.size() - cut);
  }
  return kept;
}

// What of a file's bytes survives: seed 0 keeps what was flushed; else
// the flushed bytes or a cut of the newer ones, at random.
std::string Survivor(const Inode& inode, std::mt19937& random, bool flushed_only) {
  if (flushed_only || inode.data == inode.durable) return inode.durable;
  const bool appended = inode.data.compare(0, inode.durable.size(), inode.durable) == 0;
  if (!appended && !inode.emptied) return Overwritten(inode, random);
  if (!appended && random() % 2 == 0) return inode.durable;
  const size_t from = appended ? inode.durable.size() : 0;
  const size_t cut = from + random() % (inode.data.size() - from + 1);
  return inode.data.substr(0, cut);
}

}  // namespace

Tree ReadTree(const std::string& root) {
  Tree tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().lexically_relative(root).string();
    if (entry.is_directory()) {
      tree.directories.insert(path);
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      tree.files[path] = bytes.str();
    }
  }
  return tree;
}

void WriteTree(const Tree& tree, const std::string& root) {
  for (const std::string& dir : tree.directories) {
    std::filesystem::create_directories(root + "/" + dir);
  }
  for (const auto& [path, bytes] : tree.files) {
    std::ofstream(root + "/" + path, std::ios::binary) << bytes;
  }
}

namespace {

// A recorded name ("label:path") as a name of the tree (":" and its path
// there), when its file system is replayed.
std::optional<std::string> TreeName(const std::string& recorded,
                                    const std::map<std::string, std::string>& folders) {
  const size_t colon = recorded.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string label = recorded.substr(0, colon);
  const std::string path = recorded.substr(colon + 1);
  if (label.empty()) return recorded;
  auto folder = folders.find(label);
  if (folder == folders.end()) return std::nullopt;
  return ":" + folder->second + (path.empty() ? "" : "/" + path);
}

}  // namespace

PowerFailure::PowerFailure(Tree start, const Recording& recording,
                           const std::map<std::string, std::string>& folders)
    : start_(std::move(start)) {
  for (Operation op : recording.operations()) {
    std::optional<std::string> path = TreeName(op.path, folders);
    if (!path) continue;
    op.path = *path;
    if (!op.to.empty()) op.to = TreeName(op.to, folders).value_or(op.to);
    operations_.push_back(std::move(op));
  }
}

size_t PowerFailure::size() const { return operations_.size(); }

Tree PowerFailure::StateAt(size_t index, uint32_t seed) const {
  Model model;
  for (const std::string& dir : start_.directories) {
    model.Name(dir, model.Add({"", "", true}));
  }
  for (const auto& [path, bytes] : start_.files) {
    model.Name(path, model.Add({bytes, bytes, false}));
  }
  model.durable = model.names;
  for (size_t i = 0; i < index && i < operations_.size(); ++i) {
    model.Apply(operations_[i]);
  }
  std::mt19937 random(seed * 7919u + static_cast<uint32_t>(index));
  // Each name as flushed, or (with a seed) as last seen, at random.
  Names chosen = seed == kKilled ? model.names : model.durable;
  if (seed != 0 && seed != kKilled) {
    std::set<std::string> keys;
    for (const auto& [key, entry] : model.names) keys.insert(key);
    for (const auto& [key, entry] : model.durable) keys.insert(key);
    // Renames reach the disk whole and in their order: the first few are
    // kept, the rest undone; their names are then decided.
    const size_t kept = random() % (model.renames.size() + 1);
    for (size_t i = 0; i < model.renames.size(); ++i) {
      const Model::Rename& rename = model.renames[i];
      if (i < kept) Model::TakeRename(rename, chosen);
      // The names below a renamed directory go with it.
      for (auto it = keys.begin(); it != keys.end();) {
        const bool below =
            it->rfind(rename.from + "/", 0) == 0 || it->rfind(rename.to + "/", 0) == 0;
        it = below || *it == rename.from || *it == rename.to ? keys.erase(it) : std::next(it);
      }
    }
    for (const std::string& key : keys) {
      if (random() % 2 == 0) continue;
      auto it = model.names.find(key);
      if (it == model.names.end()) {
        chosen.erase(key);
      } else {
        chosen[key] = it->second;
      }
    }
  }
  Tree tree;
  for (const auto& [key, entry] : chosen) {
    // A name counts only where its directory survived.
    bool reachable = true;
    for (std::string dir = DirectoryOf(key); !dir.empty(); dir = DirectoryOf(dir)) {
      auto it = chosen.find(dir);
      if (it == chosen.end() || !model.inodes[it->second.inode].directory) {
        reachable = false;
        break;
      }
    }
    if (!reachable) continue;
    const Inode& inode = model.inodes[entry.inode];
    if (inode.directory) {
      tree.directories.insert(entry.spelling);
    } else {
      tree.files[entry.spelling] =
          seed == kKilled ? inode.data : Survivor(inode, random, seed == 0);
    }
  }
  return tree;
}

}  // namespace mailvane::testing
