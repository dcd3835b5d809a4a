/*
 * Keeps the running procedure, its caller and a stack of the callers further out, which Proc moves
 * through on entry and return; TraceScope pairs the two calls.
 */
#include "support/trace.h"

#include <exception>

#include "support/log.h"

namespace mailvane {

void Trace::Proc(std::string_view name, std::string_view label) {
  if (name.empty()) {
    current_ = caller_;
    if (stack_.empty()) {
      caller_ = {};
    } else {
      caller_ = stack_.back();
      stack_.pop_back();
    }
  } else if (name != current_) {
    // When main calls A and A calls B, current_ is B, caller_ is A and the stack holds main.
    if (!caller_.empty()) stack_.push_back(caller_);
    caller_ = current_;
    current_ = name;
  }
  breakpoint_ = label;
  if (log_ == nullptr || !log_->TraceWanted()) return;
  std::string line = caller_.empty() ? "main" : std::string(caller_);
  line += "()";
  if (!current_.empty() && current_ != caller_) {
    line.append("--> ").append(current_).append("()");
  }
  if (!label.empty()) {
    line += " *** BP: ";
    line += label;
  }
  log_->WriteDebug(line);
}

TraceScope::TraceScope(Trace& trace, std::string_view procedure, std::string_view exit_label)
    : trace_(trace), exit_label_(exit_label), uncaught_at_entry_(std::uncaught_exceptions()) {
  trace_.Proc(procedure, "init");
}

TraceScope::~TraceScope() noexcept(false) {
  // Counts are compared so that a scope opened during unwinding still records its own normal exit.
  if (std::uncaught_exceptions() > uncaught_at_entry_) return;
  trace_.Proc("", exit_label_);
}

}  // namespace mailvane
