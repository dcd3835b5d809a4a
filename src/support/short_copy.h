// Copies of a few bytes without a call into the C library: the recipient
// lines of a posting are short, and for them a call costs more than the
// copy itself.
#ifndef MAILVANE_SUPPORT_SHORT_COPY_H_
#define MAILVANE_SUPPORT_SHORT_COPY_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mailvane {

// Copies size bytes from `from` to `to`, which do not overlap: two moves
// of a fixed size, overlapping in the middle, up to 32 bytes; memcpy
// beyond. Touches no byte outside either range.
inline void CopyShort(char* to, const char* from, size_t size) {
  if (size > 32) {
    std::memcpy(to, from, size);
  } else if (size >= 16) {
    char head[16];
    char tail[16];
    std::memcpy(head, from, 16);
    std::memcpy(tail, from + size - 16, 16);
    std::memcpy(to, head, 16);
    std::memcpy(to + size - 16, tail, 16);
  } else if (size >= 8) {
    uint64_t head;
    uint64_t tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + size - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + size - 8, &tail, 8);
  } else if (size >= 4) {
    uint32_t head;
    uint32_t tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + size - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + size - 4, &tail, 4);
  } else if (size > 0) {
    to[0] = from[0];
    to[size / 2] = from[size / 2];
    to[size - 1] = from[size - 1];
  }
}

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_SHORT_COPY_H_
