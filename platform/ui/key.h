#pragma once
// The keys the views hear besides the text typed (which arrives as UTF-8
// through Responder::insertText).

namespace ui {

enum class Key {
  Backspace,
  Delete,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  Return,
  Escape,
  Tab,
};

}  // namespace ui
