/*
 * Converts the bytes of an Internet message into an InternetMail in the post office's character
 * set, and judges whether the server may answer it. ConvertInternetMail parses with GMime, takes
 * sender and recipients from the headers, then subject, date, priority and thread fields, and lets
 * a PartReader walk the body for one text and the attachments. The first problem found ends the
 * conversion with a reason as text. NotAnswered notes why mail should not be answered, and
 * KeptAsideReason later weighs that note against the recipients, so it needs a converted mail.
 */
#include "po/internet_mail.h"

#include <gmime/gmime.h>

#include <memory>

#include "po/html_text.h"
#include "po/text_charset.h"
#include "support/text.h"

namespace mailvane::po {
namespace {

// The longest subject, thread field or address kept: a header line of
// the post office stays a line.
constexpr size_t kMaxHeaderValue = 998;

// Releases GObject references, so Owned fits GMime streams, parsers, messages and address lists.
// References, dates and strings from GLib are not GObjects here and are freed by their own calls.
struct Unref {
  void operator()(void* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref>;

std::string Text(const char* text) { return text != nullptr ? text : ""; }

// A header value as one line: control characters (line ends included)
// become blanks, the ends are trimmed, and it is cut to kMaxHeaderValue.
std::string OneLine(std::string_view value) {
  std::string line;
  for (char c : value) {
    line += static_cast<unsigned char>(c) < 0x20 || c == '\x7F' ? ' ' : c;
  }
  line = TrimBlanks(line);
  // The limit counts bytes, and the cut comes after trimming, so blanks at the ends do not use up
  // the room.
  if (line.size() > kMaxHeaderValue) line.resize(kMaxHeaderValue);
  return line;
}

std::string DomainOf(std::string_view address) {
  const size_t at = address.rfind('@');
  return at == std::string_view::npos ? "" : std::string(address.substr(at + 1));
}

// The mailboxes of a list, groups opened, in order.
void Mailboxes(InternetAddressList* list, std::vector<std::string>& out) {
  // A null list is accepted because GMime gives one when a field holds nothing it can parse. The
  // lists passed in, those of groups included, stay owned by whoever holds them.
  if (list == nullptr) return;
  for (int i = 0; i < internet_address_list_length(list); ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
      out.push_back(Text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address))));
    } else if (INTERNET_ADDRESS_IS_GROUP(address)) {
      Mailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
    }
  }
}

// The addresses of the first header field of that name.
std::vector<std::string> HeaderAddresses(GMimeMessage* message, const char* name) {
  std::vector<std::string> out;
  const char* value = g_mime_object_get_header(GMIME_OBJECT(message), name);
  if (value == nullptr) return out;
  Owned<InternetAddressList> list(internet_address_list_parse(nullptr, value));
  Mailboxes(list.get(), out);
  return out;
}

void AddRecipient(const std::string& address, const GatewayContext& context,
                  std::vector<std::string>& out) {
  // Addresses outside the lists' domain are dropped silently. Duplicates are found without regard
  // to case and the first spelling is kept, so a mailbox named in both To: and Cc: is listed once.
  if (!EqualsIgnoreCase(DomainOf(address), context.domain) || !IsPlainAddress(address)) return;
  for (const std::string& known : out) {
    if (EqualsIgnoreCase(known, address)) return;
  }
  out.push_back(address);
}

// The envelope recipients of the lists' domain: the mail server's record
// (the first X-Original-To:, else the first Delivered-To: field, which the
// mail server puts on top), else the To: and Cc: addresses of the domain.
std::vector<std::string> Recipients(GMimeMessage* message, const GatewayContext& context) {
  std::vector<std::string> out;
  for (const char* field : {"X-Original-To", "Delivered-To"}) {
    for (const std::string& address : HeaderAddresses(message, field)) {
      AddRecipient(address, context, out);
    }
    // A field counts once it yields an address of the domain. When X-Original-To: names just
    // foreign addresses, the search goes on to Delivered-To:, and then to the visible recipients.
    if (!out.empty()) return out;
  }
  std::vector<std::string> named;
  Mailboxes(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_TO), named);
  Mailboxes(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_CC), named);
  for (const std::string& address : named) AddRecipient(address, context, out);
  return out;
}

