/*
 * Turns the raw bytes of a message into plain strings that outlive the GMime objects. ParseMail
 * reads the main header fields, copies the header list, then walks the body tree with ReadParts,
 * which sorts the leaf parts into text and attachments. GMime objects are reference counted and
 * several getters lend pointers into the message, so values are copied before the message is
 * released at the end.
 */
#include "testing/parsed_mail.h"

#include <gmime/gmime.h>
#include <strings.h>

namespace mailvane::testing {
namespace {

std::string Addresses(InternetAddressList* list) {
  if (list == nullptr) return "";
  // The list is lent by the message, but this string is newly allocated and must be freed with
  // g_free.
  char* text = internet_address_list_to_string(list, nullptr, FALSE);
  std::string result = text != nullptr ? text : "";
  g_free(text);
  return result;
}

std::string Decoded(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (content == nullptr) return "";
  GMimeStream* stream = g_mime_stream_mem_new();
  // Writing the wrapper to a stream undoes the transfer encoding, such as base64. The byte array
  // belongs to the stream, so it is copied before the stream is released.
  g_mime_data_wrapper_write_to_stream(content, stream);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
  std::string result(reinterpret_cast<const char*>(bytes->data), bytes->len);
  g_object_unref(stream);
  return result;
}

std::string TypeOf(GMimeObject* object) {
  char* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(object));
  std::string result = type;
  g_free(type);
  return result;
}

// Walks nested multiparts depth first, so parts are recorded in message order. A leaf that is not
// a GMimePart, such as an embedded message, is left out.
void ReadParts(GMimeObject* body, ParsedMail& mail) {
  if (GMIME_IS_MULTIPART(body)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(body);
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
      ReadParts(g_mime_multipart_get_part(multipart, i), mail);
    }
    return;
  }
  if (!GMIME_IS_PART(body)) return;
  GMimePart* part = GMIME_PART(body);
  const char* name = g_mime_part_get_filename(part);
  // The first part without a file name becomes the text, even if it is empty, because text_type
  // marks the place as taken. Later unnamed parts become attachments with an empty name.
  if (name == nullptr && mail.text_type.empty()) {
    mail.text_type = TypeOf(body);
    mail.text = Decoded(part);
    return;
  }
  mail.attachments.emplace_back(name != nullptr ? name : "", Decoded(part));
  mail.attachment_types.push_back(TypeOf(body));
}

}  // namespace

std::string ParsedMail::Field(const std::string& name) const {
  for (const auto& [field, value] : fields) {
    if (strcasecmp(field.c_str(), name.c_str()) == 0) return value;
  }
  return "";
}

ParsedMail ParseMail(const std::string& bytes) {
  // A static local runs g_mime_init once, at the first parse, however many messages a test reads.
  static const bool initialized = [] {
    g_mime_init();
    return true;
  }();
  (void)initialized;
  ParsedMail mail;
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  g_object_unref(parser);
  g_object_unref(stream);
  // A failed parse returns with parsed still false and the other fields empty.
  if (message == nullptr) return mail;
  mail.parsed = true;
  const char* subject = g_mime_message_get_subject(message);
  mail.subject = subject != nullptr ? subject : "";
  mail.from = Addresses(g_mime_message_get_from(message));
  mail.to = Addresses(g_mime_message_get_to(message));
  mail.reply_to = Addresses(g_mime_message_get_reply_to(message));
  const char* id = g_mime_message_get_message_id(message);
  mail.message_id = id != nullptr ? id : "";
  GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
  for (int i = 0; i < g_mime_header_list_get_count(headers); ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
    const char* raw = g_mime_header_get_raw_value(header);
    // Unfolded, without the blank after the colon.
    std::string value;
    // Only the line breaks of a folded field go: "a\r\n b" becomes "a b", since the continuation's
    // own blank stays.
    for (const char* c = raw != nullptr ? raw : ""; *c != '\0'; ++c) {
      if (*c != '\r' && *c != '\n') value += *c;
    }
    // For a value of blanks alone the search gives npos, and erase then empties the string.
    value.erase(0, value.find_first_not_of(" \t"));
    mail.fields.emplace_back(g_mime_header_get_name(header), value);
  }
  ReadParts(g_mime_message_get_mime_part(message), mail);
  g_object_unref(message);
  return mail;
}

}  // namespace mailvane::testing
