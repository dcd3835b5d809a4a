// Items handed out in place (InputFile::ReadItem into an ItemView) read as
// the items of the same bytes in memory do, wherever the read buffer ends,
// with their line breaks told; and the scan that finds where an unquoted
// item stops finds the first stop byte at every place in its run.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_system.h"
#include "support/item_file.h"
#include "support/item_scan.h"
#include "support/text.h"

namespace mailvane {
namespace {

// A file's bytes from a string.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
  size_t ReadAt(uint64_t offset, char* buffer, size_t size) override {
    if (offset >= bytes_.size()) return 0;
    const size_t n = std::min<size_t>(size, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, n);
    return n;
  }
  uint64_t Size() override { return bytes_.size(); }

 private:
  std::string bytes_;
};

struct ItemSeen {
  ItemRead result;
  std::string item;
  uint64_t position;
  bool line_break;
  bool operator==(const ItemSeen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ItemSeen& seen) {
  return os << static_cast<int>(seen.result) << " [" << seen.item << "] at " << seen.position
            << (seen.line_break ? " with a line break" : "");
}

// The items of bytes as the in-memory reader finds them, each with the
// line-break test of its text.
std::vector<ItemSeen> Expected(const std::string& bytes) {
  std::vector<ItemSeen> seen;
  size_t position = 0;
  std::string_view item;
  while (true) {
    const ItemRead result = ReadItemAt(bytes, position, item);
    const std::string text = result == ItemRead::kEnd ? "" : std::string(item);
    seen.push_back({result, text, position, HasLineBreak(text)});
    if (result != ItemRead::kItem) return seen;
  }
}

// The items of bytes read from a file in place, the buffer filled
// buffer_size bytes at a time (0: the reader's own size).
std::vector<ItemSeen> InPlace(const std::string& bytes, size_t buffer_size) {
  InputFile in(std::make_unique<StringSource>(bytes), "test");
  if (buffer_size != 0) in.LimitReadAhead(buffer_size);
  std::vector<ItemSeen> seen;
  std::string scratch;
  ItemView item;
  while (true) {
    const ItemRead result = in.ReadItem(item, scratch);
    const std::string text = result == ItemRead::kEnd ? "" : std::string(item.text);
    seen.push_back({result, text, in.Tell(), result == ItemRead::kEnd ? false : item.line_break});
    if (result != ItemRead::kItem) return seen;
  }
}

// Every buffer size from one byte to past the whole file, so that each
// item, delimiter and CR LF falls on a buffer's end somewhere.
void ExpectInPlaceAtEveryBufferEnd(const std::string& bytes) {
  const std::vector<ItemSeen> expected = Expected(bytes);
  ASSERT_EQ(InPlace(bytes, 0), expected) << bytes;
  for (size_t size = 1; size <= bytes.size() + 1; ++size) {
    ASSERT_EQ(InPlace(bytes, size), expected) << "buffer of " << size << ": " << bytes;
  }
}

TEST(ItemInPlaceTest, ReadsAsInMemoryWhereverTheBufferEnds) {
  const std::string cases[] = {
      // Plain entries, LF and CR LF, the last one with and without an end.
      "Ann at HQ\nBob at HQ\r\nCy at HQ",
      "Ann at HQ\r\nBob at HQ\r\n",
      // Trailing blanks go (before a comma, a CR LF, the end), tabs stay;
      // leading blanks and tabs go.
      "Ann at HQ   ,  \tBob at HQ \t \r\n   Cy at HQ  ",
      "Ann at HQ \r\nBob\t\r\n",
      // A CR not ending a line is data: a line break in the entry.
      "Ann\rat HQ\r\nBob at HQ\r,Cy\r\r\nDan\r",
      "Ann \r \r\n",
      // Quoted entries keep their commas, line ends and blanks; the rest
      // of their field is skipped.
      "\"Smith, Jo\" at HQ,Ann at HQ\r\n\" Bob,\r\nat HQ \" junk\r\nCy\r\n",
      "\"open, to the end\r\nof the file",
      // Empty entries: empty lines, blank lines, commas in a row.
      "\r\n\n  \r\n,,a,\r\n , \r\n",
      // Long entries, over several 16-byte blocks of the scan.
      std::string(70, 'a') + "," + std::string(33, 'b') + "\r\n" + std::string(16, 'c'),
  };
  for (const std::string& bytes : cases) ExpectInPlaceAtEveryBufferEnd(bytes);
}

TEST(ItemInPlaceTest, ReadsRandomBytesAsInMemoryWhereverTheBufferEnds) {
  std::mt19937 random(2026);
  const char alphabet[] = {'"', ',', '\r', '\n', ' ', '\t', 'a', 'b', '\xe9'};
  for (int round = 0; round < 400; ++round) {
    std::string bytes(random() % 48, ' ');
    for (char& c : bytes) c = alphabet[random() % sizeof alphabet];
    ExpectInPlaceAtEveryBufferEnd(bytes);
  }
}

// A view is good until the next read: the text a later fill overwrites
// was handed out before it.
TEST(ItemInPlaceTest, ViewsOfSuccessiveItemsReadInTheirOrder) {
  std::string bytes;
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    lines.push_back("Member" + std::to_string(i) + " at PO" + std::to_string(i % 7));
    bytes += lines.back() + "\r\n";
  }
  InputFile in(std::make_unique<StringSource>(bytes), "test");
  std::string scratch;
  ItemView item;
  for (const std::string& line : lines) {
    ASSERT_EQ(in.ReadItem(item, scratch), ItemRead::kItem);
    ASSERT_EQ(item.text, line);
    ASSERT_FALSE(item.line_break);
  }
  EXPECT_EQ(in.ReadItem(item, scratch), ItemRead::kEnd);
}

TEST(FindItemStopTest, FindsTheFirstStopByteAtEveryPlace) {
  // The bytes that stop an item, and bytes that must not: their
  // neighbours and bytes with the high bit set.
  const char stops[] = {',', '\n', '\r'};
  const char others[] = {'+', '-', '\x0b', '\x0c', '\t', '"', '\xac', '\x8a', '\x8d', 'a'};
  std::string run(80, 'x');
  for (size_t other = 0; other < sizeof others; ++other) {
    for (size_t i = 0; i < run.size(); ++i) run[i] = others[(i + other) % sizeof others];
    EXPECT_EQ(FindItemStop(run.data(), run.data() + run.size()), run.data() + run.size());
  }
  for (char stop : stops) {
    for (size_t begin = 0; begin < 20; ++begin) {
      for (size_t at = begin; at < run.size(); ++at) {
        std::string bytes = run;
        bytes[at] = stop;
        if (at + 3 < bytes.size()) bytes[at + 3] = ',';  // a later stop is not the first
        const char* data = bytes.data();
        ASSERT_EQ(FindItemStop(data + begin, data + bytes.size()), data + at)
            << "stop " << static_cast<int>(stop) << " at " << at << " from " << begin;
        ASSERT_EQ(FindItemStopBytewise(data + begin, data + bytes.size()), data + at);
        // A run that ends before the stop does not find it.
        ASSERT_EQ(FindItemStop(data + begin, data + at), data + at);
      }
    }
  }
}

}  // namespace
}  // namespace mailvane
