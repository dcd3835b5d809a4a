// Reading items from bytes held in memory gives what reading the same
// bytes from a file gives: the same items, results and positions.
#include "support/item_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace mailvane {
namespace {

// A file's bytes from a string.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
  size_t ReadAt(uint64_t offset, char* buffer, size_t size) override {
    // Stopping at or past the end keeps the subtraction below from wrapping around. With ten
    // bytes, a read of 4 at offset 8 copies min(4, 2) = 2, and the next read, at 10, gives 0.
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
  bool operator==(const ItemSeen&) const = default;
};

std::vector<ItemSeen> FromFile(const std::string& bytes) {
  InputFile in(std::make_unique<StringSource>(bytes), "test");
  std::vector<ItemSeen> seen;
  std::string item;
  while (true) {
    const ItemRead result = in.ReadItem(item);
    // The closing result is recorded too, with its position, so both readers must also stop at the
    // same place. At the end the text counts as empty, whatever ReadItem left in item.
    seen.push_back({result, result == ItemRead::kEnd ? "" : item, in.Tell()});
    if (result != ItemRead::kItem) return seen;
  }
}

std::vector<ItemSeen> FromMemory(const std::string& bytes) {
  std::vector<ItemSeen> seen;
  size_t position = 0;
  std::string_view item;
  while (true) {
    const ItemRead result = ReadItemAt(bytes, position, item);
    // Unlike FromFile, this records the view as it stands even at kEnd, so the comparison also
    // requires ReadItemAt to leave it empty there.
    seen.push_back({result, std::string(item), position});
    if (result != ItemRead::kItem) return seen;
  }
}

TEST(ReadItemAtTest, ReadsAsTheFileReaderDoes) {
  const std::string cases[] = {
      "",
      "   \t ",
      "\"a\",\"b\",\"c\"\r\n",
      "\"a, b\" tail ,next\r\n",
      "\"line\r\nbreak\",x",
      "plain  ,  lead\t,trail \r\nnext\r",
      "bare\r,cr\r\r\n",
      "\"open to the end",
      "\"\"\"\",\"\"",
      "a\nb\n\nc",
      "last without end",
      "x ,\r\n",
  };
  for (const std::string& bytes : cases) {
    EXPECT_EQ(FromMemory(bytes), FromFile(bytes)) << bytes;
  }
}

TEST(ReadItemAtTest, ReadsRandomBytesAsTheFileReaderDoes) {
  // The fixed seed gives the same 2000 inputs on each run, so a failure can be repeated. Lengths
  // run from 0 to 23, and six of the eight letters are quotes, commas, line ends or blanks, which
  // makes their rarer combinations frequent.
  std::mt19937 random(1995);
  const char alphabet[] = {'"', ',', '\r', '\n', ' ', '\t', 'a', 'b'};
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(random() % 24, ' ');
    for (char& c : bytes) c = alphabet[random() % sizeof alphabet];
    ASSERT_EQ(FromMemory(bytes), FromFile(bytes)) << bytes;
  }
}

}  // namespace
}  // namespace mailvane
