// Sending the day's due digests: for every due subscription, a message
// with a topic summary of the covered days' archive files and/or the files
// themselves, after which the subscription's last day advances.
#ifndef MAILVANE_DIGEST_DIGEST_SENDER_H_
#define MAILVANE_DIGEST_DIGEST_SENDER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "digest/topic_table.h"
#include "run/run.h"
#include "support/file_system.h"

namespace mailvane {

// Adds the topics of one archive file to the table; returns the number of
// archived messages whose subject was found. A file that cannot be opened
// adds nothing.
int64_t SummarizeDigest(Run& run, TopicTable& table, std::string_view archive_path);

// What the digest step keeps of its progress, so that a step stopped half
// way is finished without sending a digest twice: the records of
// Digest.ini handled so far, in file order, as they are to be written back.
// It holds them on the disk, not in memory.
class DigestProgress {
 public:
  virtual ~DigestProgress() = default;
  // The record at index (counted from 0) as an earlier attempt of the step
  // handled it, null when it did not; asked for every index in turn.
  virtual const std::vector<std::string>* Done(size_t index) = 0;
  // The record at index (counted from 0) is handled, its digest (if any)
  // written into the step's output; line is the record quoted
  // (QuoteItems), as it goes back into Digest.ini.
  virtual void RecordDone(size_t index, const std::vector<std::string>& record,
                          std::string_view line) = 0;
  // Every record is handled; Digest.ini is rewritten next.
  virtual void AllDone() = 0;
};

// The digest step of the run for the day today (mm-dd-yyyy): writes due
// digests into out. With progress, the records it has as done are written
// back as it has them and send nothing. The builds' work file (the topic
// table's) is removed before Digest.ini is committed.
void SendDigests(Run& run, MessageWriter& out, std::string_view today,
                 DigestProgress* progress = nullptr);

}  // namespace mailvane

#endif  // MAILVANE_DIGEST_DIGEST_SENDER_H_
