// The writer of the import-format files ("Mailvane.imp", "Mailvane.IMP",
// "Mailvane.adm"). Outside text reaches them only as text and header
// lines, which are marked with "***" when the import utility would read
// them as a keyword, an inclusion or an attachment, and kept on one line.
// The program's structural lines (the message start, header fields,
// "Contents:", inclusions and attachments of its own files, item lines,
// data lines) have methods of their own, none of which writes free text
// as a whole line. Nothing else can write into these files.
#ifndef MAILVANE_SUPPORT_MESSAGE_WRITER_H_
#define MAILVANE_SUPPORT_MESSAGE_WRITER_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/file_system.h"
#include "support/import_format.h"
#include "support/text.h"

namespace mailvane {

// A header field the program writes, by its fixed prefix ("From: ",
// "bcc: ", "*To: " ...); the prefix keeps the line from reading as a
// keyword whatever the value holds.
enum class Field {
  kFrom,
  kTo,
  kCc,
  kBcc,
  kNotedTo,
  kDate,
  kSubject,
  kPriority,
  kForwardedBy,
};

// A line of outside text already marked, as MarkText leaves it; the
// message flow marks body lines once and looks at them again.
class MarkedText {
 public:
  std::string_view text() const { return text_; }

 private:
  friend MarkedText MarkText(std::string& line);
  explicit MarkedText(std::string_view text) : text_(text) {}
  std::string_view text_;
};

// Makes line, a line of outside text, what may stand in a message: marked
// when it reads as a keyword or directive (ReadsAsImportKeyword), and on
// one line (a text holding a line feed has its CR and LF bytes made
// blanks); benign text stays unchanged. Returns it as text a writer writes
// unchanged; the result refers to line.
MarkedText MarkText(std::string& line);

// A text without a CR or LF byte, as OneLine found it: a header value a
// writer writes without looking again (the members of a posting).
class OneLineText {
 public:
  std::string_view text() const { return text_; }

 private:
  friend std::optional<OneLineText> OneLine(std::string_view text);
  friend std::optional<OneLineText> OneLine(const ItemView& item);
  friend class FileEntries;  // which tells its entries' line breaks once
  explicit OneLineText(std::string_view text) : text_(text) {}
  std::string_view text_;
};

// The text as one line, nullopt when it holds a line break. The result
// refers to text.
inline std::optional<OneLineText> OneLine(std::string_view text) {
  if (HasLineBreak(text)) return std::nullopt;
  return OneLineText(text);
}

// The item as one line, nullopt when its reading found a line break in
// it. The result refers to the item's text.
inline std::optional<OneLineText> OneLine(const ItemView& item) {
  if (item.line_break) return std::nullopt;
  return OneLineText(item.text);
}

class MessageWriter {
 public:
  // Bytes this writer wrote, kept to be written again (the contents of a
  // posting for its next batch). Only a writer fills one. Up to its limit
  // the bytes are kept in memory; beyond it they go on in a spill file,
  // when one was given, which the copy removes when it ends.
  class Copy {
   public:
    size_t size() const { return bytes_.size() + (spill_ ? spill_->size : 0); }
    // True when more than the copy's limit was written and no spill file
    // took the rest (or it failed): the copy is empty.
    bool overflowed() const { return overflowed_; }
    bool spilled() const { return spill_ != nullptr; }

   private:
    friend class MessageWriter;
    struct Spill {
      Spill(FileSystem& file_system, std::string_view name)
          : fs(file_system), path(name), file(fs.Create(path)) {}
      ~Spill();
      Spill(const Spill&) = delete;
      Spill& operator=(const Spill&) = delete;
      FileSystem& fs;
      std::string path;
      std::unique_ptr<OutputFile> file;  // open while the copy is written
      uint64_t size = 0;
    };
    // Appends first + second + CR LF; past the limit into the spill file.
    void Append(std::string_view first, std::string_view second);
    // The copy is complete: the spill file is closed for reading.
    void Finish();
    void Overflow();

    std::string bytes_;
    size_t limit_ = 0;
    bool overflowed_ = false;
    FileSystem* spill_fs_ = nullptr;
    std::string_view spill_name_;
    std::unique_ptr<Spill> spill_;
  };

  // Opens an import file for appending, creating it when missing; a line
  // left cut at its end is ended first. In the reply file ("Mailvane.adm")
  // a single-word file item names a file of the post office, so only
  // FileItem may write one there. Failures throw FileError.
  static std::unique_ptr<MessageWriter> Append(FileSystem& fs, std::string_view name,
                                               Share share = Share::kAll);
  MessageWriter(std::unique_ptr<OutputFile> file, bool names_files);
  // A writer into a file another writer owns, valid while that one is.
  MessageWriter(OutputFile& file, bool names_files);
  MessageWriter(const MessageWriter&) = delete;
  MessageWriter& operator=(const MessageWriter&) = delete;

