/*
 * Copies the process's environment once, starts programs with that copy, and reports how they
 * ended. startUserProgram builds the file actions and the argument vector, passes them to
 * posix_spawn with the result of startingEnvironment, and returns the process id, which
 * waitForUserProgram then reaps and turns into a text.
 */
#include "platform/foundation/user_programs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace fnd {
namespace {

struct Environment {
  std::vector<std::string> entries;
  std::vector<char*> pointers;

  Environment() {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
    pointers.reserve(entries.size() + 1);
    // Pointers are taken only once every entry is in place: a growing vector moves its strings,
    // and a short string's characters move with it.
    for (std::string& entry : entries) pointers.push_back(entry.data());
    pointers.push_back(nullptr);
  }
};

}  // namespace

char* const* startingEnvironment() {
  // Never destroyed: a program may still be started while statics go.
  static const Environment* const starting = new Environment();
  return starting->pointers.data();
}

pid_t startUserProgram(const std::filesystem::path& program, std::vector<std::string> arguments, int output,
                       std::string* error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::string name = program.string();
  std::vector<char*> argv{name.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, and it does not search PATH, so
  // name has to be a path.
  const int failed = ::posix_spawn(&pid, name.c_str(), &actions, nullptr, argv.data(), startingEnvironment());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    if (error) *error = name + " could not be started: " + std::strerror(failed);
    return -1;
  }
  return pid;
}

std::string waitForUserProgram(pid_t pid, const std::string& name) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal handler may interrupt the wait; only then is it tried again.
    if (errno != EINTR) return "the end of " + name + " could not be read";
  }
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    return code == 0 ? std::string() : name + " ended with status " + std::to_string(code);
  }
  return name + " was stopped";
}

}  // namespace fnd
