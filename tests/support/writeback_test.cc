// The early start of the writing of big files: it starts the kernel's
// writing without taking the place of a flush, keeps every byte, and its
// thread ends cleanly however the files and the file system end.
#include "support/writeback.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/file_system.h"
#include "testing/post_office.h"
#include "testing/recording_file_system.h"

namespace mailvane {
namespace {

using testing::Op;
using testing::PostOffice;
using testing::Recording;
using testing::RecordingFileSystem;

// Distinct bytes for each position, so that a lost or doubled piece shows.
std::string Piece(size_t index, size_t size) {
  std::string piece(size, ' ');
  for (size_t i = 0; i < size; ++i) piece[i] = static_cast<char>('a' + (index + i / 1000) % 26);
  return piece;
}

TEST(WritebackTest, ARequestedRangeIsStartedAfterItsDescriptorIsClosed) {
  PostOffice po;
  const std::string path = po.PathOf("big.imp");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string bytes = Piece(0, 1 << 20);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  Writeback writeback;
  writeback.Request(1, fd, 0, bytes.size());
  ::close(fd);
  for (int i = 0; i < 1000 && writeback.ranges_started() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(writeback.ranges_started(), 1u);
  EXPECT_EQ(po.Read("big.imp"), bytes);
}

// Appends through the file system in pieces of the given size until more
// than three chunks are written.
std::string AppendChunks(OutputFile& out, size_t piece_size) {
  std::string expected;
  for (size_t i = 0; expected.size() <= 3 * Writeback::kChunk; ++i) {
    const std::string piece = Piece(i, piece_size);
    out.Write(piece);
    expected += piece;
  }
  return expected;
}

TEST(WritebackTest, BigAppendsKeepTheirBytesAndAreStillFlushed) {
  // Pieces smaller than the write buffer, and larger ones that bypass it.
  for (size_t piece_size : {size_t{100 * 1000}, size_t{1 << 20} + 7}) {
    SCOPED_TRACE(piece_size);
    PostOffice po;
    po.Write("big.imp", "earlier\r\n");
    Recording rec;
    RecordingFileSystem fs(po.dir(), rec);
    auto out = fs.OpenAppend("big.imp", Share::kAll);
    const std::string expected = "earlier\r\n" + AppendChunks(*out, piece_size);
    out->Close();
    EXPECT_EQ(po.Read("big.imp"), expected);
    // The writing started early is no flush: the file is flushed once.
    fs.SyncPending();
    EXPECT_EQ(rec.Count(Op::kSync), 1) << rec.Text();
    EXPECT_GE(rec.Find(Op::kSync, "big.imp"), 0);
  }
}

// The real file system, with the requests its files gave to writeback.
class ProbedFileSystem : public RealFileSystem {
 public:
  using RealFileSystem::RealFileSystem;
  uint64_t Requests() const { return writeback()->requests_taken(); }
};

TEST(WritebackTest, OnlyFilesOfSeveralChunksStartEarly) {
  PostOffice po;
  ProbedFileSystem fs(po.dir());
  // Many files of less than a chunk each: nothing to start early.
  for (int i = 0; i < 8; ++i) {
    auto out = fs.Create("small" + std::to_string(i) + ".imp");
    out->Write(Piece(i, Writeback::kChunk / 2));
    out->Close();
  }
  EXPECT_EQ(fs.Requests(), 0u);
  // One appended file of more than three chunks, in pieces: a request
  // each time a chunk more has been handed on (the last block of each
  // request waits for the next one).
  auto big = fs.OpenAppend("big.imp", Share::kAll);
  AppendChunks(*big, 256 * 1000);
  big->Close();
  EXPECT_GE(fs.Requests(), 2u);
  EXPECT_LE(fs.Requests(), 3u);
}

TEST(WritebackTest, AFileOutlivingItsFileSystemKeepsWriting) {
  PostOffice po;
  std::unique_ptr<OutputFile> out;
  std::string expected;
  {
    RealFileSystem fs(po.dir());
    out = fs.Create("left.imp");
    expected = AppendChunks(*out, 300 * 1000);
  }
  const std::string more = Piece(7, Writeback::kChunk + 1);
  out->Write(more);
  out->Close();
  out.reset();
  EXPECT_EQ(po.Read("left.imp"), expected + more);
}

TEST(WritebackTest, ADeviceTakesBigWritesWithoutAnEarlyStart) {
  PostOffice po;
  ASSERT_EQ(::symlink("/dev/null", po.PathOf("Mailvane.log").c_str()), 0);
  RealFileSystem fs(po.dir());
  auto log = fs.OpenAppend("Mailvane.log", Share::kAll);
  EXPECT_NO_THROW(AppendChunks(*log, 1 << 20));
  EXPECT_NO_THROW(log->Close());
  EXPECT_NO_THROW(fs.SyncPending());
}

// Which pages of a file are in the page cache, one flag per page.
std::vector<bool> CachedPages(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return {};
  const size_t size = static_cast<size_t>(st.st_size);
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return {};
  std::vector<unsigned char> flags((size + page - 1) / page);
  const bool ok = ::mincore(map, size, flags.data()) == 0;
  ::munmap(map, size);
  std::vector<bool> cached;
  if (!ok) return cached;
  for (unsigned char flag : flags) cached.push_back((flag & 1) != 0);
  return cached;
}

size_t PageSize() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

// How many pages of [from, to) are cached.
size_t CountCached(const std::vector<bool>& cached, size_t from, size_t to) {
  const size_t page = PageSize();
  size_t count = 0;
  for (size_t i = from / page; i < (to + page - 1) / page && i < cached.size(); ++i) {
    count += cached[i] ? 1 : 0;
  }
  return count;
}

struct TailCase {
  const char* what;
  size_t held_before;  // bytes the file held before its first request
  size_t appended;     // bytes requested after them, in pieces
  bool lets_go;        // whether any of them may be let go
};

TEST(WritebackTest, PagesFarBehindTheEndOfABigFileAreLetGo) {
  // Large enough that the kernel's largest page of a file (2 MiB here)
  // fits between the ends of one letting go.
  constexpr size_t kBehind = 4 << 20;
  constexpr size_t kLargestPage = 2 << 20;
  constexpr size_t kPiece = 512 * 1024;
  const TailCase cases[] = {
      {"one file of many pieces", 0, 24 << 20, true},
      {"a file appended to keeps what it held", 4 << 20, 20 << 20, true},
      {"a file within the distance and a step", 0, kBehind + kBehind / 8, false},
  };
  for (const TailCase& c : cases) {
    SCOPED_TRACE(c.what);
    PostOffice po;
    // Two files written side by side, each followed on its own.
    std::vector<std::string> paths = {po.PathOf("a.imp"), po.PathOf("b.imp")};
    std::vector<std::string> bytes;
    std::vector<int> fds;
    for (size_t f = 0; f < paths.size(); ++f) {
      bytes.push_back(Piece(f, c.held_before + c.appended));
      fds.push_back(::open(paths[f].c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
      ASSERT_GE(fds[f], 0);
      ASSERT_EQ(::write(fds[f], bytes[f].data(), bytes[f].size()),
                static_cast<ssize_t>(bytes[f].size()));
      // On the disk already, so that every page may go.
      ASSERT_EQ(::fdatasync(fds[f]), 0);
    }
    Writeback writeback(kBehind);
    uint64_t requests = 0;
    for (size_t at = c.held_before; at < c.held_before + c.appended; at += kPiece) {
      for (size_t f = 0; f < fds.size(); ++f) {
        writeback.Request(f + 1, fds[f], at, at + kPiece);
        ++requests;
        // One started before the next, so that none is joined.
        for (int i = 0; i < 1000 && writeback.ranges_started() < requests; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    }
    ASSERT_EQ(writeback.ranges_started(), requests);
    const size_t end = c.held_before + c.appended;
    if (!c.lets_go) {
      EXPECT_EQ(writeback.bytes_dropped(), 0u);
    }
    for (size_t f = 0; f < paths.size(); ++f) {
      SCOPED_TRACE(paths[f]);
      ::close(fds[f]);
      const std::vector<bool> cached = CachedPages(paths[f]);
      ASSERT_FALSE(cached.empty());
      // What it held before and its last stretch stay cached.
      EXPECT_EQ(CountCached(cached, 0, c.held_before), c.held_before / PageSize());
      EXPECT_EQ(CountCached(cached, end - kBehind, end), kBehind / PageSize());
      if (c.lets_go) {
        // Up to a step short of the distance (and the large page that
        // holds that byte), the rest has gone.
        EXPECT_EQ(CountCached(cached, c.held_before, end - kBehind - kBehind / 4 - kLargestPage),
                  0u);
      } else {
        EXPECT_EQ(CountCached(cached, 0, end), cached.size());
      }
      EXPECT_EQ(po.Read(paths[f].substr(po.dir().size() + 1)), bytes[f]);
    }
    if (c.lets_go) {
      EXPECT_GE(writeback.bytes_dropped(), 2 * (c.appended - kBehind - kBehind / 4));
      EXPECT_LE(writeback.bytes_dropped(), 2 * (c.appended - kBehind));
    }
  }
}

}  // namespace
}  // namespace mailvane
