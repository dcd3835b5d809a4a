// The procedure trace: which procedure is running, who called it and which
// step (BreakPoint) it is in, so that the fatal error report can say where
// a run failed; with LogLevel or LogScreen 9 it also writes a call trace.
#ifndef MAILVANE_SUPPORT_TRACE_H_
#define MAILVANE_SUPPORT_TRACE_H_

#include <string>
#include <string_view>
#include <vector>

namespace mailvane {

class Log;

// Procedure names and labels are the program's own literal texts: the
// trace keeps views of them, so that recording a step costs no copy.
class Trace {
 public:
  // log may be null: no trace lines are written then.
  explicit Trace(Log* log = nullptr) : log_(log) {}

  // TraceProc: a non-empty name that differs from the current procedure
  // enters it, the empty name returns from the current one, the same name
  // only changes the label; the label becomes the BreakPoint.
  void Proc(std::string_view name, std::string_view label);
  // Sets the BreakPoint without writing a trace line.
  void SetBreakPoint(std::string_view label) { breakpoint_ = label; }

  std::string_view current() const { return current_; }
  std::string_view caller() const { return caller_; }
  std::string_view breakpoint() const { return breakpoint_; }

 private:
  Log* log_;
  std::string_view current_ = "main";
  std::string_view caller_;
  std::vector<std::string_view> stack_;
  std::string_view breakpoint_;
};

// A procedure's trace entry and exit: records the entry with "init" and,
// on a normal return, the exit with its exit label. When the procedure is
// left by a failure, the trace is left as it stood, so the fatal report
// names the failing procedure, its caller and its step.
class TraceScope {
 public:
  TraceScope(Trace& trace, std::string_view procedure, std::string_view exit_label);
  // May throw when the trace line cannot be written to the log.
  ~TraceScope() noexcept(false);
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

  // Records progress: sets the BreakPoint.
  void Label(std::string_view label) { trace_.SetBreakPoint(label); }

 private:
  Trace& trace_;
  std::string_view exit_label_;
  int uncaught_at_entry_;
};

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_TRACE_H_
