// Conversions between the three date forms: the date text mm-dd-yyyy, the
// file-name form yymmdd, and day numbers for date arithmetic (day 1 is
// 01-01-1980; every year divisible by 4 is a leap year).
#ifndef MAILVANE_SUPPORT_DATES_H_
#define MAILVANE_SUPPORT_DATES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "support/trace.h"

namespace mailvane {

// mm-dd-yyyy -> yymmdd.
std::string ConvDateFile(Trace& trace, std::string_view date);
// The date text ConvDateNum reads for date: date itself, or "01-01-1980"
// (day 1) for a text that is not 10 characters long.
std::string_view ReadableDate(std::string_view date);
// mm-dd-yyyy -> day number, of ReadableDate(date). Month and day are taken
// as numbers without checking their range.
int32_t ConvDateNum(Trace& trace, std::string_view date);
// Day number -> mm-dd-yyyy; 0 gives 12-31-1979.
std::string ConvNumDate(Trace& trace, int32_t day_number);
// yymmdd -> dd-Mon-yy, the month abbreviations taken from month_slots:
// twelve 4-character slots, the first 3 characters of each used.
std::string ConvFileDateText(Trace& trace, std::string_view yymmdd, std::string_view month_slots);

// Calendar order of two date texts; an unreadable text sorts first.
// Negative, 0 or positive like strcmp.
int CompareDates(std::string_view a, std::string_view b);

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_DATES_H_
