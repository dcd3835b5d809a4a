#include "po/text_charset.h"

#include <gmime/gmime.h>
#include <iconv.h>

#include <cerrno>
#include <cstdint>

#include "support/text.h"

namespace mailvane::po {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool IsValidUtf8(std::string_view bytes) {
  return g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
}

// An open conversion, closed when it ends.
class Converter {
 public:
  // iconv_open reports a failure as the descriptor (iconv_t)-1.
  Converter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())), ok_(reinterpret_cast<intptr_t>(cd_) != -1) {}
  ~Converter() {
    if (ok_) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return ok_; }

  // Converts all of input; a byte that cannot be read is skipped and
  // replaced by invalid (counted in out.changed).
  void Run(std::string_view input, std::string_view invalid, ConvertedText& out) {
    char* in = const_cast<char*>(input.data());
    size_t in_left = input.size();
    char buffer[4096];
    while (true) {
      char* to = buffer;
      size_t to_left = sizeof buffer;
      const size_t result = iconv(cd_, in_left > 0 ? &in : nullptr, &in_left, &to, &to_left);
      out.text.append(buffer, sizeof buffer - to_left);
      if (result != static_cast<size_t>(-1)) {
        out.changed += result;
        if (in_left == 0) break;
        continue;
      }
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: a byte that is no character (or a character cut
      // off at the end).
      out.text += invalid;
      ++out.changed;
      ++in;
      --in_left;
      if (in_left == 0) break;
    }
  }

 private:
  iconv_t cd_;
  bool ok_;
};

// The iconv name of a MIME charset name, as GMime maps the aliases.
std::string IconvName(std::string_view charset) {
  EnsureGMime();
  const std::string name(charset);
  const char* mapped = g_mime_charset_iconv_name(name.c_str());
  return mapped != nullptr ? mapped : name;
}

}  // namespace

void EnsureGMime() {
  static const bool done = [] {
    g_mime_init();
    return true;
  }();
  (void)done;
}

bool IsUtf8Name(std::string_view charset) {
  return EqualsIgnoreCase(charset, "UTF-8") || EqualsIgnoreCase(charset, "UTF8");
}

ConvertedText ToUtf8(std::string_view bytes, std::string_view charset) {
  ConvertedText out;
  const bool undeclared = charset.empty() || EqualsIgnoreCase(charset, "us-ascii");
  if ((undeclared || IsUtf8Name(charset)) && IsValidUtf8(bytes)) {
    out.text = bytes;
    return out;
  }
  std::string from = undeclared ? "ISO-8859-1" : IconvName(charset);
  Converter known("UTF-8", from);
  if (!known.ok()) {
    return ToUtf8(bytes, "");
  }
  known.Run(bytes, kReplacement, out);
  return out;
}

bool FromUtf8(std::string_view text, std::string_view target, ConvertedText& out) {
  if (IsUtf8Name(target)) {
    out.text += text;
    return true;
  }
  Converter converter(IconvName(target) + "//TRANSLIT", "UTF-8");
  if (!converter.ok()) return false;
  converter.Run(text, "?", out);
  return true;
}

bool IsKnownCharset(std::string_view charset) {
  if (IsUtf8Name(charset)) return true;
  Converter converter(IconvName(charset), "UTF-8");
  return converter.ok();
}

}  // namespace mailvane::po
