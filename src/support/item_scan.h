// Where an unquoted item of an item file stops: the first comma, line feed
// or carriage return in a run of bytes, found sixteen bytes at a time
// where the processor allows it. The item reader scans every member entry
// of a posting's lists with it, once per entry.
#ifndef MAILVANE_SUPPORT_ITEM_SCAN_H_
#define MAILVANE_SUPPORT_ITEM_SCAN_H_

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mailvane {

// The first ',', '\n' or '\r' in [begin, end), one byte at a time; end
// when there is none.
inline const char* FindItemStopBytewise(const char* begin, const char* end) {
  for (const char* p = begin; p != end; ++p) {
    if (*p == ',' || *p == '\n' || *p == '\r') return p;
  }
  return end;
}

// The first ',', '\n' or '\r' in [begin, end); end when there is none.
// Reads no byte outside the range.
inline const char* FindItemStop(const char* begin, const char* end) {
  const char* p = begin;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, line_feed)),
                     _mm_cmpeq_epi8(bytes, carriage_return));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  return FindItemStopBytewise(p, end);
}

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_ITEM_SCAN_H_
