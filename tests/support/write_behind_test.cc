// The background writer of full output buffers: buffers are written whole
// and in the order they were handed on, memory stays within its pool, a
// failure of the thread reaches the program, and nothing the program does
// with a file sees it before the bytes handed on have reached it.
#include "support/write_behind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/file_error.h"
#include "support/file_system.h"
#include "testing/post_office.h"

namespace mailvane {
namespace {

using testing::PostOffice;

constexpr size_t kSize = 64;

// Holds the writer's thread in a write until opened.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A file that records what the thread wrote to it, in the shared journal
// as "name:bytes", optionally behind a gate or failing. Set up before the
// first hand-off: the thread reads the settings.
class FakeTarget : public WriteBehind::Target {
 public:
  FakeTarget(std::string name, std::vector<std::string>& journal, std::mutex& mutex)
      : name_(std::move(name)), journal_(journal), mutex_(mutex) {}
  int WriteOut(const char* data, size_t size) override {
    if (gate != nullptr) gate->Pass();
    if (failures > 0) {
      --failures;
      return ENOSPC;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    journal_.push_back(name_ + ":" + std::string(data, size));
    return 0;
  }
  Gate* gate = nullptr;
  int failures = 0;  // the next writes that fail with a full disk

 private:
  std::string name_;
  std::vector<std::string>& journal_;
  std::mutex& mutex_;
};

class WriteBehindTest : public ::testing::Test {
 protected:
  // The tests hold the writer's thread, which one processor goes without.
  void SetUp() override {
    if (!WriteBehind::SecondProcessor()) GTEST_SKIP() << "one processor: no thread to hold";
  }

  // Hands text on for target and returns the error Hand reported.
  int HandText(FakeTarget& target, const std::string& text) {
    std::unique_ptr<char[]> buffer(new char[kSize]);
    std::memcpy(buffer.get(), text.data(), text.size());
    const char* handed = buffer.get();
    const int error = writer_.Hand(target, buffer, text.size());
    EXPECT_NE(buffer, nullptr);
    if (error == 0) {
      EXPECT_NE(buffer.get(), handed);
    }
    return error;
  }
  std::vector<std::string> Journal() {
    std::lock_guard<std::mutex> lock(mutex_);
    return journal_;
  }

  std::vector<std::string> journal_;
  std::mutex mutex_;
  WriteBehind writer_{kSize};
};

TEST_F(WriteBehindTest, BuffersOfEveryFileAreWrittenInTheOrderHandedOn) {
  FakeTarget a("a", journal_, mutex_);
  FakeTarget b("b", journal_, mutex_);
  ASSERT_EQ(HandText(a, "one"), 0);
  ASSERT_EQ(HandText(b, "two"), 0);
  ASSERT_EQ(HandText(a, "three"), 0);
  ASSERT_EQ(HandText(b, "four"), 0);
  EXPECT_EQ(writer_.Wait(a), 0);
  EXPECT_EQ(writer_.Wait(b), 0);
  EXPECT_FALSE(writer_.busy());
  EXPECT_EQ(Journal(), (std::vector<std::string>{"a:one", "b:two", "a:three", "b:four"}));
}

TEST_F(WriteBehindTest, AFailureIsReportedOnceAndNothingOfItsFileFollowsIt) {
  // Reported by the file's next hand-off or by its wait, whichever comes.
  for (const bool by_hand : {true, false}) {
    SCOPED_TRACE(by_hand ? "hand" : "wait");
    journal_.clear();
    FakeTarget failing("f", journal_, mutex_);
    FakeTarget other("o", journal_, mutex_);
    Gate gate;
    failing.gate = &gate;
    failing.failures = 1;
    ASSERT_EQ(HandText(failing, "lost"), 0);
    ASSERT_EQ(HandText(failing, "after the gap"), 0);
    std::thread opener([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      gate.Open();
    });
    ASSERT_EQ(HandText(other, "kept"), 0);
    EXPECT_EQ(writer_.Wait(other), 0);
    opener.join();
    if (by_hand) {
      EXPECT_EQ(HandText(failing, "dropped"), ENOSPC);
    } else {
      EXPECT_EQ(writer_.Wait(failing), ENOSPC);
    }
    // Once reported, the file is written again.
    EXPECT_EQ(HandText(failing, "again"), 0);
    EXPECT_EQ(writer_.Wait(failing), 0);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"o:kept", "f:again"}));
  }
}

