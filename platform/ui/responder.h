#pragma once
// ui::Responder: an object that can handle touches, and the chain along
// which unhandled touches travel.
//
// The chain: a view -> its view controller, when the view is that
// controller's root view -> the view's superview -> ... -> the window -> the
// application. A controller's next responder is its root view's superview.
// The default handlers pass the touches on to the next responder, so an
// override that handles a touch simply does not call the base.
//
// Responders are owned by std::shared_ptr (views, controllers) or are the
// process's application object; everything here runs on the main thread.

#include <memory>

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
};

}  // namespace ui
