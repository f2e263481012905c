/*
 * Keeps one replaceable clipboard for the process and falls back to one in memory while none is
 * installed; both are function-local statics, made on first use.
 */
#include "platform/ui/clipboard.h"

#include <utility>

namespace ui {
namespace {

MemoryClipboard& memoryClipboard() {
  static MemoryClipboard clipboard;
  return clipboard;
}

std::shared_ptr<Clipboard>& installedClipboard() {
  static std::shared_ptr<Clipboard> clipboard;
  return clipboard;
}

}  // namespace

Clipboard& clipboard() {
  if (const auto& installed = installedClipboard()) return *installed;
  return memoryClipboard();
}

std::shared_ptr<Clipboard> setClipboard(std::shared_ptr<Clipboard> clipboard) {
  // installedClipboard() returns a reference, so the exchange writes the static itself.
  return std::exchange(installedClipboard(), std::move(clipboard));
}

}  // namespace ui
