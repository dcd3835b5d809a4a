#include "po/html_text.h"

#include <cstdint>
#include <cstdlib>

#include "support/text.h"

namespace mailvane::po {
namespace {

// Elements whose start or end puts what follows on a new line.
constexpr std::string_view kBlockElements[] = {
    "p",  "div", "br", "tr", "li",    "ul",         "ol",  "h1",    "h2", "h3",
    "h4", "h5",  "h6", "hr", "table", "blockquote", "pre", "title", "dt", "dd"};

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
  static constexpr Named kNamed[] = {
      {"amp", '&'},      {"lt", '<'},        {"gt", '>'},       {"quot", '"'},
      {"apos", '\''},    {"nbsp", ' '},      {"copy", 0xA9},    {"reg", 0xAE},
      {"trade", 0x2122}, {"euro", 0x20AC},   {"pound", 0xA3},   {"yen", 0xA5},
      {"cent", 0xA2},    {"sect", 0xA7},     {"deg", 0xB0},     {"middot", 0xB7},
      {"times", 0xD7},   {"laquo", 0xAB},    {"raquo", 0xBB},   {"iexcl", 0xA1},
      {"iquest", 0xBF},  {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013},
      {"lsquo", 0x2018}, {"rsquo", 0x2019},  {"ldquo", 0x201C}, {"rdquo", 0x201D},
      {"bull", 0x2022},  {"szlig", 0xDF},    {"agrave", 0xE0},  {"aacute", 0xE1},
      {"acirc", 0xE2},   {"auml", 0xE4},     {"aring", 0xE5},   {"aelig", 0xE6},
      {"ccedil", 0xE7},  {"egrave", 0xE8},   {"eacute", 0xE9},  {"ecirc", 0xEA},
      {"euml", 0xEB},    {"iacute", 0xED},   {"icirc", 0xEE},   {"ntilde", 0xF1},
      {"oacute", 0xF3},  {"ocirc", 0xF4},    {"ouml", 0xF6},    {"oslash", 0xF8},
      {"ugrave", 0xF9},  {"uacute", 0xFA},   {"ucirc", 0xFB},   {"uuml", 0xFC},
      {"Auml", 0xC4},    {"Ouml", 0xD6},     {"Uuml", 0xDC},    {"Eacute", 0xC9},
      {"Aring", 0xC5},   {"Oslash", 0xD8},   {"AElig", 0xC6},   {"Ccedil", 0xC7}};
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
    while (text_.ends_with("\n")) text_.pop_back();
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

// Reads HTML once from start to end into a TextBuilder.
class HtmlReader {
 public:
  explicit HtmlReader(std::string_view html) : html_(html) {}

  std::string Run() {
    while (i_ < html_.size()) {
      if (!hidden_.empty()) {
        // The contents of script and style are no markup: they run to the
        // element's end tag.
        const size_t close = FindIgnoreCase(html_.substr(i_), "</" + hidden_);
        i_ = close == std::string_view::npos ? html_.size() : i_ + close;
      }
      if (i_ >= html_.size()) break;
      if (html_.substr(i_).starts_with("<!--")) {
        const size_t close = html_.find("-->", i_ + 4);
        i_ = close == std::string_view::npos ? html_.size() : close + 3;
      } else if (html_[i_] == '<') {
        size_t end = html_.find('>', i_);
        if (end == std::string_view::npos) end = html_.size();
        Tag(html_.substr(i_ + 1, end - i_ - 1));
        i_ = end + 1;
      } else if (html_[i_] != '&' || !Reference()) {
        out_.Character(html_[i_++]);
      }
    }
    std::string text = out_.Finish();
    for (char& c : text) {
      if (c == kHardBlank) c = ' ';
    }
    return text;
  }

 private:
  // A blank that is not collapsed (&nbsp;) until the text is finished.
  static constexpr char kHardBlank = '\x01';
  static constexpr size_t kLongestReference = 12;

  void Tag(std::string_view tag) {
    const bool closing = !tag.empty() && tag[0] == '/';
    if (closing) tag.remove_prefix(1);
    const std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n/"));
    if (!hidden_.empty()) {
      if (closing && EqualsIgnoreCase(name, hidden_)) hidden_.clear();
    } else if (!closing && IsOneOf(name, kHiddenElements)) {
      hidden_ = std::string(name);
    } else if (IsOneOf(name, {"p", "blockquote", "table", "ul", "ol", "h1", "h2", "h3"})) {
      out_.Paragraph();
    } else if (IsOneOf(name, kBlockElements)) {
      out_.Break();
      if (!closing && EqualsIgnoreCase(name, "li")) out_.Text("* ");
    } else if (EqualsIgnoreCase(name, "a")) {
      if (!closing) {
        link_ = Attribute(tag, "href");
      } else if (!link_.empty()) {
        out_.Text(" <" + link_ + ">");
        link_.clear();
      }
    } else if (IsOneOf(name, {"td", "th"}) && !closing) {
      out_.Character(' ');
    }
  }

  // Decodes the character reference at i_; false when it is none.
  bool Reference() {
    // Looked for only as far as the longest reference reaches, so that a
    // text of many "&" stays one pass.
    const size_t found = html_.substr(i_, kLongestReference).find(';');
    if (found == std::string_view::npos) return false;
    const size_t semi = i_ + found;
    std::string decoded;
    if (!DecodeReference(html_.substr(i_ + 1, semi - i_ - 1), decoded)) return false;
    out_.Text(decoded == " " ? std::string(1, kHardBlank) : decoded);
    i_ = semi + 1;
    return true;
  }

  std::string_view html_;
  size_t i_ = 0;
  TextBuilder out_;
  std::string hidden_;  // the element whose contents are being skipped
  std::string link_;    // the address of the link being read
};

}  // namespace

std::string HtmlToText(std::string_view html) { return HtmlReader(html).Run(); }

}  // namespace mailvane::po
