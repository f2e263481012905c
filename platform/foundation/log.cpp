/*
 * Formats log lines and hands them to one replaceable sink, or to stderr when none is set. Each
 * line passes through log(), which holds the sink mutex during the call; a sink must therefore not
 * log or replace the sink itself. A capture is a sink that stores lines under its own second
 * mutex.
 */
#include "platform/foundation/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace fnd {
namespace {

// Built on first use, so logging also works during the static initialization of other files.
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

LogSink& currentSink() {
  static LogSink sink;
  return sink;
}

}  // namespace

void log(std::string_view line) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  if (currentSink()) {
    currentSink()(line);
  } else {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  }
}

std::string printableForLog(std::string_view text, size_t maxShown) {
  std::string out;
  const size_t shown = std::min(text.size(), maxShown);
  for (size_t i = 0; i < shown; ++i) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, are not taken for negative values
    // and escaped.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (text.size() > shown) out += "...";
  return out;
}

void logf(const char* format, ...) {
  char stackBuffer[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf uses up `args`; a second pass for a long line needs its own copy.
  va_copy(copy, args);
  int n = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, args);
  va_end(args);
  if (n < 0) {
    va_end(copy);
    log(format);
    return;
  }
  // n leaves out the terminator: 511 characters still fit the buffer, 512 take the heap path.
  if (static_cast<size_t>(n) < sizeof stackBuffer) {
    va_end(copy);
    log(std::string_view(stackBuffer, static_cast<size_t>(n)));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, copy);
  va_end(copy);
  big.resize(static_cast<size_t>(n));
  log(big);
}

LogSink setLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  LogSink previous = std::move(currentSink());
  currentSink() = std::move(sink);
  return previous;
}

LogCapture::LogCapture() {
  previous_ = setLogSink([this](std::string_view line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(line);
  });
}

// setLogSink waits for a line being delivered, so no call reaches this object afterwards. Nested
// captures must end in reverse order, or a dead one's sink would be restored.
LogCapture::~LogCapture() { setLogSink(std::move(previous_)); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

size_t LogCapture::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_.size();
}

size_t LogCapture::countContaining(std::string_view text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const auto& line : lines_) {
    if (line.find(text) != std::string::npos) ++n;
  }
  return n;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace fnd
