#include "po/delivery_report.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <memory>

#include "po/internet_mail.h"
#include "po/text_charset.h"
#include "support/text.h"

namespace mailvane::po {
namespace {

struct Unref {
  void operator()(void* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref>;

// The fields of one block of a delivery-status body, names in upper case.
using Fields = std::vector<std::pair<std::string, std::string>>;

std::string FieldValue(const Fields& fields, std::string_view name) {
  for (const auto& [field, value] : fields) {
    if (field == name) return value;
  }
  return "";
}

// The blocks of a delivery-status body (separated by empty lines); a line
// starting with a blank continues the field before it.
std::vector<Fields> StatusBlocks(std::string_view text) {
  std::vector<Fields> blocks(1);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (TrimBlanks(line).empty()) {
      if (!blocks.back().empty()) blocks.emplace_back();
    } else if ((line[0] == ' ' || line[0] == '\t') && !blocks.back().empty()) {
      blocks.back().back().second += " " + TrimBlanks(line);
    } else if (const size_t colon = line.find(':'); colon != std::string::npos) {
      blocks.back().emplace_back(ToUpper(TrimBlanks(line.substr(0, colon))),
                                 TrimBlanks(line.substr(colon + 1)));
    }
  }
  return blocks;
}

// The decoded body of the message/delivery-status part of a
// multipart/report; false when the mail holds none.
bool StatusText(GMimeObject* body, std::string& text) {
  if (body == nullptr || !GMIME_IS_MULTIPART(body)) return false;
  GMimeContentType* type = g_mime_object_get_content_type(body);
  if (!g_mime_content_type_is_type(type, "multipart", "report")) return false;
  const char* report_type = g_mime_content_type_get_parameter(type, "report-type");
  if (report_type == nullptr || !EqualsIgnoreCase(report_type, "delivery-status")) return false;
  GMimeMultipart* multipart = GMIME_MULTIPART(body);
  for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
    GMimeObject* part = g_mime_multipart_get_part(multipart, i);
    GMimeContentType* part_type = g_mime_object_get_content_type(part);
    if (!GMIME_IS_PART(part) ||
        !g_mime_content_type_is_type(part_type, "message", "delivery-status")) {
      continue;
    }
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    if (content == nullptr) return false;
    Owned<GMimeStream> stream(g_mime_stream_mem_new());
    if (g_mime_data_wrapper_write_to_stream(content, stream.get()) < 0) return false;
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    text.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
    return true;
  }
  return false;
}

// What a message says of a delivery: the recipient blocks of its
// delivery-status part, or, for a mail server's notice in a form of its
// own (no such part), that it is one.
struct ReportContent {
  std::vector<Fields> blocks;
  bool server_notice = false;
};

std::string HeaderOf(GMimeMessage* message, const char* field) {
  const char* value = g_mime_object_get_header(GMIME_OBJECT(message), field);
  return value == nullptr ? "" : TrimBlanks(value);
}

// A notice of a mail server without a delivery-status part: sent with an
// empty return path or by a mail daemon, no report of another kind (a
// read receipt is no bounce), and not an automatic reply (Auto-Submitted:
// auto-replied is a vacation program's, never a bounce).
bool IsServerNotice(GMimeMessage* message) {
  GMimeObject* body = g_mime_message_get_mime_part(message);
  GMimeContentType* type = body == nullptr ? nullptr : g_mime_object_get_content_type(body);
  if (type != nullptr && g_mime_content_type_is_type(type, "multipart", "report")) return false;
  if (EqualsIgnoreCase(HeaderOf(message, "Auto-Submitted"), "auto-replied")) return false;
  if (HeaderOf(message, "Return-Path") == "<>") return true;
  InternetAddressList* from = g_mime_message_get_from(message);
  if (from == nullptr || internet_address_list_length(from) == 0) return false;
  InternetAddress* first = internet_address_list_get_address(from, 0);
  if (!INTERNET_ADDRESS_IS_MAILBOX(first)) return false;
  const std::string sender = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(first));
  const std::string local = sender.substr(0, sender.rfind('@'));
  return EqualsIgnoreCase(local, "mailer-daemon") || EqualsIgnoreCase(local, "postmaster");
}

ReportContent ReadReport(std::string_view bytes) {
  EnsureGMime();
  Owned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  Owned<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  Owned<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (message == nullptr) return {};
  std::string text;
  if (!StatusText(g_mime_message_get_mime_part(message.get()), text)) {
    return {{}, IsServerNotice(message.get())};
  }
  ReportContent report{StatusBlocks(text)};
  std::erase_if(report.blocks,
                [](const Fields& block) { return FieldValue(block, "ACTION").empty(); });
  return report;
}

enum class Failure { kNone, kTemporary, kPermanent };

// A failed delivery is permanent for Action: failed, temporary for
// delayed; without either the class of Status: decides (5 or 4).
Failure FailureOf(const Fields& block) {
  const std::string action = ToUpper(FieldValue(block, "ACTION"));
  if (action == "FAILED") return Failure::kPermanent;
  if (action == "DELAYED") return Failure::kTemporary;
  if (action == "DELIVERED" || action == "RELAYED" || action == "EXPANDED") return Failure::kNone;
  const std::string status = FieldValue(block, "STATUS");
  if (status.starts_with("5.")) return Failure::kPermanent;
  if (status.starts_with("4.")) return Failure::kTemporary;
  return Failure::kNone;
}

// The address of a field "rfc822; user@host", "" when it is not plain.
std::string ReportedAddress(const std::string& value) {
  const size_t semicolon = value.find(';');
  std::string address =
      TrimBlanks(semicolon == std::string::npos ? value : value.substr(semicolon + 1));
  if (address.size() > 1 && address.front() == '<' && address.back() == '>') {
    address = address.substr(1, address.size() - 2);
  }
  return IsPlainAddress(address) ? address : "";
}

std::string LocalPart(std::string_view address) {
  return std::string(address.substr(0, address.rfind('@')));
}
std::string DomainPart(std::string_view address) {
  const size_t at = address.rfind('@');
  return at == std::string_view::npos ? "" : std::string(address.substr(at + 1));
}

// The member a variable envelope return path of bounce names
// ("<bounce local part>+user=host@<bounce domain>"), "" when it is none.
std::string VerpMember(const std::string& recipient, const std::string& bounce) {
  const std::string local = LocalPart(recipient);
  const std::string prefix = LocalPart(bounce) + "+";
  if (!EqualsIgnoreCase(DomainPart(recipient), DomainPart(bounce)) ||
      local.size() <= prefix.size() || !EqualsIgnoreCase(local.substr(0, prefix.size()), prefix)) {
    return "";
  }
  std::string member = local.substr(prefix.size());
  const size_t equals = member.rfind('=');
  if (equals == std::string::npos) return "";
  member[equals] = '@';
  return IsPlainAddress(member) ? member : "";
}

void Add(std::vector<FailedDelivery>& out, FailedDelivery failure) {
  for (const FailedDelivery& known : out) {
    if (known.list == failure.list && EqualsIgnoreCase(known.member, failure.member)) return;
  }
  out.push_back(std::move(failure));
}

// The worst failure of the report's recipients.
Failure WorstFailure(const std::vector<Fields>& blocks) {
  Failure worst = Failure::kNone;
  for (const Fields& block : blocks) worst = std::max(worst, FailureOf(block));
  return worst;
}

}  // namespace

