#pragma once
// The keys the views hear besides the text typed (which arrives as UTF-8
// through Responder::insertText). Shortcuts arrive as the editing commands
// they stand for (the hosts map the modifiers), so no view reads modifier
// state.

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
  PageUp,
  PageDown,
  // The start and the end of the whole text (Ctrl+Home, Ctrl+End).
  TextStart,
  TextEnd,
  // Left, Right, Home, End, Up, Down, Page Up, Page Down and the text's
  // start and end that move the caret and keep the selection's other end
  // where it is (Shift held).
  SelectLeft,
  SelectRight,
  SelectHome,
  SelectEnd,
  SelectUp,
  SelectDown,
  SelectPageUp,
  SelectPageDown,
  SelectTextStart,
  SelectTextEnd,
  SelectAll,
  Copy,
  Cut,
  Paste,
};

}  // namespace ui