TEST_F(WriteBehindTest, AHandOffWaitsWhenEveryBufferIsInFlight) {
  FakeTarget slow("s", journal_, mutex_);
  Gate gate;
  slow.gate = &gate;
  for (size_t i = 0; i < WriteBehind::kInFlight; ++i) {
    ASSERT_EQ(HandText(slow, std::to_string(i)), 0);
  }
  std::atomic<bool> handed{false};
  std::thread more([&] {
    EXPECT_EQ(HandText(slow, "more"), 0);
    handed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(handed);
  gate.Open();
  more.join();
  EXPECT_EQ(writer_.Wait(slow), 0);
  EXPECT_EQ(Journal().size(), WriteBehind::kInFlight + 1);
  EXPECT_EQ(Journal().back(), "s:more");
}

TEST_F(WriteBehindTest, WaitingForAFileWaitsForItsIdentityOnly) {
  FakeTarget held("h", journal_, mutex_);
  held.device = 7;
  held.inode = 11;
  Gate gate;
  held.gate = &gate;
  ASSERT_EQ(HandText(held, "bytes"), 0);
  EXPECT_TRUE(writer_.busy());
  EXPECT_FALSE(writer_.WaitFor(7, 12));
  EXPECT_FALSE(writer_.WaitFor(8, 11));
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.Open();
  });
  EXPECT_TRUE(writer_.WaitFor(7, 11));
  EXPECT_EQ(Journal(), std::vector<std::string>{"h:bytes"});
  opener.join();
}

TEST(WriteBehindAloneTest, OnOneProcessorBuffersAreWrittenInPlace) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof(before), &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof(one), &one), 0);
  std::vector<std::string> journal;
  std::mutex mutex;
  FakeTarget target("t", journal, mutex);
  target.failures = 1;
  {
    WriteBehind writer(kSize);
    std::unique_ptr<char[]> buffer(new char[kSize]);
    buffer[0] = 'x';
    // Written, or failed, before the hand-off returns.
    EXPECT_EQ(writer.Hand(target, buffer, 1), ENOSPC);
    EXPECT_EQ(writer.Hand(target, buffer, 1), 0);
    EXPECT_EQ(journal, std::vector<std::string>{"t:x"});
    EXPECT_FALSE(writer.busy());
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof(before), &before), 0);
}

TEST_F(WriteBehindTest, TheEndOfTheWriterWritesEverythingHandedOn) {
  std::vector<std::string> journal;
  std::mutex mutex;
  FakeTarget target("t", journal, mutex);
  {
    WriteBehind writer(kSize);
    for (const char* text : {"x", "y", "z"}) {
      std::unique_ptr<char[]> buffer(new char[kSize]);
      buffer[0] = text[0];
      ASSERT_EQ(writer.Hand(target, buffer, 1), 0);
    }
  }
  EXPECT_EQ(journal, (std::vector<std::string>{"t:x", "t:y", "t:z"}));
}

// ------------------------------------------------- through the file system

// The real file system, whose writer can be held busy by a gated file.
class HeldFileSystem : public RealFileSystem {
 public:
  using RealFileSystem::RealFileSystem;
  // Without a second processor there is no thread to hold.
  static bool Possible() { return WriteBehind::SecondProcessor(); }
  ~HeldFileSystem() override {
    gate_.Open();
    (void)write_behind().Wait(blocker_);
  }
  // Holds the writer's thread until Release: what is handed on after this
  // is not written before.
  void Hold() {
    std::unique_ptr<char[]> buffer(new char[OutputFile::kWriteBufferSize]);
    ASSERT_EQ(write_behind().Hand(blocker_, buffer, 1), 0);
  }
  // Lets the thread go on after a while, from another thread: the program
  // must by then be waiting for it.
  std::thread ReleaseSoon() {
    return std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      gate_.Open();
    });
  }

 private:
  struct Blocker : WriteBehind::Target {
    explicit Blocker(Gate& g) : gate(g) {}
    int WriteOut(const char*, size_t) override {
      gate.Pass();
      return 0;
    }
    Gate& gate;
  };
  Gate gate_;
  Blocker blocker_{gate_};
};

// Distinct bytes for each position, so that a lost or doubled piece shows.
std::string Piece(char first, size_t size) {
  std::string piece(size, ' ');
  for (size_t i = 0; i < size; ++i) piece[i] = static_cast<char>(first + i / 4096 % 26);
  return piece;
}

// One full buffer handed on, and a little more kept in the next.
const std::string kHanded = Piece('a', OutputFile::kWriteBufferSize - 10);
const std::string kKept = Piece('A', 100);

