#pragma once
// The outbox: where mail and posts wait, since nothing here goes out over a
// network. Each service has a folder $FOTAVIA_HOME/Outbox/<service>/; what
// is queued there gets a generated name (time of queueing and a random
// part), never a name taken from a caption or other outside text, and is
// written atomically.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/foundation/binary.h"

namespace fnd {

// homeRoot()/Outbox/<service>; not created here. `service` is one of the
// fixed folder names of the callers ("mail", "twitter", ...).
std::filesystem::path outboxFolder(std::string_view service);

// The folder, made when missing; false with the reason when it cannot be
// made or something else stands at its place, and the errno of the failure
// in `errorNumber` (ENOTDIR when something else stands there).
bool prepareOutboxFolder(const std::filesystem::path& folder, std::string* error, int* errorNumber = nullptr);

// Why an outbox could not take a file, told after a colon and followed by
// the folder: "the mail outbox cannot be written", "the disk of the
// Twitter outbox is full". `owner` names whose outbox it is ("mail",
// "Twitter"); `error` is the errno of the failure.
std::string outboxFailure(std::string_view owner, int error);

// A new base name "YYYYMMDD-HHMMSS-xxxxxxxx" that no file "<name><ext>" in the
// folder has for any of the extensions.
std::string newOutboxName(const std::filesystem::path& folder, std::initializer_list<std::string_view> extensions);

}  // namespace fnd
