#pragma once
// The log sink: one plain line per failure. By default lines go to stderr;
// tests install a capture to read what was logged.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

// Writes one line (without a trailing newline) to the current sink.
void log(std::string_view line);

// printf-style form of log().
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces the sink; an empty function restores the default (stderr).
// Returns the previous sink.
using LogSink = std::function<void(std::string_view)>;
LogSink setLogSink(LogSink sink);

// Text read from a file or typed by a user, made fit for a log line: control
// bytes are shown as \xNN and only the first maxShown bytes are kept, with
// "..." when more followed, so a damaged file cannot flood or garble the log.
std::string printableForLog(std::string_view text, size_t maxShown = 64);

// Collects every line logged while it lives (from any thread), and restores
// the previous sink when it is destroyed.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  size_t count() const;
  // Number of captured lines that contain the given text.
  size_t countContaining(std::string_view text) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  LogSink previous_;
};

}  // namespace fnd
