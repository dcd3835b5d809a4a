// The checkpoint file: records written in turn into two slots, in place,
// the newer whole one read back; a torn slot, a file of the earlier form
// and a record outgrowing its slot; and, under the power-failure model,
// never a record older than the last one written in full.
#include "app/checkpoint_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/mail_builder.h"
#include "testing/post_office.h"
#include "testing/power_failure.h"
#include "testing/recording_file_system.h"

namespace mailvane {
namespace {

using testing::Lines;
using testing::Op;
using testing::PostOffice;

// A record told apart by its position.
CheckpointRecord RecordAt(uint64_t position) {
  CheckpointRecord record;
  record.export_file = {true, 1000, 20, 30};
  record.phase = CheckpointPhase::kMessages;
  record.position = position;
  record.counters = {1, 2, 3};
  record.files = {{"Mailvane.imp", static_cast<int64_t>(position) * 10}, {"Mailvane.adm", -1}};
  return record;
}

std::optional<uint64_t> PositionRead(FileSystem& fs) {
  std::optional<CheckpointRecord> record = ReadCheckpoint(fs);
  if (!record) return std::nullopt;
  return record->position;
}

// Where each slot of the file starts, from its header line.
std::pair<size_t, size_t> Slots(const std::string& bytes) {
  const size_t first = bytes.find("\r\n") + 2;
  const size_t size = std::stoul(bytes.substr(22, first - 24));
  return {first, first + size};
}

TEST(CheckpointFileTest, RecordsAlternateInPlaceAndTheNewestIsRead) {
  PostOffice po;
  testing::Recording rec;
  testing::RecordingFileSystem fs(po.dir(), rec);
  CheckpointFile file(fs);
  EXPECT_FALSE(file.Read().has_value());
  for (uint64_t position = 1; position <= 5; ++position) {
    file.Write(RecordAt(position));
    EXPECT_TRUE(file.InPlace());
    EXPECT_EQ(PositionRead(fs), position);
  }
  const std::optional<CheckpointRecord> read = ReadCheckpoint(fs);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->files.size(), 2u);
  EXPECT_EQ(read->files[0].size, 50);
  EXPECT_EQ(read->counters, (std::vector<int64_t>{1, 2, 3}));
  // One new file, then each record over the older one, one flush each.
  SCOPED_TRACE(rec.Text());
  EXPECT_EQ(rec.Count(Op::kRename), 1);
  EXPECT_EQ(rec.Count(Op::kWriteAt), 4);
  EXPECT_EQ(rec.Count(Op::kSyncDirectory), 1);
  EXPECT_EQ(rec.Count(Op::kSync), 5);
  // A second run goes on in place from what it read.
  CheckpointFile again(fs);
  ASSERT_TRUE(again.Read().has_value());
  again.Write(RecordAt(6));
  EXPECT_EQ(rec.Count(Op::kRename), 1);
  EXPECT_EQ(PositionRead(fs), 6u);
}

// A slot torn at any point (cut, or its bytes changed) is not read; the
// other one is, whichever of the two is the newer.
TEST(CheckpointFileTest, ATornSlotLeavesTheOtherRecord) {
  struct Case {
    const char* name;
    bool newest_torn;
    bool older_torn;
    std::optional<uint64_t> expected;
  };
  const Case cases[] = {
      {"the newer record torn", true, false, 2},
      {"the older record torn", false, true, 3},
      {"both torn", true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    for (size_t at : {0, 1, 11, 40, 90}) {
      SCOPED_TRACE(std::string(c.name) + ", torn at " + std::to_string(at));
      PostOffice po;
      RealFileSystem fs(po.dir());
      CheckpointFile file(fs);
      for (uint64_t position = 1; position <= 3; ++position) file.Write(RecordAt(position));
      // Record 3 is in the first slot, record 2 in the second.
      std::string bytes = po.Read("Mailvane.chk");
      const auto [first, second] = Slots(bytes);
      ASSERT_NE(bytes.find("Position=3", first), std::string::npos);
      ASSERT_LT(bytes.find("Position=3", first), second);
      const auto tear = [&](size_t slot) { bytes[slot + at] ^= 0x21; };
      if (c.newest_torn) tear(first);
      if (c.older_torn) tear(second);
      po.Write("Mailvane.chk", bytes);
      EXPECT_EQ(PositionRead(fs), c.expected);
    }
  }
}

TEST(CheckpointFileTest, AFileOfTheEarlierFormIsReadAndThenWrittenAnew) {
  PostOffice po;
  po.Write("Mailvane.chk", Lines({"Mailvane checkpoint 1", "Export=1 1000 20 30", "Phase=digests",
                                  "Position=77", "Counters=4 5", "File=12 Mailvane.imp",
                                  "DigestDate=12-22-2026", "DigestsDone=1 40",
                                  "Digest=\"Chat\",\"Dee at HQ\",\"1F\",\"12-21-2026\"", "End"}));
  testing::Recording rec;
  testing::RecordingFileSystem fs(po.dir(), rec);
  CheckpointFile file(fs);
  const std::optional<CheckpointRecord> read = file.Read();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->phase, CheckpointPhase::kDigests);
  EXPECT_EQ(read->position, 77u);
  EXPECT_EQ(read->digest_date, "12-22-2026");
  EXPECT_EQ(read->digests_done_bytes, 40u);
  ASSERT_EQ(read->digests_listed.size(), 1u);
  EXPECT_EQ(read->digests_listed[0][1], "Dee at HQ");
  // Never written over in place: the earlier record stays whole until the
  // new file is renamed over it.
  EXPECT_FALSE(file.InPlace());
  file.Write(RecordAt(8));
  EXPECT_EQ(rec.Count(Op::kWriteAt), 0);
  EXPECT_EQ(rec.Count(Op::kRename), 1);
  EXPECT_EQ(PositionRead(fs), 8u);
  // A cut file of the earlier form reads as none, and so does a header
  // of either form that does not read.
  for (const std::string& bytes :
       {Lines({"Mailvane checkpoint 1", "Export=1 1000 20 30"}),
        Lines({"Mailvane checkpoint 2 18446744073709551615", "Sequence=1"}),
        Lines({"Mailvane checkpoint 2 100", "Sequence=1"}), std::string("Mailvane checkpoint 2")}) {
    po.Write("Mailvane.chk", bytes);
    EXPECT_FALSE(ReadCheckpoint(fs).has_value()) << bytes;
  }
}

TEST(CheckpointFileTest, ARecordLargerThanItsSlotIsWrittenAnewWithRoom) {
  PostOffice po;
  testing::Recording rec;
  testing::RecordingFileSystem fs(po.dir(), rec);
  CheckpointFile file(fs);
  file.Write(RecordAt(1));
  CheckpointRecord big = RecordAt(2);
  for (int i = 0; i < 400; ++i) {
    big.files.push_back({"00000001\\MV2612" + std::to_string(1000 + i) + ".DGT", i});
  }
  file.Write(big);
  EXPECT_EQ(rec.Count(Op::kRename), 2);
  std::optional<CheckpointRecord> read = ReadCheckpoint(fs);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->files.size(), 402u);
  big.position = 3;
  file.Write(big);
  EXPECT_EQ(rec.Count(Op::kRename), 2);
  EXPECT_EQ(PositionRead(fs), 3u);
}

