/*
 * Builds the .eml bytes of a Message and writes them to the mail outbox as a new file.
 * queueMessage encodes before it prepares the folder, so a refused message leaves the outbox
 * alone. encodeMessage checks the recipients, the subject and the attachments before it appends
 * any header, and the later steps lean on that: they put these values between CR LF, commas and
 * quotes without escaping them. Refusals pass through refuse, which logs the reason and hands it
 * back. The one state kept between calls is a random generator per thread.
 */
#include "platform/mail/message.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <random>

#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/outbox.h"

namespace mail {
namespace {

constexpr const char* kCRLF = "\r\n";

bool isASCII(const std::string& text) {
  // Read as unsigned char: where plain char is signed, bytes from 0x80 up would be negative and
  // pass as ASCII.
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Encoded words for a header text that is not plain ASCII: each carries at
// most 45 bytes (whole characters), so none runs past 75 characters, and
// they stand on folded lines of their own.
std::string headerText(const std::string& text) {
  if (isASCII(text)) return text;
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    // 45 bytes make 60 base64 characters, 72 with the 12 around them. With 30 two-byte characters,
    // byte 45 is the second half of one, so end backs up to 44 and the two words carry 44 and 16
    // bytes.
    size_t end = std::min(text.size(), start + 45);
    // Back up to the start of a character.
    while (end < text.size() && end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // Backing up reached the start, so the text is not valid UTF-8 here. Cutting at 45 bytes
    // anyway keeps the loop moving; an empty chunk would repeat forever.
    if (end == start) end = std::min(text.size(), start + 45);
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64(reinterpret_cast<const uint8_t*>(text.data() + start), end - start) + "?=";
    start = end;
  }
  return out;
}

// A token fit for a quoted MIME parameter or a type: printable ASCII
// without quotes, backslashes or semicolons.
bool isPlainToken(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    // A slash is refused too: it keeps paths out of file names, and leaves isMimeType with exactly
    // one, as "a/b/c" fails on its second part "b/c".
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\' || c == ';' || c == '/') return false;
  }
  return true;
}

bool isMimeType(const std::string& type) {
  const size_t slash = type.find('/');
  return slash != std::string::npos && isPlainToken(type.substr(0, slash)) && isPlainToken(type.substr(slash + 1));
}

void appendBase64Lines(std::string& out, const uint8_t* data, size_t size) {
  const std::string encoded = base64(data, size);
  // 76 characters is the longest encoded line MIME allows. 100 bytes encode to 136 characters, so
  // lines of 76 and 60; the last one also ends in CR LF, so a boundary can follow at the start of
  // a line. Empty data adds no line.
  for (size_t i = 0; i < encoded.size(); i += 76) {
    out += encoded.substr(i, 76);
    out += kCRLF;
  }
}

std::string randomHex(int digits) {
  // One generator per thread, seeded at its first use, so calls need no lock.
  static thread_local std::mt19937_64 random(std::random_device{}());
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < digits; ++i) text += hex[random() & 15];
  return text;
}

std::string dateHeader() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
  return text;
}

bool refuse(std::string* error, const std::string& reason) {
  // Logged through "%s" because a reason can hold a folder path, whose percent signs must not be
  // read as a format.
  fnd::logf("mail: %s", reason.c_str());
  if (error) *error = reason;
  return false;
}

}  // namespace

bool hasControlCharacter(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // C2 alone is no control: C2 A0, the no-break space, passes, as does a C2 that ends the text.
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      return true;
    }
  }
  return false;
}

