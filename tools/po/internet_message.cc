/*
 * Turns a queued post office message into the bytes of an Internet message and the envelope sender
 * to submit it with. BuildInternetMessage drives the work: it reads the facts of the queued
 * header, takes the threading fields from a copy of the text, sets the header fields, then
 * attaches the body and serializes. Names, subject and list description become UTF-8 before GMime
 * encodes them, while the body stays in the gateway's charset. Mail sent by a list gets that
 * list's fields and bounce address, other mail a bounce address made with the server's name.
 */
#include "po/internet_message.h"

#include <gmime/gmime.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "po/outbound_header.h"
#include "support/text.h"

namespace mailvane::po {
namespace {

struct Unref {
  void operator()(void* object) const { g_object_unref(object); }
};
// Each Owned holds one reference. GMime containers take a reference of their own to what is put in
// them, so a temporary may drop its own right after the call.
template <typename T>
using Owned = std::unique_ptr<T, Unref>;

void InitializeOnce() {
  static const bool initialized = [] {
    g_mime_init();
    return true;
  }();
  (void)initialized;
}

// Header text in the post office's character set as UTF-8; bytes that do
// not convert become "?", so nothing is dropped silently, and control
// bytes (a bare CR from mail among them) become blanks, so no text can
// start a header field of its own.
std::string ToUtf8(std::string_view text, const std::string& charset) {
  gsize written = 0;
  // A null result means the conversion failed as a whole, for an unknown charset or a byte
  // sequence invalid in it. The original bytes are then kept and made valid UTF-8 below.
  gchar* converted = g_convert_with_fallback(text.data(), static_cast<gssize>(text.size()), "UTF-8",
                                             charset.c_str(), "?", nullptr, &written, nullptr);
  std::string result = converted != nullptr ? std::string(converted, written) : std::string(text);
  g_free(converted);
  gchar* valid = g_utf8_make_valid(result.data(), static_cast<gssize>(result.size()));
  result = valid;
  g_free(valid);
  for (char& c : result) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return result;
}

// A stable digest of a message's content (FNV-1a, two 64-bit lanes).
std::string ContentDigest(const QueuedMessage& queued) {
  uint64_t lanes[2] = {14695981039346656037ULL, 1099511628211ULL * 31};
  auto add = [&](std::string_view text) {
    for (char c : text) {
      for (uint64_t& lane : lanes) lane = (lane ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    // A line feed closes each item, so the lines "ab", "c" and "a", "bc" give different digests.
    for (uint64_t& lane : lanes) lane = (lane ^ 0x0a) * 1099511628211ULL;
  };
  for (const std::string& line : queued.header) add(line);
  for (const std::string& line : queued.text) add(line);
  // Only the file name counts, without its directory, so the id does not change when the queue
  // lies elsewhere.
  for (const std::string& path : queued.attachments) add(path.substr(path.rfind('/') + 1));
  char hex[40];
  std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(lanes[0]),
                static_cast<unsigned long long>(lanes[1]));
  return hex;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Addresses that MapAddress turns into an empty one are skipped without an error, so a field may
// end up with fewer mailboxes than the queued header names, or none.
void AddMailboxes(GMimeMessage* message, GMimeAddressType type,
                  const std::vector<std::string>& addresses, const MessageContext& context) {
  for (const std::string& address : addresses) {
    const InternetMailbox mailbox = MapAddress(context.forms, address);
    if (mailbox.address.empty()) continue;
    const std::string name = ToUtf8(mailbox.name, context.gateway.charset);
    g_mime_message_add_mailbox(message, type, name.empty() ? nullptr : name.c_str(),
                               mailbox.address.c_str());
  }
}

void SetDate(GMimeMessage* message, const std::string& written, const DateTime& now) {
  std::optional<DateTime> date = ParseDateTime(written);
  // A date that does not parse falls back to now. The made Message-ID does not depend on this, so
  // it stays the same over repeated builds.
  if (!date) date = now;
  int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  std::sscanf(date->date.c_str(), "%d-%d-%d", &month, &day, &year);
  std::sscanf(date->time.c_str(), "%d:%d:%d", &hour, &minute, &second);
  GDateTime* when = g_date_time_new_local(year, month, day, hour, minute, second);
  // GLib returns null for a date or time that does not exist, such as 02-30; no date is set then.
  if (when == nullptr) return;
  g_mime_message_set_date(message, when);
  g_date_time_unref(when);
}

// A mailto: URL of a command mail to the server.
std::string CommandUrl(const std::string& server, std::string_view command) {
  std::string body;
  // Blanks are escaped because a URL cannot hold them: "SUBSCRIBE News" becomes
  // "SUBSCRIBE%20News".
  for (char c : command) body += c == ' ' ? std::string("%20") : std::string(1, c);
  return "<mailto:" + server + "?body=" + body + ">";
}

// The list's name is in lower case in List-Id and List-Post but as configured in the commands: a
// list News is posted to as news and joined with SUBSCRIBE News.
void SetListHeaders(GMimeObject* object, const ListEntry& list, const MessageContext& context) {
  const std::string& domain = context.forms.domain;
  const std::string name = Lower(list.name);
  const std::string server = Lower(context.config.settings.primary_list_proc_name) + "@" + domain;
  std::string id = "<" + name + "." + domain + ">";
  const std::string description = ToUtf8(TrimBlanks(list.description), context.gateway.charset);
  if (!description.empty()) {
    gchar* phrase = g_mime_utils_header_encode_phrase(nullptr, description.c_str(), nullptr);
    id = std::string(phrase) + " " + id;
    g_free(phrase);
  }
  g_mime_object_set_header(object, "List-Id", id.c_str(), nullptr);
  g_mime_object_set_header(object, "List-Post", ("<mailto:" + name + "@" + domain + ">").c_str(),
                           nullptr);
  g_mime_object_set_header(object, "List-Help", CommandUrl(server, "HELP").c_str(), nullptr);
  g_mime_object_set_header(object, "List-Subscribe",
                           CommandUrl(server, "SUBSCRIBE " + list.name).c_str(), nullptr);
  g_mime_object_set_header(object, "List-Unsubscribe",
                           CommandUrl(server, "UNSUBSCRIBE " + list.name).c_str(), nullptr);
  g_mime_object_set_header(object, "Precedence", "list", nullptr);
}

// GMime copies the buffer into the memory stream, so bytes need not outlive this call. The default
// encoding tells it that the content is already decoded.
Owned<GMimeDataWrapper> Content(std::string_view bytes) {
  Owned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  return Owned<GMimeDataWrapper>(
      g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
}

// The lines are already in charset, so it is only named in the part and nothing is converted. Each
// line gets a line feed, the last one too.
Owned<GMimeObject> TextPart(const std::vector<std::string>& text, const std::string& charset) {
  std::string body;
  for (const std::string& line : text) body += line + "\n";
  GMimeTextPart* part = g_mime_text_part_new_with_subtype("plain");
  g_mime_text_part_set_charset(part, charset.c_str());
  g_mime_part_set_content(GMIME_PART(part), Content(body).get());
  // Must follow the setting of the content, which GMime scans to choose the encoding. Under the
  // 7-bit limit, 8-bit text goes out as quoted-printable or base64.
  g_mime_part_set_content_encoding(
      GMIME_PART(part),
      g_mime_part_get_best_content_encoding(GMIME_PART(part), GMIME_ENCODING_CONSTRAINT_7BIT));
  return Owned<GMimeObject>(GMIME_OBJECT(part));
}

Owned<GMimeObject> AttachmentPart(FileSystem& fs, const std::string& path,
                                  const std::string& charset) {
  std::unique_ptr<InputFile> in = fs.OpenReadNoFollow(path);
  std::string bytes;
  std::string chunk;
  while (in->ReadBytes(size_t{64} * 1024, chunk) > 0) bytes += chunk;
  const std::string name = ToUtf8(path.substr(path.rfind('/') + 1), charset);
  const std::string type = ContentTypeForName(name);
  const size_t slash = type.find('/');
  // The type is split at its slash, which every result of ContentTypeForName has:
  // "application/pdf" gives "application" and "pdf".
  GMimePart* part =
      g_mime_part_new_with_type(type.substr(0, slash).c_str(), type.substr(slash + 1).c_str());
  g_mime_object_set_disposition(GMIME_OBJECT(part), "attachment");
  g_mime_part_set_filename(part, name.c_str());
  g_mime_part_set_content(part, Content(bytes).get());
  g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
  return Owned<GMimeObject>(GMIME_OBJECT(part));
}

// The text part alone, or it and the attachments in a multipart/mixed.
Owned<GMimeObject> Body(FileSystem& fs, const QueuedMessage& queued,
                        const std::vector<std::string>& text, const std::string& charset) {
  Owned<GMimeObject> part = TextPart(text, charset);
  if (queued.attachments.empty()) return part;
  GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
  g_mime_multipart_add(mixed, part.get());
  for (const std::string& path : queued.attachments) {
    g_mime_multipart_add(mixed, AttachmentPart(fs, path, charset).get());
  }
  return Owned<GMimeObject>(GMIME_OBJECT(mixed));
}

std::string Serialized(GMimeMessage* message) {
  Owned<GMimeStream> stream(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(GMIME_OBJECT(message), nullptr, stream.get());
  // The byte array belongs to the stream, so it is copied into the string before the stream is
  // released on return.
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// GMime puts the angle brackets around a Message-ID itself, so an id that came with the message
// loses its first and last character here and must have been bracketed. Otherwise the id is "mv.",
// the 32 hex digits of ContentDigest, "@" and the domain. In-Reply-To and References are set as
// raw fields and keep their brackets.
void SetThreadIds(GMimeMessage* message, const ThreadIds& ids, const QueuedMessage& queued,
                  const std::string& domain) {
  const std::string id = ids.message_id.empty()
                             ? "mv." + ContentDigest(queued) + "@" + domain
                             : ids.message_id.substr(1, ids.message_id.size() - 2);
  g_mime_message_set_message_id(message, id.c_str());
  if (!ids.in_reply_to.empty()) {
    g_mime_object_set_header(GMIME_OBJECT(message), "In-Reply-To", ids.in_reply_to.c_str(),
                             nullptr);
  }
  if (!ids.references.empty()) {
    g_mime_object_set_header(GMIME_OBJECT(message), "References", ids.references.c_str(), nullptr);
  }
}

}  // namespace

std::string BounceAddress(const GatewaySettings& gateway, std::string_view domain,
                          std::string_view list) {
  std::string form = gateway.bounce_address.empty()
                         ? std::string(kListPlaceholder) + "-bounces@" + std::string(domain)
                         : gateway.bounce_address;
  // Only the first placeholder is replaced. A configured address without one is returned as it
  // stands, so all lists and the server share it. With the default form, a list News gives the
  // local part "news-bounces".
  const size_t at = FindIgnoreCase(form, kListPlaceholder);
  if (at != std::string::npos) form.replace(at, kListPlaceholder.size(), Lower(list));
  return form;
}

std::string ContentTypeForName(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"txt", "text/plain"},
      {"dgt", "text/plain"},
      {"log", "text/plain"},
      {"ini", "text/plain"},
      {"csv", "text/csv"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"xml", "application/xml"},
      {"json", "application/json"},
      {"pdf", "application/pdf"},
      {"zip", "application/zip"},
      {"gz", "application/gzip"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"svg", "image/svg+xml"},
      {"mp3", "audio/mpeg"},
      {"doc", "application/msword"},
      {"rtf", "application/rtf"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"xls", "application/vnd.ms-excel"},
      {"eml", "message/rfc822"}};
  // Only what follows the last dot counts: "a.tar.gz" is application/gzip. A name without a dot,
  // or ending in one, gets the default.
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    for (const auto& [extension, type] : kTypes) {
      if (EqualsIgnoreCase(name.substr(dot + 1), extension)) return std::string(type);
    }
  }
  return "application/octet-stream";
}

InternetMessage BuildInternetMessage(FileSystem& fs, const QueuedMessage& queued,
                                     const MessageContext& context) {
  InitializeOnce();
  const HeaderFacts facts = ReadHeaderFacts(queued.header);
  // A copy, because queued is const and the body is built from these lines after
  // TakeEmbeddedHeader has worked on them.
  std::vector<std::string> text = queued.text;
  const ThreadIds ids = TakeEmbeddedHeader(text);
  Owned<GMimeMessage> message(g_mime_message_new(TRUE));
  const std::string& charset = context.gateway.charset;
  if (!facts.from.empty())
    AddMailboxes(message.get(), GMIME_ADDRESS_TYPE_FROM, {facts.from[0]}, context);
  // The last of several From entries becomes Reply-To and those between are dropped: A, B, C gives
  // From A and Reply-To C.
  if (facts.from.size() > 1) {
    AddMailboxes(message.get(), GMIME_ADDRESS_TYPE_REPLY_TO, {facts.from.back()}, context);
  }
  AddMailboxes(message.get(), GMIME_ADDRESS_TYPE_TO, facts.to, context);
  AddMailboxes(message.get(), GMIME_ADDRESS_TYPE_CC, facts.cc, context);
  g_mime_message_set_subject(message.get(), ToUtf8(facts.subject, charset).c_str(), nullptr);
  SetDate(message.get(), facts.date, context.now);
  SetThreadIds(message.get(), ids, queued, context.forms.domain);
  GMimeObject* object = GMIME_OBJECT(message.get());
  if (EqualsIgnoreCase(facts.priority, "Urgent")) {
    g_mime_object_set_header(object, "Importance", "high", nullptr);
  }
  for (const std::string& line : queued.header) {
    if (StartsWithIgnoreCase(line, "X-Mailvane-Lists: ")) {
      // 18 is the length of "X-Mailvane-Lists: " with its blank. Setting the field replaces an
      // earlier value, so of several such lines the last one counts.
      g_mime_object_set_header(object, "X-Mailvane-Lists", ToUtf8(line.substr(18), charset).c_str(),
                               nullptr);
    }
  }
  InternetMessage result;
  // Null when no list is the sender. Only then is the mail checked for being the server's own and
  // marked as an automatic reply, so list mail never carries Auto-Submitted from here.
  const ListEntry* list = SendingList(context.config, facts);
  if (list != nullptr) {
    SetListHeaders(object, *list, context);
    result.sender = BounceAddress(context.gateway, context.forms.domain, list->name);
  } else {
    if (IsServerMail(context.config, facts)) {
      g_mime_object_set_header(object, "Auto-Submitted", "auto-replied", nullptr);
    }
    result.sender = BounceAddress(context.gateway, context.forms.domain,
                                  context.config.settings.primary_list_proc_name);
  }
  g_mime_message_set_mime_part(message.get(), Body(fs, queued, text, charset).get());
  // Comes last, since a field or part set after this would not reach the bytes.
  result.bytes = Serialized(message.get());
  return result;
}

}  // namespace mailvane::po
