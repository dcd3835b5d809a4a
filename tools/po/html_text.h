// A readable plain-text form of an HTML mail text, for mail that comes
// with no text/plain part: tags dropped, paragraphs, line breaks, list
// items and table rows on lines of their own, script and style contents
// left out, character references decoded, links followed by their
// address. One pass over the input; the output is never longer than a
// small multiple of it.
#ifndef MAILVANE_TOOLS_PO_HTML_TEXT_H_
#define MAILVANE_TOOLS_PO_HTML_TEXT_H_

#include <string>
#include <string_view>

namespace mailvane::po {

// The text of html (UTF-8 in, UTF-8 out), lines separated by "\n".
std::string HtmlToText(std::string_view html);

}  // namespace mailvane::po

#endif  // MAILVANE_TOOLS_PO_HTML_TEXT_H_
