// Conversion of Internet mail text between character sets: from the
// charset a MIME part declares into UTF-8, and from UTF-8 into the post
// office's character set, with transliteration where the target lacks a
// character. Every character that could not be carried over as it was is
// counted, so that no loss goes unreported.
#ifndef MAILVANE_TOOLS_PO_TEXT_CHARSET_H_
#define MAILVANE_TOOLS_PO_TEXT_CHARSET_H_

#include <string>
#include <string_view>

namespace mailvane::po {

struct ConvertedText {
  std::string text;
  // Characters written in another form than they came: transliterated
  // ("e" for an accented letter the target lacks), or "?" for one without
  // any form, and bytes that were no character of the source charset.
  size_t changed = 0;
};

// Initialises GMime once for the process; every use of GMime (its charset
// names included) comes after it.
void EnsureGMime();

// True for the names of UTF-8 (any case, with or without the hyphen).
bool IsUtf8Name(std::string_view charset);

// The bytes of a text in charset (a MIME name; "" or "us-ascii" for
// undeclared text, read as UTF-8 when it is valid UTF-8 and as ISO-8859-1
// otherwise) as UTF-8. A byte that is no character of the charset becomes
// U+FFFD and is counted; an unknown charset is read as undeclared text.
ConvertedText ToUtf8(std::string_view bytes, std::string_view charset);

// UTF-8 text in the character set target (an iconv name such as "CP850"),
// transliterated where target lacks a character. Nothing happens for a
// UTF-8 target. An unknown target is reported by returning false.
bool FromUtf8(std::string_view text, std::string_view target, ConvertedText& out);

// True when iconv knows the character set (for the gateway's setting).
bool IsKnownCharset(std::string_view charset);

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_TEXT_CHARSET_H_
