// Directory exchange records: list entries and deletions appended to
// Mailvane.ADE, which the site hands to the post office directory.
#ifndef MAILVANE_GATEWAY_DIRECTORY_EXCHANGE_H_
#define MAILVANE_GATEWAY_DIRECTORY_EXCHANGE_H_

#include <string_view>

#include "run/run.h"

namespace mailvane {

inline constexpr std::string_view kDirectoryExchangeFileName = "Mailvane.ADE";

// A list entry record. File failures throw FileError (fatal).
void AdeAdd(Run& run, std::string_view list_name, std::string_view description);
// A list deletion record.
void AdeDelete(Run& run, std::string_view list_name);
// Appends lines as one record and counts it.
void WriteDirectoryRecord(Run& run, std::initializer_list<std::string> lines);

}  // namespace mailvane

#endif  // MAILVANE_GATEWAY_DIRECTORY_EXCHANGE_H_