std::string PostOfficeDate(GMimeMessage* message) {
  GDateTime* date = g_mime_message_get_date(message);
  if (date == nullptr) return "";
  // The time is turned into the local time of the machine, as the text carries no zone. The
  // original date belongs to the message and is not released here, while the local copy and the
  // formatted text are. A message without a date gives an empty string.
  GDateTime* local = g_date_time_to_local(date);
  if (local == nullptr) return "";
  char* text = g_date_time_format(local, "%m-%d-%Y %H:%M:%S");
  std::string result = Text(text);
  g_free(text);
  g_date_time_unref(local);
  return result;
}

// "Urgent", "Normal" or "Low" from Importance: (high, normal, low) or
// X-Priority: (1-2, 3, 4-5); "" when neither says.
std::string Priority(GMimeMessage* message) {
  const std::string importance =
      TrimBlanks(Text(g_mime_object_get_header(GMIME_OBJECT(message), "Importance")));
  // Importance: wins when it holds one of the three known words; with other text X-Priority: is
  // still asked.
  if (EqualsIgnoreCase(importance, "high")) return "Urgent";
  if (EqualsIgnoreCase(importance, "normal")) return "Normal";
  if (EqualsIgnoreCase(importance, "low")) return "Low";
  const std::string priority =
      TrimBlanks(Text(g_mime_object_get_header(GMIME_OBJECT(message), "X-Priority")));
  if (priority.empty()) return "";
  // The first character decides, since mail programs add words after the digit: "1 (Highest)"
  // gives "Urgent".
  switch (priority[0]) {
    case '1':
    case '2':
      return "Urgent";
    case '3':
      return "Normal";
    case '4':
    case '5':
      return "Low";
    default:
      return "";
  }
}

// The message identifiers of a field, each in angle brackets, blank
// between them.
std::string Identifiers(GMimeMessage* message, const char* field) {
  const char* value = g_mime_object_get_header(GMIME_OBJECT(message), field);
  if (value == nullptr) return "";
  GMimeReferences* references = g_mime_references_parse(nullptr, value);
  if (references == nullptr) return "";
  std::string ids;
  for (int i = 0; i < g_mime_references_length(references); ++i) {
    const std::string id = OneLine(Text(g_mime_references_get_message_id(references, i)));
    // An identifier with a blank or an angle bracket inside would break up the field it is written
    // into, so it is left out and the rest are still taken.
    if (id.empty() || id.find_first_of(" <>") != std::string::npos) continue;
    // The 3 stands for the two brackets and the blank. With identifiers of 60 bytes, 15 fit in 944
    // bytes; the next would make 1007, over 998, so it and those after it are dropped.
    if (ids.size() + id.size() + 3 > kMaxHeaderValue) break;
    ids += (ids.empty() ? "<" : " <") + id + ">";
  }
  g_mime_references_free(references);
  return ids;
}

std::vector<std::string> ThreadBlock(GMimeMessage* message, const GatewayContext& context) {
  // The Received: line is there for every message, so the block is not empty even when the mail
  // has no usable identifiers.
  std::vector<std::string> block = {"Received: by " + context.smtp_gateway + " from the Internet"};
  const std::string id = OneLine(Text(g_mime_message_get_message_id(message)));
  if (!id.empty() && id.find_first_of(" <>") == std::string::npos) {
    block.push_back("Message-ID: <" + id + ">");
  }
  const std::string in_reply_to = Identifiers(message, "In-Reply-To");
  if (!in_reply_to.empty()) block.push_back("In-Reply-To: " + in_reply_to);
  const std::string references = Identifiers(message, "References");
  if (!references.empty()) block.push_back("References: " + references);
  return block;
}

}  // namespace

