// One pass over a member file that tests an address's membership line by
// line and writes the file anew with a change, as a loop of ReadLine and
// WriteLine would, but looks only at the lines that can concern the
// address: the file is read in large blocks, and a block's lines that
// hold neither the address (in any case), nor a double quote, nor a byte
// the change asks to see are written as they were read, many at a time,
// when they end in CR LF (which is how WriteLine would write them again).
// A membership change on a long list then costs little more than a copy.
#ifndef MAILVANE_LISTS_MEMBER_LINE_PASS_H_
#define MAILVANE_LISTS_MEMBER_LINE_PASS_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "support/file_system.h"

namespace mailvane {

// What the pass found of the address.
struct LinePassResult {
  bool member = false;  // a line held it (LineHoldsAddress)
  // No line with a double quote came before it (or before the end): only
  // then does member answer the question.
  bool exact = true;
};

// Reads in from where it stands to its end, as ReadLine reads lines, and
// writes to out each line that change keeps (change may alter it in
// place and returns false to drop it), as WriteLine writes them. change
// is called only for lines that hold address (trimmed) in any case, a
// double quote or one of the bytes of also; it must keep every other line
// as it is. LineHoldsAddress is asked of the lines until one holds the
// address or holds a double quote. block is the size of the reads.
LinePassResult RewriteMemberLines(InputFile& in, OutputFile& out, std::string_view address,
                                  std::string_view also,
                                  const std::function<bool(std::string& line)>& change,
                                  size_t block = size_t{32} << 10);

}  // namespace mailvane

#endif  // MAILVANE_LISTS_MEMBER_LINE_PASS_H_