std::vector<FailedDelivery> ReadDeliveryReport(std::string_view bytes,
                                               const std::vector<std::string>& recipients,
                                               const BounceContext& context) {
  std::vector<FailedDelivery> out;
  ReportContent report;
  bool read = false;
  for (const std::string& recipient : recipients) {
    for (const auto& [list, bounce] : context.lists) {
      const std::string member = VerpMember(recipient, bounce);
      if (member.empty() && !EqualsIgnoreCase(recipient, bounce)) continue;
      if (!read) {
        report = ReadReport(bytes);
        read = true;
      }
      const std::vector<Fields>& blocks = report.blocks;
      if (!member.empty()) {
        // A mail server's notice in a form of its own names no failure
        // class: the envelope says whose delivery failed, and it counts as
        // permanent.
        const Failure failure = report.server_notice ? Failure::kPermanent : WorstFailure(blocks);
        if (failure != Failure::kNone) Add(out, {list, member, failure == Failure::kPermanent});
        continue;
      }
      for (const Fields& block : blocks) {
        const Failure failure = FailureOf(block);
        std::string address = ReportedAddress(FieldValue(block, "ORIGINAL-RECIPIENT"));
        if (address.empty()) address = ReportedAddress(FieldValue(block, "FINAL-RECIPIENT"));
        if (failure != Failure::kNone && !address.empty()) {
          Add(out, {list, address, failure == Failure::kPermanent});
        }
      }
    }
  }
  return out;
}

std::string BounceRecordLine(const FailedDelivery& failure, const BounceContext& context) {
  return "\"" + failure.list + "\",\"" + failure.member + " at " + context.smtp_gateway + "\",\"" +
         (failure.permanent ? "permanent" : "temporary") + "\",\"" + context.day + "\"";
}

}  // namespace mailvane::po