namespace {

std::string HeaderText(GMimeMessage* message, const char* field) {
  return TrimBlanks(Text(g_mime_object_get_header(GMIME_OBJECT(message), field)));
}

bool IsReport(GMimeObject* part) {
  GMimeContentType* type = g_mime_object_get_content_type(part);
  return type != nullptr && g_mime_content_type_is_type(type, "multipart", "report");
}

// Why mail must not be answered by the server, "" when it may be:
// automatic mail (RFC 3834), a report of a mail server (a bounce), the
// server's own mail coming back (all three set automatic), or bulk or
// list mail.
std::string NotAnswered(GMimeMessage* message, const std::string& sender,
                        const GatewayContext& context, bool& automatic) {
  // Set first so that each early return below reports automatic mail. It is cleared once those
  // tests have passed, which leaves it false for bulk and list mail and for mail that may be
  // answered.
  automatic = true;
  const std::string auto_submitted = HeaderText(message, "Auto-Submitted");
  if (!auto_submitted.empty() && !EqualsIgnoreCase(auto_submitted, "no")) {
    return "automatic mail (Auto-Submitted: " + OneLine(auto_submitted) + ")";
  }
  if (HeaderText(message, "Return-Path") == "<>") {
    return "a report of a mail server (empty return path)";
  }
  const std::string local = sender.substr(0, sender.rfind('@'));
  for (std::string_view daemon : {"mailer-daemon", "postmaster-daemon", "mail-daemon"}) {
    if (EqualsIgnoreCase(local, daemon)) return "a report of a mail server (" + sender + ")";
  }
  // Just the outermost part is looked at: a report forwarded inside another message does not make
  // that message a report.
  if (IsReport(g_mime_message_get_mime_part(message))) {
    return "a report of a mail server (multipart/report)";
  }
  // Mail from the lists' own domain is treated as automatic, so the server does not enter into an
  // exchange with itself.
  if (EqualsIgnoreCase(DomainOf(sender), context.domain)) {
    return "the server's own mail coming back (" + sender + ")";
  }
  automatic = false;
  const std::string precedence = HeaderText(message, "Precedence");
  for (std::string_view kind : {"bulk", "junk", "list"}) {
    if (EqualsIgnoreCase(precedence, kind)) return "Precedence: " + std::string(kind);
  }
  if (!HeaderText(message, "List-Id").empty()) return "mail of a list (List-Id:)";
  return "";
}

// The text of a message and its attachments, gathered from its parts.
class PartReader {
 public:
  PartReader(const GatewayContext& context, InternetMail& mail) : context_(context), mail_(mail) {}

  void Read(GMimeObject* object) {
    if (GMIME_IS_MULTIPART(object)) {
      GMimeMultipart* multipart = GMIME_MULTIPART(object);
      GMimeContentType* type = g_mime_object_get_content_type(object);
      if (g_mime_content_type_is_type(type, "multipart", "alternative")) {
        // One version of the content is read and the others are dropped, not attached, since they
        // repeat the same message. The chosen part may itself be a multipart, which Read opens in
        // turn.
        Read(Preferred(multipart));
        return;
      }
      for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
        Read(g_mime_multipart_get_part(multipart, i));
      }
    } else if (GMIME_IS_MESSAGE_PART(object)) {
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
      // An enclosed message is attached whole, headers included, and not opened: its text does not
      // become the text of the outer message, and its attachments stay inside it.
      if (inner != nullptr) Attach(NameOf(object, "message.eml"), ObjectBytes(GMIME_OBJECT(inner)));
    } else if (GMIME_IS_PART(object)) {
      Leaf(GMIME_PART(object));
    }
  }

  bool has_text() const { return has_text_; }

