/*
 * Converts dates between text, file-name form and day numbers, and orders date texts. The
 * day-number functions share DaysBeforeYear and DaysInMonth, so both directions count by the same
 * leap-year rule; a change to one direction alone would stop them from undoing each other. Fields
 * are cut out by 1-based position with Mid, which gives an empty or shorter piece where the text
 * ends early.
 */
#include "support/dates.h"

#include <cstdio>

#include "support/clock.h"
#include "support/text.h"

namespace mailvane {
namespace {

// Characters from (1-based) position start, as many as there are.
std::string_view Mid(std::string_view text, size_t start, size_t count) {
  if (start < 1 || start > text.size()) return {};
  return text.substr(start - 1, count);
}

bool IsLeap(int64_t year) { return year % 4 == 0; }

// Rounds down for a negative a too, where plain division rounds toward zero: -1 by 4 gives -1, not
// 0. Years before 1977 need this; b must be positive.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Days from 31-12-1979 to the last day of the year before year.
int64_t DaysBeforeYear(int64_t year) { return 365 * (year - 1980) + FloorDiv(year - 1977, 4); }

int DaysInMonth(int64_t year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::string ConvDateFile(Trace& trace, std::string_view date) {
  TraceScope scope(trace, "ConvDateFile", "cdf_ret");
  std::string out;
  // "03-09-2024" gives "240309".
  out.append(Mid(date, 9, 2)).append(Mid(date, 1, 2)).append(Mid(date, 4, 2));
  return out;
}

std::string_view ReadableDate(std::string_view date) {
  return date.size() == 10 ? date : "01-01-1980";
}

int32_t ConvDateNum(Trace& trace, std::string_view date) {
  TraceScope scope(trace, "ConvDateNum", "cdn_ret");
  date = ReadableDate(date);
  int64_t year = static_cast<int64_t>(LeadingNumber(Mid(date, 7, 4)));
  int64_t month = static_cast<int64_t>(LeadingNumber(Mid(date, 1, 2)));
  int64_t day = static_cast<int64_t>(LeadingNumber(Mid(date, 4, 2)));
  int64_t days = DaysBeforeYear(year);
  // The bound of 12 keeps a larger month inside the table. 03-01-1980 gives 0 + 31 + 29 + 1 = 61.
  for (int m = 1; m < month && m <= 12; ++m) days += DaysInMonth(year, m);
  days += day;
  return static_cast<int32_t>(days);
}

std::string ConvNumDate(Trace& trace, int32_t day_number) {
  TraceScope scope(trace, "ConvNumDate", "cnd_ret");
  int64_t n = day_number;
  // A first guess by 365-day years, which the loops correct until DaysBeforeYear(year) < n <=
  // DaysBeforeYear(year + 1). Day 366 guesses 1981, steps back to 1980 and ends as 12-31-1980.
  int64_t year = 1980 + FloorDiv(n - 1, 365);
  while (DaysBeforeYear(year) >= n) --year;
  while (DaysBeforeYear(year + 1) < n) ++year;
  int64_t rest = n - DaysBeforeYear(year);
  int month = 1;
  while (month < 12 && rest > DaysInMonth(year, month)) {
    rest -= DaysInMonth(year, month);
    ++month;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04lld", month, static_cast<int>(rest),
                static_cast<long long>(year));
  return text;
}

std::string ConvFileDateText(Trace& trace, std::string_view yymmdd, std::string_view month_slots) {
  TraceScope scope(trace, "ConvFileDateText", "cfdt_ret");
  int month = static_cast<int>(LeadingNumber(Mid(yymmdd, 3, 2)));
  std::string_view abbreviation;
  if (month >= 1 && month <= 12) {
    // Month 3 starts at position 9. A month outside 1 to 12 leaves the abbreviation empty, so the
    // two hyphens stand together.
    abbreviation = Mid(month_slots, 4 * (month - 1) + 1, 3);
  }
  std::string out;
  out.append(Mid(yymmdd, 5, 2)).append("-").append(abbreviation);
  out.append("-").append(Mid(yymmdd, 1, 2));
  return out;
}

int CompareDates(std::string_view a, std::string_view b) {
  // Puts the year first, then month and day, so that plain text order is calendar order. An
  // unreadable date has an empty key: it sorts before the readable ones and equals another
  // unreadable one.
  auto key = [](std::string_view d) -> std::string {
    if (!IsDateText(d)) return "";
    std::string k;
    k.append(d.substr(6, 4)).append(d.substr(0, 2)).append(d.substr(3, 2));
    return k;
  };
  return key(a).compare(key(b));
}

}  // namespace mailvane
