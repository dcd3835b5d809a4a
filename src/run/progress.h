// What the message flow and the archive writer report of a run's progress,
// so that the run's checkpoint knows how far the run has come and which
// files it appends to.
#ifndef MAILVANE_RUN_PROGRESS_H_
#define MAILVANE_RUN_PROGRESS_H_

#include <cstdint>
#include <string_view>

namespace mailvane {

class RunProgress {
 public:
  virtual ~RunProgress() = default;
  // A new message starts at position: every message before it is handled
  // completely. changed_state tells that the message before it may have
  // changed state files (it was command mail).
  virtual void MessageBoundary(uint64_t position, bool changed_state) = 0;
  // The message that started at message_start, none of whose output is
  // written yet, goes to command processing, which may change state files.
  virtual void StateChangeAhead(uint64_t message_start) = 0;
  // The message that started at message_start, none of whose output is
  // written yet, is no command mail: what it writes depends on the state
  // files as they are (a posting, a rejection).
  virtual void StateReadAhead(uint64_t message_start) = 0;
  // The message in flight (after StateChangeAhead) is not grouped with the
  // messages around it: the checkpoint stands at its start and follows its
  // end. For a change that must not be done again over the changes of
  // later messages (an access right, a list, a proxy, a bounce count), and
  // for a setting refused because its address is no member, which a later
  // subscription would let through if it were done again.
  virtual void KeepApart() = 0;
  // Called before the run first appends to path (an archive file), so
  // that its length before the run's output is known.
  virtual void WillAppend(std::string_view path) = 0;
};

}  // namespace mailvane

#endif  // MAILVANE_RUN_PROGRESS_H_