 private:
  // The part of an alternative to read: the first plain text, else the
  // first HTML, else the last (the richest) part.
  static GMimeObject* Preferred(GMimeMultipart* alternative) {
    const int count = g_mime_multipart_get_count(alternative);
    // The subtype is the outer loop, so plain text is preferred even when the HTML part comes
    // first. The search covers direct children: text nested in a multipart/related is not seen
    // here, and without a direct match the last part is taken.
    for (const char* subtype : {"plain", "html"}) {
      for (int i = 0; i < count; ++i) {
        GMimeObject* part = g_mime_multipart_get_part(alternative, i);
        if (g_mime_content_type_is_type(g_mime_object_get_content_type(part), "text", subtype)) {
          return part;
        }
      }
    }
    return g_mime_multipart_get_part(alternative, count - 1);
  }

  void Leaf(GMimePart* part) {
    GMimeContentType* type = g_mime_object_get_content_type(GMIME_OBJECT(part));
    const bool plain = g_mime_content_type_is_type(type, "text", "plain");
    const bool html = g_mime_content_type_is_type(type, "text", "html");
    std::string bytes = Decoded(part);
    // The first text part not marked as an attachment becomes the message text. Later text parts,
    // such as a footer added by a list, are attached under their own name or a default one.
    if (!has_text_ && (plain || html) && !g_mime_part_is_attachment(part)) {
      const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
      ConvertedText utf8 = ToUtf8(bytes, Text(charset));
      // Characters are counted as changed on both conversions, here on the way to UTF-8 and in
      // SetText on the way to the post office's set.
      mail_.changed_characters += utf8.changed;
      SetText(html ? HtmlToText(utf8.text) : utf8.text);
      return;
    }
    Attach(NameOf(GMIME_OBJECT(part), DefaultName(type)), bytes);
  }

  void SetText(const std::string& utf8) {
    // Set before the text is looked at, so an empty first text part still counts as the text and a
    // second one becomes an attachment.
    has_text_ = true;
    ConvertedText converted;
    // The result is not tested because ConvertInternetMail has already tried this character set
    // before any part is read.
    FromUtf8(utf8, context_.charset, converted);
    mail_.changed_characters += converted.changed;
    std::string_view rest = converted.text;
    // Lines may end in LF or CR LF. "a\r\nb\r\n" gives two lines: after "b" nothing is left, so
    // the last line end adds no empty line, while blank lines in between are kept.
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      if (line.ends_with('\r')) line.remove_suffix(1);
      mail_.text.emplace_back(line);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }

  static std::string DefaultName(GMimeContentType* type) {
    if (g_mime_content_type_is_type(type, "text", "plain")) return "part.txt";
    if (g_mime_content_type_is_type(type, "text", "html")) return "part.html";
    return "part.bin";
  }

  static std::string NameOf(GMimeObject* object, const std::string& fallback) {
    const std::string name =
        GMIME_IS_PART(object) ? Text(g_mime_part_get_filename(GMIME_PART(object))) : "";
    return name.empty() ? fallback : OneLine(name);
  }

  static std::string Decoded(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (content == nullptr) return "";
    Owned<GMimeStream> stream(g_mime_stream_mem_new());
    // Writing the wrapper's content undoes the transfer encoding, so base64 or quoted-printable
    // parts arrive as their real bytes. ObjectBytes, in contrast, writes an object in its encoded
    // form.
    g_mime_data_wrapper_write_to_stream(content, stream.get());
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    return std::string(reinterpret_cast<const char*>(array->data), array->len);
  }

  static std::string ObjectBytes(GMimeObject* object) {
    Owned<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, nullptr, stream.get());
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    return std::string(reinterpret_cast<const char*>(array->data), array->len);
  }

  void Attach(const std::string& name, std::string bytes) {
    mail_.attachments.push_back({name, std::move(bytes)});
  }

  const GatewayContext& context_;
  InternetMail& mail_;
  bool has_text_ = false;
};

// The caller owns the returned message and must wrap it in Owned. The stream and parser references
// made here are dropped on return; the message keeps what it still needs by its own references.
GMimeMessage* Parse(std::string_view bytes) {
  EnsureGMime();
  Owned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  Owned<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  return g_mime_parser_construct_message(parser.get(), nullptr);
}

}  // namespace

