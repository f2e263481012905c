#pragma once
// PXPreviewViewController: owns the GL preview view that fills the screen
// above the 60-point bottom band, behind every panel. The root screen shows
// one preview controller at a time (the one of the panel on top); most
// panels and the main menu bar share one instance (PXPanelViewController),
// whose view is the main preview the edit stack draws into. Panels that draw
// guides over the photo name a subclass that makes its own preview view.
//
// Main thread only.

#include <functional>
#include <memory>

#include "engine/preview_view.h"
#include "platform/ui/view_controller.h"

class PXPreviewViewController : public ui::ViewController {
 public:
  PXPreviewViewController();
  ~PXPreviewViewController() override;

  // A PXGLPreviewView of the screen's width and previewAreaHeight() at the
  // top of the screen. Without GL a plain view of that frame stands in
  // (logged), so the screen still works.
  void loadView() override;

  // Hooks: sent by the root screen just before it shows the controller, and
  // by panels that start over; nothing here.
  virtual void prepareShow() {}
  virtual void reset() {}
  // Shows the application state's preview result; without one the view
  // keeps what it shows.
  void updateDataBeforeShowing();
  // Becomes a child of the root controller, its view at the back of the
  // root view, fully opaque.
  void show();
  // Off the screen 1 ms later; the completion runs at once.
  void hideCompletion(std::function<void()> completion);

  // The view as a preview view (nullptr when GL was missing).
  std::shared_ptr<PXGLPreviewView> previewView();

 protected:
  // The frame every preview view takes unless its subclass says otherwise.
  static gfx::Rect previewFrame();
};

// Registers the preview controllers made by class name.
void registerPreviewViewControllerClasses();
