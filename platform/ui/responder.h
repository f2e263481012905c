#pragma once
// ui::Responder: an object that can handle touches and keys, and the chain
// along which unhandled touches and keys travel.
//
// The chain: a view -> its view controller, when the view is that
// controller's root view -> the view's superview -> ... -> the window -> the
// application. A controller's next responder is its root view's superview.
// The default handlers pass the touches on to the next responder, so an
// override that handles a touch simply does not call the base. Keys start at
// the window's focused view (Window::focusedView) and travel the same way;
// without a focused view they start at the window, which offers them to the
// buttons they belong to (View::performKeyEquivalent) before passing them on.
//
// Responders are owned by std::shared_ptr (views, controllers) or are the
// process's application object; everything here runs on the main thread.

#include <memory>
#include <string_view>

#include "platform/ui/key.h"
#include "platform/ui/touch.h"

namespace ui {

class Responder : public std::enable_shared_from_this<Responder> {
 public:
  Responder() = default;
  virtual ~Responder() = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }

  virtual void touchesBegan(const TouchSet& touches, const Event& event);
  virtual void touchesMoved(const TouchSet& touches, const Event& event);
  virtual void touchesEnded(const TouchSet& touches, const Event& event);
  virtual void touchesCancelled(const TouchSet& touches, const Event& event);

  virtual void keyDown(Key key);
  // Typed text, always valid UTF-8 and never empty.
  virtual void insertText(std::string_view utf8);
};

}  // namespace ui
