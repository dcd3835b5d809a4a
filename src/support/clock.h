// The run's clock: the system's local date and time, or a fixed moment
// given as "mm-dd-yyyy hh:mm:ss" (the MAILVANE_NOW environment variable).
#ifndef MAILVANE_SUPPORT_CLOCK_H_
#define MAILVANE_SUPPORT_CLOCK_H_

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace mailvane {

struct DateTime {
  std::string date;  // mm-dd-yyyy
  std::string time;  // hh:mm:ss
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() = 0;
};

class SystemClock : public Clock {
 public:
  DateTime Now() override;
};

class FixedClock : public Clock {
 public:
  explicit FixedClock(DateTime now) : now_(std::move(now)) {}
  DateTime Now() override { return now_; }
  void Set(DateTime now) { now_ = std::move(now); }

 private:
  DateTime now_;
};

// Parses "mm-dd-yyyy hh:mm:ss" exactly (a real calendar date, a real time
// of day); nullopt for anything else.
std::optional<DateTime> ParseDateTime(std::string_view text);

// True when text is a real calendar date in the form mm-dd-yyyy.
bool IsDateText(std::string_view text);

// The environment variable that fixes the clock of the server and of the
// post office tools.
inline constexpr char kClockVariable[] = "MAILVANE_NOW";

// The clock a program runs by, given the value of kClockVariable (null
// when unset): fixed at that moment, or the system's. A malformed value
// gives null after "<program>: MAILVANE_NOW must be ..." is written to
// err.
std::unique_ptr<Clock> ClockFromEnvironment(const char* now, std::string_view program,
                                            std::ostream& err);

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_CLOCK_H_