// Looser than IsPlainAsciiAddress: bytes of 0x80 and above pass. Blanks, control characters,
// quotes, brackets and list separators are refused, both parts must be non-empty, and 254 bytes is
// the limit.
bool IsPlainAddress(std::string_view address) {
  const size_t at = address.rfind('@');
  if (at == 0 || at == std::string_view::npos || at + 1 == address.size()) return false;
  if (address.size() > 254) return false;
  for (char c : address) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || std::string_view("\"(),:;<>[\\]").find(c) != std::string::npos) {
      return false;
    }
  }
  return true;
}

bool IsCommandAddress(std::string_view address, const GatewayContext& context) {
  const std::string_view local = address.substr(0, address.rfind('@'));
  // The suffix is 8 bytes long and the local part must be longer, so "-request" with no list name
  // before it does not match. The list name in front is not looked up here.
  return (local.size() > 8 && EqualsIgnoreCase(local.substr(local.size() - 8), "-request")) ||
         IsListedName(local, context.list_proc_name);
}

bool IsListAddress(std::string_view address, const GatewayContext& context) {
  const std::string_view local = address.substr(0, address.rfind('@'));
  for (const std::string& list : context.lists) {
    if (EqualsIgnoreCase(list, local)) return true;
  }
  return false;
}

// Automatic mail is kept aside whoever it is for. Bulk and list mail may still go to lists, so it
// is kept aside as soon as one recipient is no list: mail marked "Precedence: list" for both
// "news" and "news-request" is held because of the second. An empty result means the mail can go
// on.
std::string KeptAsideReason(const InternetMail& mail, const GatewayContext& context) {
  if (mail.not_answered.empty()) return "";
  if (mail.automatic) return mail.not_answered;
  for (const std::string& recipient : mail.recipients) {
    if (!IsListAddress(recipient, context)) {
      return mail.not_answered + " to " + recipient + ", which is no list";
    }
  }
  return "";
}

// Returns an empty string on success, else the reason. The mail is reset first, so nothing of an
// earlier message remains, but after a failure it may be partly filled and should not be used.
std::string ConvertInternetMail(std::string_view bytes, const GatewayContext& context,
                                InternetMail& mail) {
  mail = InternetMail();
  ConvertedText probe;
  // This trial conversion serves to find out whether the character set is known; its output is not
  // used. Later calls ignore the result of FromUtf8 and rely on this test.
  if (!FromUtf8("", context.charset, probe)) {
    return "the post office's character set \"" + context.charset + "\" is unknown";
  }
  Owned<GMimeMessage> message(Parse(bytes));
  if (message == nullptr) return "not an Internet message";
  std::vector<std::string> from;
  Mailboxes(g_mime_message_get_from(message.get()), from);
  if (from.empty()) return "no From: address";
  // With several From: addresses the first one counts as the sender.
  mail.sender = from.front();
  if (!IsPlainAddress(mail.sender)) {
    return "a From: address the post office cannot carry: \"" + OneLine(mail.sender) + "\"";
  }
  mail.recipients = Recipients(message.get(), context);
  if (mail.recipients.empty()) return "no recipient of " + context.domain;
  ConvertedText subject;
  // The subject is made one line before it is converted, so the length limit applies to its UTF-8
  // bytes. Both conversions add to the same count that the body text adds to later.
  ConvertedText utf8 = ToUtf8(OneLine(Text(g_mime_message_get_subject(message.get()))), "UTF-8");
  FromUtf8(utf8.text, context.charset, subject);
  mail.subject = subject.text;
  mail.changed_characters += utf8.changed + subject.changed;
  mail.date = PostOfficeDate(message.get());
  mail.priority = Priority(message.get());
  mail.thread_block = ThreadBlock(message.get(), context);
  // Has to follow the check of the sender, as NotAnswered splits the address at its "@".
  mail.not_answered = NotAnswered(message.get(), mail.sender, context, mail.automatic);
  PartReader reader(context, mail);
  GMimeObject* body = g_mime_message_get_mime_part(message.get());
  if (body != nullptr) reader.Read(body);
  return "";
}

}  // namespace mailvane::po
