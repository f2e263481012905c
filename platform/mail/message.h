#pragma once
// A mail message and its Internet message form (an .eml file): headers,
// then a MIME multipart/mixed body with the text (plain or HTML, UTF-8) and
// the attachments, each base64-encoded, lines ended by CR LF.
//
// Header values come from the application and the user; one holding a
// control character (a CR or an LF could add headers of its own) is refused
// (one log line) rather than written.

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/binary.h"

namespace mail {

struct Attachment {
  fnd::Data data;
  std::string mimeType;  // "image/jpeg"
  std::string fileName;  // as offered to the reader: no path, no quotes
};

struct Message {
  std::vector<std::string> to;
  std::string subject;
  std::string body;
  bool bodyIsHTML = false;
  std::vector<Attachment> attachments;
};

// nullopt, with the reason in `error` and the log, when a header would be
// unsafe or an attachment's type or name is not plain.
std::optional<fnd::Data> encodeMessage(const Message& message, std::string* error = nullptr);

// Writes the message as a new .eml with a generated name in the mail outbox
// ($FOTAVIA_HOME/Outbox/mail/). The path, or empty with the reason in `error`
// and, when the outbox could not take the file, its errno in `outboxError`
// (0 otherwise).
std::string queueMessage(const Message& message, std::string* error = nullptr, int* outboxError = nullptr);

// Whether mail can be queued now: the mail outbox folder exists or can be
// made, and can be written to.
bool canQueueMail();

// True when the text holds a control character: C0 (CR and LF among them),
// DEL, or a C1 control as UTF-8 (C2 80 to C2 9F). A line break would add
// headers of its own; the others have no business in a header either, and a
// reader may take them as anything.
bool hasControlCharacter(const std::string& text);

// Standard base64 (RFC 4648) with '=' padding, no line breaks.
std::string base64(const uint8_t* data, size_t size);

// Text made safe to stand inside an HTML paragraph.
std::string escapeHTML(const std::string& text);

}  // namespace mail
