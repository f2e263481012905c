#pragma once
// What the confirm/cancel bar asks of its panel. Every operation is
// optional.

class PXPanelGadgetDelegate {
 public:
  virtual ~PXPanelGadgetDelegate() = default;
  // True when the panel took the confirm (it hands its step to the edit
  // stack and hides itself). A panel may refuse, for instance while its
  // preview animates; the bar then stays with it. A panel that does not
  // implement confirm refuses it.
  virtual bool confirmAction() { return false; }
  virtual void cancelAction() {}
  virtual void resetAction() {}
  virtual void compareDownAction() {}
  virtual void compareUpAction() {}
  virtual void helpAction() {}
};
