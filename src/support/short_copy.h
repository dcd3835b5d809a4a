// Copies of a few bytes without a call into the C library: the recipient
// lines of a posting are short, and for them a call costs more than the
// copy itself.
#ifndef MAILVANE_SUPPORT_SHORT_COPY_H_
#define MAILVANE_SUPPORT_SHORT_COPY_H_

#include <cstddef>
#include <cstring>

namespace mailvane {

// Copies the first and the last kWidth bytes of from[0, size) to the
// same places of to, for kWidth <= size <= 2 * kWidth: both are read
// before either is written, so the two may overlap in the middle.
template <size_t kWidth>
inline void CopyHeadAndTail(char* to, const char* from, size_t size) {
  char head[kWidth];
  char tail[kWidth];
  std::memcpy(head, from, kWidth);
  std::memcpy(tail, from + size - kWidth, kWidth);
  std::memcpy(to, head, kWidth);
  std::memcpy(to + size - kWidth, tail, kWidth);
}

// Copies size bytes from `from` to `to`, which do not overlap: two moves
// of a fixed size, overlapping in the middle, up to 32 bytes; memcpy
// beyond. Touches no byte outside either range.
inline void CopyShort(char* to, const char* from, size_t size) {
  if (size > 32) {
    std::memcpy(to, from, size);
  } else if (size >= 16) {
    CopyHeadAndTail<16>(to, from, size);
  } else if (size >= 8) {
    CopyHeadAndTail<8>(to, from, size);
  } else if (size >= 4) {
    CopyHeadAndTail<4>(to, from, size);
  } else if (size > 0) {
    to[0] = from[0];
    to[size / 2] = from[size / 2];
    to[size - 1] = from[size - 1];
  }
}

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_SHORT_COPY_H_