std::string base64(const uint8_t* data, size_t size) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for sizes 0 and 1. One or two bytes
  // left over are padded below: "M" (0x4D) gives indexes 19 and 16, so "TQ==".
  for (; i + 2 < size; i += 3) {
    const unsigned v = (unsigned(data[i]) << 16) | (unsigned(data[i + 1]) << 8) | data[i + 2];
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (i + 1 == size) {
    const unsigned v = unsigned(data[i]) << 16;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == size) {
    const unsigned v = (unsigned(data[i]) << 16) | (unsigned(data[i + 1]) << 8);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<fnd::Data> encodeMessage(const Message& message, std::string* error) {
  for (const std::string& recipient : message.to) {
    // Recipients are joined with commas in the To header, so one that holds a comma would read as
    // two.
    if (hasControlCharacter(recipient) || recipient.find(',') != std::string::npos) {
      refuse(error, "a recipient holds a control character or a comma; the message is not written");
      return std::nullopt;
    }
  }
  if (hasControlCharacter(message.subject)) {
    refuse(error, "the subject holds a control character; the message is not written");
    return std::nullopt;
  }
  for (const Attachment& attachment : message.attachments) {
    if (!isMimeType(attachment.mimeType) || !isPlainToken(attachment.fileName)) {
      refuse(error, "an attachment has no plain type or file name; the message is not written");
      return std::nullopt;
    }
  }

  // No search of the content for the boundary is needed: every part is base64, whose alphabet has
  // neither '-' nor '_', so no line of it can look like a boundary.
  const std::string boundary = "=_fotavia_" + randomHex(24);
  std::string out;
  out += "Date: " + dateHeader() + kCRLF;
  out += "Message-ID: <" + randomHex(32) + "@fotavia.localhost>" + kCRLF;
  if (!message.to.empty()) {
    out += "To: ";
    for (size_t i = 0; i < message.to.size(); ++i) out += (i ? ", " : "") + headerText(message.to[i]);
    out += kCRLF;
  }
  out += "Subject: " + headerText(message.subject) + kCRLF;
  out += std::string("MIME-Version: 1.0") + kCRLF;
  out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"" + kCRLF;
  out += kCRLF;
  out += "--" + boundary + kCRLF;
  out += std::string("Content-Type: text/") + (message.bodyIsHTML ? "html" : "plain") + "; charset=UTF-8" + kCRLF;
  // The second CR LF is the empty line that ends the part's headers.
  out += std::string("Content-Transfer-Encoding: base64") + kCRLF + kCRLF;
  appendBase64Lines(out, reinterpret_cast<const uint8_t*>(message.body.data()), message.body.size());
  for (const Attachment& attachment : message.attachments) {
    out += "--" + boundary + kCRLF;
    out += "Content-Type: " + attachment.mimeType + "; name=\"" + attachment.fileName + "\"" + kCRLF;
    out += "Content-Disposition: attachment; filename=\"" + attachment.fileName + "\"" + kCRLF;
    out += std::string("Content-Transfer-Encoding: base64") + kCRLF + kCRLF;
    appendBase64Lines(out, attachment.data.data(), attachment.data.size());
  }
  out += "--" + boundary + "--" + kCRLF;
  return fnd::Data(out.begin(), out.end());
}

bool canQueueMail() { return fnd::prepareOutboxFolder(fnd::outboxFolder("mail"), nullptr); }

std::string queueMessage(const Message& message, std::string* error, int* outboxError) {
  // Stands in when the caller passes no outboxError, so the steps below can set failure without a
  // null check.
  int unused = 0;
  int& failure = outboxError ? *outboxError : unused;
  // Cleared before encoding, so a message refused for its content reports 0.
  failure = 0;
  const auto bytes = encodeMessage(message, error);
  if (!bytes) return {};
  const std::filesystem::path folder = fnd::outboxFolder("mail");
  std::string reason;
  if (!fnd::prepareOutboxFolder(folder, &reason, &failure)) {
    refuse(error, fnd::outboxFailure("mail", failure) + ": " + folder.string());
    return {};
  }
  // A new name each turn: a file already there is never replaced.
  const std::filesystem::path path = fnd::writeNewFile(
      folder, *bytes, [&](int) { return fnd::newOutboxName(folder, {".eml"}) + ".eml"; }, {}, &failure);
  if (path.empty()) {
    // 0 tells the caller that the outbox was not at fault, so a failed write without an errno is
    // given EIO.
    if (failure == 0) failure = EIO;
    refuse(error, fnd::outboxFailure("mail", failure) + ": " + folder.string());
    return {};
  }
  return path.string();
}

std::string escapeHTML(const std::string& text) {
  std::string out;
  // A single pass over the input, so the '&' of an entity just added is not escaped again: "a<b"
  // becomes "a&lt;b".
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace mail