  // A second writer into the same file, with a holding back and a copy of
  // its own; valid while this one is. Lines it holds back do not hold
  // back this writer's.
  std::unique_ptr<MessageWriter> Branch() {
    return std::make_unique<MessageWriter>(*file_, names_files_);
  }

  // --- Text: outside text, language texts, the program's own wording.
  // One line of text, marked when it reads as a keyword or directive.
  void Text(std::string_view line);
  void Text(const MarkedText& line);
  // A highlighted line: a colour code of the settings, the marked text,
  // a colour code.
  void Highlighted(std::string_view on, const MarkedText& line, std::string_view off);
  // Lines of text ended by CR LF each, every one marked on its own.
  void TextLines(std::string_view lines);
  void Blank();

  // --- Structure.
  void StartMessage();  // "Message:"
  // prefix + value on one line: CR and LF bytes become blanks (a value of
  // a record file).
  void Header(Field field, std::string_view value);
  // prefix + a value taken from an export line, whose bytes stay as they
  // came but for a line feed (only that starts a line for the import).
  void CopiedHeader(Field field, std::string_view value);
  void Header(Field field, OneLineText value) { Put(Prefix(field), value.text()); }
  // A header line as the export had it, or built with the export's own
  // recipient prefix: marked when it begins as a keyword or directive
  // would, on one line.
  void HeaderLine(std::string_view line);
  void Contents();                            // "Contents:"
  void ColourReset(std::string_view colour);  // "^B" + colour
  // "Include: " + path of a file of the program's own.
  void Include(std::string_view path);
  // "File item: " + path of a file of the program's own to attach.
  void FileItem(std::string_view path);
  // A text or non-text item line copied from the export ("Text item:",
  // "File item: name size"); any other line is written as text, and so is
  // a file item naming a post office file in the reply file.
  void ItemLine(std::string_view line);
  // A line inside a non-text item: a data line as it stands, any other
  // line marked, so that no inclusion, keyword or message start can hide
  // in an item.
  void DataLine(std::string_view line);
  void ItemSeparator();  // 40 blanks: the end of a non-text item

  // --- Holding back and copying.
  // Lines are held back from now until Release (written then) or the next
  // Hold (dropped).
  void Hold();
  void Release() {
    if (holding_) WriteHeld();
  }
  bool holding() const { return holding_; }
  // Every line written from now on is also appended to copy, until
  // StopCopy or until it would hold more than limit bytes (then it is
  // emptied and marked overflowed).
  void StartCopy(Copy& copy, size_t limit);
  // The same, but what passes limit goes on in the spill file spill_name
  // of fs (made anew), so that only a failing spill file overflows.
  void StartCopy(Copy& copy, size_t limit, FileSystem& fs, std::string_view spill_name);
  void StopCopy();
  // Writes the copy's bytes; false, writing nothing, when its spill file
  // no longer holds them.
  [[nodiscard]] bool Replay(const Copy& copy);

  // The file's size cap (see OutputFile): what passes it is dropped.
  void Limit(uint64_t limit) { file_->Limit(limit); }
  void Lift() { file_->Lift(); }
  bool over_limit() const { return file_->over_limit(); }
  bool Reserve(uint64_t bytes) { return file_->Reserve(bytes); }

  const std::string& path() const { return file_->path(); }
  // Hands what was written on to the file system (lines held back stay
  // held); failures throw FileError.
  void Flush() { file_->Flush(); }
  // Closes the file; for the writer that owns it (not a branch).
  void Close() { file_->Close(); }

 private:
  // The prefixes, in the order of Field.
  static constexpr std::string_view kPrefixes[] = {
      "From: ", "To: ",      "cc: ",       "bcc: ",          "*To: ",
      "Date: ", "Subject: ", "Priority: ", "Forwarded by: ",
  };
  static std::string_view Prefix(Field field) { return kPrefixes[static_cast<int>(field)]; }
  // Writes first + second + CR LF.
  void Put(std::string_view first, std::string_view second = {}) {
    if (holding_ || copy_ != nullptr) {
      PutHeldOrCopied(first, second);
    } else {
      file_->WriteLine(first, second);
    }
  }
  void PutHeldOrCopied(std::string_view first, std::string_view second);
  void WriteHeld();
  // Writes bytes, held back while holding.
  void WriteOrHold(std::string_view bytes);
  bool ReplaySpill(const Copy::Spill& spill);

  std::unique_ptr<OutputFile> owned_;
  OutputFile* file_;
  bool names_files_;
  bool holding_ = false;
  std::string held_;
  Copy* copy_ = nullptr;
};

// The priority word a list's forced priority gives ("Low", "Normal",
// "Urgent"; "" for none).
std::string_view PriorityWord(std::string_view force_priority);

}  // namespace mailvane

#endif  // MAILVANE_SUPPORT_MESSAGE_WRITER_H_