// Equal bytes; a difference is shown by the sizes and the first byte that
// differs, not by a quarter of a megabyte of text.
::testing::AssertionResult SameBytes(const std::string& seen, const std::string& expected) {
  if (seen == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < seen.size() && at < expected.size() && seen[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << seen.size() << " bytes where " << expected.size()
                                       << " were expected, differing from byte " << at;
}

std::string ReadAll(InputFile& in) {
  std::string all;
  std::string chunk;
  while (in.ReadBytes(1 << 20, chunk) > 0) all += chunk;
  return all;
}

struct ReadBackCase {
  const char* name;
  // Does something with "out.imp" (kHanded handed on, kKept buffered)
  // while the writer is held, and returns what it saw.
  std::function<std::string(HeldFileSystem&, OutputFile&, PostOffice&)> act;
  std::string seen;     // what act must see
  std::string on_disk;  // "out.imp" at the end, after the file's Close
};

TEST(WriteBehindFileTest, EverythingTheProgramDoesWithAFileSeesTheBytesHandedOn) {
  if (!HeldFileSystem::Possible()) GTEST_SKIP() << "one processor: no thread to hold";
  const ReadBackCase cases[] = {
      {"status",
       [](HeldFileSystem& fs, OutputFile&, PostOffice&) {
         return std::to_string(fs.Status("OUT.IMP").size);
       },
       std::to_string(kHanded.size()), kHanded + kKept},
      {"open and read",
       [](HeldFileSystem& fs, OutputFile&, PostOffice&) {
         return ReadAll(*fs.OpenRead("out.imp", Share::kAll));
       },
       kHanded, kHanded + kKept},
      {"flush",
       [](HeldFileSystem&, OutputFile& out, PostOffice& po) {
         out.Flush();
         return po.Read("out.imp");
       },
       kHanded + kKept, kHanded + kKept},
      {"before an outside program",
       [](HeldFileSystem& fs, OutputFile&, PostOffice& po) {
         fs.WaitForWrites();
         return po.Read("out.imp");
       },
       kHanded, kHanded + kKept},
      {"flush to the disk",
       [](HeldFileSystem& fs, OutputFile&, PostOffice& po) {
         fs.SyncPending();
         return po.Read("out.imp");
       },
       kHanded, kHanded + kKept},
      {"a second writer of the same file",
       [](HeldFileSystem& fs, OutputFile&, PostOffice& po) {
         auto second = fs.OpenAppend("out.imp", Share::kAll);
         second->Write("second");
         second->Close();
         return po.Read("out.imp");
       },
       kHanded + "second", kHanded + "second" + kKept},
      {"emptied anew",
       [](HeldFileSystem& fs, OutputFile&, PostOffice& po) {
         fs.Create("out.imp")->Close();
         return po.Read("out.imp");
       },
       "", kKept},
      {"cut",
       [](HeldFileSystem& fs, OutputFile&, PostOffice& po) {
         fs.Truncate("out.imp", 5);
         return po.Read("out.imp");
       },
       kHanded.substr(0, 5), kHanded.substr(0, 5) + kKept},
  };
  for (const ReadBackCase& c : cases) {
    SCOPED_TRACE(c.name);
    PostOffice po;
    HeldFileSystem fs(po.dir());
    auto out = fs.OpenAppend("out.imp", Share::kAll);
    fs.Hold();
    out->Write(kHanded);
    out->Write(kKept);  // hands kHanded on
    std::thread release = fs.ReleaseSoon();
    EXPECT_TRUE(SameBytes(c.act(fs, *out, po), c.seen));
    release.join();
    out->Close();
    EXPECT_TRUE(SameBytes(po.Read("out.imp"), c.on_disk));
  }
}

TEST(WriteBehindFileTest, AFileReadBeforeTheBytesWereHandedOnReadsThemToo) {
  if (!HeldFileSystem::Possible()) GTEST_SKIP() << "one processor: no thread to hold";
  PostOffice po;
  po.Write("out.imp", "start\r\n");
  HeldFileSystem fs(po.dir());
  auto in = fs.OpenRead("out.imp", Share::kAll);
  auto out = fs.OpenAppend("out.imp", Share::kAll);
  fs.Hold();
  out->Write(kHanded);
  out->Write(kKept);
  std::thread release = fs.ReleaseSoon();
  EXPECT_EQ(in->Length(), 7 + kHanded.size());
  EXPECT_TRUE(SameBytes(ReadAll(*in), "start\r\n" + kHanded));
  release.join();
}

TEST(WriteBehindFileTest, AFileDestroyedWithoutClosingKeepsItsBytes) {
  if (!HeldFileSystem::Possible()) GTEST_SKIP() << "one processor: no thread to hold";
  PostOffice po;
  HeldFileSystem fs(po.dir());
  auto out = fs.Create("out.imp");
  fs.Hold();
  out->Write(kHanded);
  out->Write(kKept);
  std::thread release = fs.ReleaseSoon();
  out.reset();
  release.join();
  EXPECT_TRUE(SameBytes(po.Read("out.imp"), kHanded + kKept));
}

// The failure a write of the program's own thread throws on a full disk.
FileError DirectFailure(RealFileSystem& fs) {
  auto out = fs.OpenAppend("/dev/full", Share::kAll);
  out->Write("small");
  try {
    out->Close();
  } catch (const FileError& error) {
    return error;
  }
  ADD_FAILURE() << "a small write to a full disk did not fail";
  return FileError(0, 0, "");
}

TEST(WriteBehindFileTest, AFailureOfTheWriterIsReportedAsTheProgramWouldMeetIt) {
  PostOffice po;
  RealFileSystem fs(po.dir());
  const FileError direct = DirectFailure(fs);
  EXPECT_EQ(direct.os_error(), ENOSPC);
  // Reported by a later write or at the latest by Close, never lost.
  auto out = fs.OpenAppend("/dev/full", Share::kAll);
  bool reported = false;
  try {
    for (int i = 0; i < 4; ++i) {
      out->Write(kHanded);
      out->Write(kKept);
    }
    out->Close();
  } catch (const FileError& error) {
    reported = true;
    EXPECT_EQ(error.code(), direct.code());
    EXPECT_EQ(error.os_error(), direct.os_error());
    EXPECT_STREQ(error.what(), direct.what());
  }
  EXPECT_TRUE(reported);
  // The file's failure was its own: another file goes on.
  auto other = fs.Create("other.imp");
  other->Write(kHanded);
  other->Write(kKept);
  other->Close();
  EXPECT_TRUE(SameBytes(po.Read("other.imp"), kHanded + kKept));
}

// The descriptor the process has open on path.
int DescriptorOf(const std::string& path) {
  for (int fd = 0; fd < 1024; ++fd) {
    char link[4096];
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(name.c_str(), link, sizeof(link));
    if (n > 0 && std::string(link, static_cast<size_t>(n)) == path) return fd;
  }
  return -1;
}

TEST(WriteBehindFileTest, AFailureMetEarlierStopsTheNextWriteBeforeItsBytes) {
  PostOffice po;
  RealFileSystem fs(po.dir());
  auto out = fs.OpenAppend("out.imp", Share::kAll);
  char real[PATH_MAX];
  ASSERT_NE(::realpath(po.PathOf("out.imp").c_str(), real), nullptr);
  const int fd = DescriptorOf(real);
  ASSERT_GE(fd, 0);
  // The writer's write goes to a full disk, the file's later writes to
  // the file again.
  const int saved = ::dup(fd);
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  ASSERT_EQ(::dup2(full, fd), fd);
  out->Write(kHanded);
  out->Write(kKept);
  fs.WaitForWrites();  // the writer is done: nothing more in flight
  ASSERT_EQ(::dup2(saved, fd), fd);
  ::close(saved);
  ::close(full);
  // Reported before the kept bytes are written: none land after the gap.
  EXPECT_THROW(out->Flush(), FileError);
  EXPECT_TRUE(SameBytes(po.Read("out.imp"), ""));
  // Once reported, the file takes writes again.
  out->Write("after");
  out->Close();
  EXPECT_TRUE(SameBytes(po.Read("out.imp"), "after"));
}

TEST(WriteBehindFileTest, SmallFilesNeverUseTheWriter) {
  if (!HeldFileSystem::Possible()) GTEST_SKIP() << "one processor: no thread to hold";
  PostOffice po;
  HeldFileSystem fs(po.dir());
  fs.Hold();
  // With the writer held, a file that never fills its buffer is written
  // and read back all the same.
  auto out = fs.Create("small.imp");
  out->Write(kKept);
  out->Close();
  EXPECT_TRUE(SameBytes(po.Read("small.imp"), kKept));
  EXPECT_TRUE(SameBytes(ReadAll(*fs.OpenRead("small.imp", Share::kAll)), kKept));
}

}  // namespace
}  // namespace mailvane
