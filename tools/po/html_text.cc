#include "po/html_text.h"

#include <cstdint>
#include <cstdlib>

#include "support/text.h"

namespace mailvane::po {
namespace {

// Elements whose start or end puts what follows on a new line.
constexpr std::string_view kBlockElements[] = {
    "p",  "div", "br", "tr", "li",     "ul",         "ol", "h1",    "h2",  "h3",
    "h4", "h5",  "h6", "hr", "table",  "blockquote", "pre", "title", "dt", "dd"};

// Elements whose contents are no text for a reader.
constexpr std::string_view kHiddenElements[] = {"script", "style", "head"};

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (EqualsIgnoreCase(name, n)) return true;
  }
  return false;
}

template <size_t N>
bool IsOneOf(std::string_view name, const std::string_view (&names)[N]) {
  for (std::string_view n : names) {
    if (EqualsIgnoreCase(name, n)) return true;
  }
  return false;
}

void AppendUtf8(uint32_t code, std::string& out) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The character a reference ("amp", "#233", "#xE9") stands for; false for
// one this reader does not know.
bool DecodeReference(std::string_view name, std::string& out) {
  struct Named {
    std::string_view name;
    uint32_t code;
  };
  static constexpr Named kNamed[] = {{"amp", '&'},     {"lt", '<'},      {"gt", '>'},
                                     {"quot", '"'},    {"apos", '\''},   {"nbsp", ' '},
                                     {"copy", 0xA9},   {"reg", 0xAE},    {"euro", 0x20AC},
                                     {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013},
                                     {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
                                     {"rdquo", 0x201D}, {"bull", 0x2022}};
  if (name.size() > 1 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    std::string digits(name.substr(hex ? 2 : 1));
    if (digits.empty() || digits.size() > 8) return false;
    char* end = nullptr;
    const unsigned long code = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
    if (*end != '\0') return false;
    AppendUtf8(static_cast<uint32_t>(code), out);
    return true;
  }
  for (const Named& named : kNamed) {
    if (name == named.name) {
      AppendUtf8(named.code, out);
      return true;
    }
  }
  return false;
}

// The value of attribute name in a tag's text ("a href=\"x\""), "" when
// it has none.
std::string Attribute(std::string_view tag, std::string_view name) {
  const size_t at = FindIgnoreCase(tag, std::string(name) + "=");
  if (at == std::string_view::npos) return "";
  std::string_view rest = tag.substr(at + name.size() + 1);
  if (rest.empty()) return "";
  const char quote = rest[0];
  if (quote == '"' || quote == '\'') {
    rest.remove_prefix(1);
    return std::string(rest.substr(0, rest.find(quote)));
  }
  return std::string(rest.substr(0, rest.find_first_of(" \t\r\n>")));
}

// Builds the text: blanks collapsed as a browser shows them, lines and
// paragraphs where the elements put them.
class TextBuilder {
 public:
  void Character(char c) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
      blank_ = !line_.empty();
      return;
    }
    if (blank_) line_ += ' ';
    blank_ = false;
    line_ += c;
  }
  void Text(std::string_view text) {
    for (char c : text) Character(c);
  }
  void Break() {
    EndLine();
    if (!text_.empty() && text_.back() != '\n') text_ += '\n';
  }
  void Paragraph() {
    Break();
    if (!text_.empty() && !text_.ends_with("\n\n")) text_ += '\n';
  }
  std::string Finish() {
    Break();
    while (text_.ends_with("\n\n")) text_.pop_back();
    return text_;
  }

 private:
  void EndLine() {
    text_ += line_;
    line_.clear();
    blank_ = false;
  }
  std::string text_;
  std::string line_;
  bool blank_ = false;
};

}  // namespace

std::string HtmlToText(std::string_view html) {
  TextBuilder out;
  std::string hidden;  // the element whose contents are being skipped
  std::string link;    // the address of the link being read
  size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (html.substr(i).starts_with("<!--")) {
      const size_t close = html.find("-->", i + 4);
      i = close == std::string_view::npos ? html.size() : close + 3;
      continue;
    }
    if (c == '<') {
      size_t end = html.find('>', i);
      if (end == std::string_view::npos) end = html.size();
      std::string_view tag = html.substr(i + 1, end - i - 1);
      i = end + 1;
      const bool closing = !tag.empty() && tag[0] == '/';
      if (closing) tag.remove_prefix(1);
      std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n/"));
      if (!hidden.empty()) {
        if (closing && EqualsIgnoreCase(name, hidden)) hidden.clear();
        continue;
      }
      if (!closing && IsOneOf(name, kHiddenElements)) {
        hidden = std::string(name);
      } else if (IsOneOf(name, {"p", "blockquote", "table", "ul", "ol", "h1", "h2", "h3"})) {
        out.Paragraph();
      } else if (IsOneOf(name, kBlockElements)) {
        out.Break();
        if (!closing && EqualsIgnoreCase(name, "li")) out.Text("* ");
      } else if (EqualsIgnoreCase(name, "a")) {
        if (!closing) {
          link = Attribute(tag, "href");
        } else if (!link.empty()) {
          out.Text(" <" + link + ">");
          link.clear();
        }
      } else if (IsOneOf(name, {"td", "th"}) && !closing) {
        out.Character(' ');
      }
      continue;
    }
    if (!hidden.empty()) {
      ++i;
      continue;
    }
    if (c == '&') {
      const size_t semi = html.find(';', i);
      std::string decoded;
      if (semi != std::string_view::npos && semi - i <= 10 &&
          DecodeReference(html.substr(i + 1, semi - i - 1), decoded)) {
        out.Text(decoded == " " ? "\x01" : decoded);
        i = semi + 1;
        continue;
      }
    }
    out.Character(c);
    ++i;
  }
  std::string text = out.Finish();
  for (char& ch : text) {
    if (ch == '\x01') ch = ' ';
  }
  return text;
}

}  // namespace mailvane::po
