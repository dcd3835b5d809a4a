// Appending lines to a text file that someone else may have left without
// its last line end (a writer stopped half way, a hand edit).
#ifndef MAILVANE_SUPPORT_LINE_APPEND_H_
#define MAILVANE_SUPPORT_LINE_APPEND_H_

#include <memory>
#include <string_view>

#include "support/file_system.h"

namespace mailvane {

// Opens path for appending lines, creating it when missing. When the file
// ends inside a line, a line end is written first, so the first line
// appended never joins the cut one. Failures throw FileError.
std::unique_ptr<OutputFile> OpenAppendLines(FileSystem& fs, std::string_view path,
                                            Share share = Share::kAll);

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_LINE_APPEND_H_
