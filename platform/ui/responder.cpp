/*
 * Gives each touch and key handler the same default: forward the call unchanged to
 * nextResponder(). Where that returns null the chain ends and the event is dropped. The local
 * shared_ptr keeps the next responder alive during the call.
 */
#include "platform/ui/responder.h"

namespace ui {

void Responder::touchesBegan(const TouchSet& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesBegan(touches, event);
}

void Responder::touchesMoved(const TouchSet& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesMoved(touches, event);
}

void Responder::touchesEnded(const TouchSet& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesEnded(touches, event);
}

void Responder::touchesCancelled(const TouchSet& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesCancelled(touches, event);
}

void Responder::keyDown(Key key) {
  if (auto next = nextResponder()) next->keyDown(key);
}

void Responder::insertText(std::string_view utf8) {
  if (auto next = nextResponder()) next->insertText(utf8);
}

}  // namespace ui
