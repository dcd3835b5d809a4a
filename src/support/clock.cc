/*
 * Supplies the run's date and time, from the system or fixed by a setting. ClockFromEnvironment
 * chooses between the two: a given text goes through ParseDateTime, which has IsDateText check the
 * date half and checks the time half itself. The accepted text is kept as written.
 */
#include "support/clock.h"

#include <cstdio>
#include <ctime>

namespace mailvane {
namespace {

// Does no bounds check: the caller makes sure that from + count lies within text. A sign or blank
// fails like any other non-digit.
bool Digits(std::string_view text, size_t from, size_t count, int& value) {
  value = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 is a leap year, 1900 is not.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

DateTime SystemClock::Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[64];
  char time[64];
  std::snprintf(date, sizeof date, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return DateTime{date, time};
}

bool IsDateText(std::string_view text) {
  int month, day, year;
  // The order of the tests matters: the length guards the indexing, and month is known to be 1 to
  // 12 before DaysInMonth uses it as a table index.
  return text.size() == 10 && text[2] == '-' && text[5] == '-' && Digits(text, 0, 2, month) &&
         Digits(text, 3, 2, day) && Digits(text, 6, 4, year) && year >= 1 && month >= 1 &&
         month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

std::optional<DateTime> ParseDateTime(std::string_view text) {
  if (text.size() != 19 || text[10] != ' ') return std::nullopt;
  std::string_view date = text.substr(0, 10);
  std::string_view time = text.substr(11);
  int hour, minute, second;
  // 19 characters less the date and the blank leave 8 for the time, so the positions read here
  // exist.
  if (!IsDateText(date) || time[2] != ':' || time[5] != ':' || !Digits(time, 0, 2, hour) ||
      !Digits(time, 3, 2, minute) || !Digits(time, 6, 2, second) || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }
  return DateTime{std::string(date), std::string(time)};
}

std::unique_ptr<Clock> ClockFromEnvironment(const char* now, std::string_view program,
                                            std::ostream& err) {
  // Only an unset variable selects the system clock; one set to an empty text fails the parse and
  // gives null.
  if (now == nullptr) return std::make_unique<SystemClock>();
  std::optional<DateTime> fixed = ParseDateTime(now);
  if (!fixed) {
    err << program << ": " << kClockVariable
        << " must be a date and time in the form mm-dd-yyyy hh:mm:ss, not \"" << now << "\"\n";
    return nullptr;
  }
  return std::make_unique<FixedClock>(*fixed);
}

}  // namespace mailvane
