#pragma once
// The programs the editor starts for the person using it: the browser
// through xdg-open, the mail program, the desktop's helpers. They run in the
// environment the editor was started with, not in the editor's own: what the
// process sets for itself (the GL driver's cache layout) is meant for its own
// libraries, and a browser handed those values would run its own GL driver
// with them.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fnd {

// The environment as the process found it, NAME=value entries ending in a
// null pointer, ready for exec. The first call copies it, and later changes
// to the process's environment do not reach the copy: main calls it before
// anything runs, and whatever changes the environment calls it before it
// does (the GL driver cache).
char* const* startingEnvironment();

// Starts `program` with `arguments` (after its own name) in the starting
// environment: it reads nothing (/dev/null), writes its output to the
// descriptor `output` (nowhere, when -1), and its errors where the editor's
// go. Its process id, or -1 with the reason in `error`.
pid_t startUserProgram(const std::filesystem::path& program, std::vector<std::string> arguments, int output,
                       std::string* error);

// Waits for a program startUserProgram started, `name` being what the
// person knows it as ("xdg-open", "the mail program"): empty when it ended
// with status 0, else how it ended, as a text.
std::string waitForUserProgram(pid_t pid, const std::string& name);

}  // namespace fnd