// A power failure at any point of a series of checkpoints, with the
// unflushed bytes lost, kept or torn at random: what is read is a record
// written, never one older than the last whose Write had returned.
TEST(CheckpointFileTest, APowerFailureNeverGoesBackBehindTheLastRecordWritten) {
  PostOffice po;
  const testing::Tree start = testing::ReadTree(po.dir());
  testing::Recording rec;
  testing::RecordingFileSystem fs(po.dir(), rec);
  CheckpointFile file(fs);
  // The operations recorded once each record's Write had returned.
  std::vector<size_t> written;
  for (uint64_t position = 1; position <= 6; ++position) {
    CheckpointRecord record = RecordAt(position);
    // The fifth outgrows its slot and is written anew.
    if (position == 5) record.files.resize(300, {"Archive.DGT", 7});
    file.Write(record);
    written.push_back(rec.operations().size());
  }
  ASSERT_EQ(rec.Count(Op::kRename), 2) << rec.Text();
  const testing::PowerFailure failure(start, rec);
  for (size_t index = 0; index <= failure.size(); ++index) {
    uint64_t done = 0;
    while (done < written.size() && written[done] <= index) ++done;
    for (uint32_t seed = 0; seed < 24; ++seed) {
      SCOPED_TRACE("power failure before operation " + std::to_string(index) + ", seed " +
                   std::to_string(seed));
      PostOffice after;
      testing::WriteTree(failure.StateAt(index, seed), after.dir());
      RealFileSystem read(after.dir());
      const std::optional<uint64_t> position = PositionRead(read);
      if (done == 0) {
        EXPECT_TRUE(!position || *position == 1);
        continue;
      }
      ASSERT_TRUE(position.has_value());
      EXPECT_GE(*position, done);
      EXPECT_LE(*position, done + 1);
    }
  }
}

}  // namespace
}  // namespace mailvane
