#pragma once
// ui::Clipboard: the desktop's clipboard as the text views use it, text only
// (UTF-8). The desktop host puts the window system's clipboard behind it for
// as long as it lives; otherwise (headless, tests) the process keeps one in
// memory.
//
// Main thread only.

#include <memory>
#include <string>
#include <string_view>

namespace ui {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The text it holds: empty when it holds none (or only something else,
  // such as a picture). Not necessarily valid UTF-8: it may come from any
  // program.
  virtual std::string text() = 0;
  virtual void setText(std::string_view utf8) = 0;
};

// A clipboard that lives in this process alone.
class MemoryClipboard final : public Clipboard {
 public:
  std::string text() override { return text_; }
  void setText(std::string_view utf8) override { text_ = utf8; }

 private:
  std::string text_;
};

// The clipboard the views copy to and paste from.
Clipboard& clipboard();
// Puts `clipboard` in place of the one in use (nullptr: the process's
// memory clipboard again) and returns the one it replaced, or nullptr when
// that was the memory clipboard.
std::shared_ptr<Clipboard> setClipboard(std::shared_ptr<Clipboard> clipboard);

}  // namespace ui
