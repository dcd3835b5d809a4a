// The early start of the writing of big files: it starts the kernel's
// writing without taking the place of a flush, keeps every byte, and its
// thread ends cleanly however the files and the file system end.
#include "support/writeback.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace mailvane
