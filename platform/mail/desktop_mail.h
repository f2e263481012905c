#pragma once
// The desktop's own mail program, reached through xdg-email: a new mail
// with a subject, a body and attached files opens there, for the user to
// address and send.
//
// A mail program counts as set up when xdg-email is on the PATH and the
// desktop names a program for mailto: links (xdg-mime). The environment
// variable FOTAVIA_MAIL_PROGRAM, when set, decides instead: "none" (or
// empty) for no mail program, else the path of a program that is run in
// xdg-email's place with the same arguments (tests record them).
//
// Programs run from an argument vector, never through a shell, so no text
// of a mail is ever read as a command. Main thread only.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mail {

struct DesktopMail {
  std::vector<std::string> to;
  std::string subject;
  std::string body;  // plain text
  std::vector<std::filesystem::path> attachments;  // files that exist
};

// The program to hand mail to, or nothing when none is set up.
std::optional<std::filesystem::path> desktopMailProgram();

// The program's arguments for the mail (without the program itself). A
// recipient that would read as an option (a leading "-") or holds a control
// character is left out, with one log line.
std::vector<std::string> desktopMailArguments(const DesktopMail& mail);

// Starts the program with the mail. `answered` runs on the main queue once
// the program has ended: an empty text when it took the mail (exit status
// 0), else what went wrong. False, with the reason in `error` and the log,
// when the program could not be started (then `answered` never runs).
bool openInDesktopMail(const std::filesystem::path& program, const DesktopMail& mail,
                       std::function<void(const std::string& error)> answered, std::string* error = nullptr);

}  // namespace mail
