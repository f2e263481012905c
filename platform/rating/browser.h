#pragma once
// The desktop's web browser, reached through xdg-open found on the PATH: a
// web page opens there. Only an https address is handed over, as the one
// argument after the program, and the program runs from an argument vector,
// never through a shell, so nothing of the address is read as an option or
// a command. Main thread only.

#include <functional>
#include <string>

namespace rating {

// Whether the address is one to hand to the browser: https, with no space,
// quote or control character.
bool isWebPageAddress(const std::string& address);

// Starts xdg-open with the address. `answered` runs on the main queue once
// it has ended: an empty text when it opened the page (exit status 0), else
// what went wrong. False, with the reason in `error` and the log, when the
// address is not one to open or xdg-open could not be found or started
// (then `answered` never runs).
bool openWebPage(const std::string& address, std::function<void(const std::string& error)> answered,
                 std::string* error = nullptr);

}  // namespace rating
