// A short copy writes exactly the bytes of its range, for every size
// around the limits where it changes how it moves them.
#include "support/short_copy.h"

#include <gtest/gtest.h>

#include <string>

namespace mailvane {
namespace {

TEST(CopyShortTest, CopiesExactlyItsRangeAtEverySize) {
  std::string source(100, '\0');
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('A' + i % 53);
  for (size_t size = 0; size <= 70; ++size) {
    for (size_t offset : {0, 1, 7}) {
      std::string target(size + 20, '.');
      CopyShort(target.data() + 10, source.data() + offset, size);
      const std::string expected =
          std::string(10, '.') + source.substr(offset, size) + std::string(10, '.');
      ASSERT_EQ(target, expected) << "size " << size << " from " << offset;
    }
  }
}

}  // namespace
}  // namespace mailvane
