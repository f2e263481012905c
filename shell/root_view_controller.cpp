/*
 * Arranges the app's one root view: a preview at the back, the logo over it, then editing panels,
 * then bottom bars, with a name label and a re-edit panel added in front. Panel and bar
 * transitions set the start state without animation, animate to the end state, and tidy up in a
 * completion that holds the controller weakly. A popped controller stays in its stack, marked in
 * leaving_, until its animation ends, so code that looks for the current panel or bar has to skip
 * marked entries. Pushing a normal panel takes the previous one's view off the screen but keeps
 * its stack entry for the way back.
 */
#include "shell/root_view_controller.h"

#include <algorithm>

#include "engine/core_data_manager.h"
#include "editor/filter_manager.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/ui/animation.h"
#include "platform/ui/image_named.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"
#include "shell/panel_view_controller.h"
#include "shell/preview_view_controller.h"

namespace {

constexpr const char* kLogoImage = "logo";
constexpr const char* kNameLabelFont = "AvenirNextCondensed-Regular";

}  // namespace

PXRootViewController::PXRootViewController() = default;
PXRootViewController::~PXRootViewController() = default;

double PXRootViewController::screenHeight() const { return ui::mainScreen().size.height; }

void PXRootViewController::loadView() {
  // A view that is loaded anew starts with no record of controllers whose views sat in the old
  // one.
  currentPreviewViewController_.reset();
  panelViewControllerStack_.clear();
  bottomPanelViewControllerStack_.clear();
  const gfx::Size screen = ui::mainScreen().size;
  auto root = std::make_shared<ui::View>(gfx::makeRect(0, 0, screen.width, screen.height));
  root->setBackgroundColor(gfx::Color::rgb(0.2, 0.2, 0.2, 1.0));
  root->setUserInteractionEnabled(true);
  setView(root);
}

void PXRootViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  topPanelViewController_ = fnd::ClassRegistry<PXPanelViewController>::shared().make(kTopPanelClassName);
  if (topPanelViewController_) {
    pushBottomPanel(topPanelViewController_);
  } else {
    fnd::logf("PXRootViewController: no %s is registered; the screen starts without its main menu bar",
              kTopPanelClassName);
  }
  // The preview has to be in the root view before the logo is made, because showLogo places the
  // logo directly above it.
  showPreview(topPreviewViewController());
  showLogo();
}

std::shared_ptr<PXPreviewViewController> PXRootViewController::topPreviewViewController() const {
  // Without a main bar the shared preview is used, so the screen still has something to show.
  if (topPanelViewController_) return topPanelViewController_->previewViewController();
  return PXPanelViewController::commonPreviewViewController();
}

// ---- Logo

void PXRootViewController::showLogo() {
  if (logoView_) return;
  std::shared_ptr<gfx::Image> image = ui::imageNamed(kLogoImage);
  if (!image) return;  // imageNamed has said why
  const gfx::Size screen = ui::mainScreen().size;
  const gfx::Size size = image->size();
  double x = (screen.width - size.width) * 0.5;
  double y = (screen.height - size.height) * 0.5;
  if (screenScale() > 2) {
    x += 1;
    y += 1;
  }
  logoView_ = std::make_shared<ui::ImageView>(std::move(image));
  logoView_->setFrame(gfx::makeRect(x, y, size.width, size.height));

  const std::shared_ptr<ui::View> root = view();
  const std::shared_ptr<PXPreviewViewController> preview = topPreviewViewController();
  // The logo belongs over the photo but under panels and bars. If the preview is not in the root
  // view, index 0 still keeps the logo behind everything else.
  if (preview && preview->isViewLoaded() && preview->view()->superview() == root) {
    root->insertSubviewAbove(logoView_, preview->view().get());
  } else {
    root->insertSubviewAt(logoView_, 0);
  }
  logoView_->setUserInteractionEnabled(true);
  // The root controller owns the logo, which owns the recognizer; a strong capture here would
  // close that circle and keep them all alive.
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  auto tap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
    if (auto self = weak.lock()) static_cast<PXRootViewController&>(*self).handleGesture(recognizer);
  });
  logoView_->addGestureRecognizer(tap);
}

void PXRootViewController::hideLogo() {
  if (!logoView_) return;
  logoView_->removeFromSuperview();
  logoView_.reset();
}

void PXRootViewController::handleGesture(ui::GestureRecognizer&) {
  if (logoView_) shakeAnimationForView(*logoView_);
}

void PXRootViewController::shakeAnimationForView(ui::View& view) {
  const gfx::Point at = view.center();
  // One pass goes from the right of the centre to the left, and autoreverses brings it back. Both
  // ends are taken from the view's present centre.
  ui::BasicAnimation shake = ui::BasicAnimation::position({at.x + kShakeDistance, at.y}, {at.x - kShakeDistance, at.y});
  shake.duration = kShakeDuration;
  shake.autoreverses = true;
  shake.repeatCount = kShakeCount;
  view.addAnimation(shake);
}

// ---- Preview

void PXRootViewController::showPreview(const std::shared_ptr<PXPreviewViewController>& preview) {
  // Panels that share a preview reach this with the current one, and it then stays in place
  // untouched: prepareShow is not sent and the view is not taken out and put back.
  if (!preview || preview == currentPreviewViewController_) return;
  // The hook runs while the old preview is still on the screen. The old one is then removed
  // without a fade before the new one goes in at the back.
  preview->prepareShow();
  if (currentPreviewViewController_) {
    if (currentPreviewViewController_->isViewLoaded()) currentPreviewViewController_->view()->removeFromSuperview();
    currentPreviewViewController_->removeFromParentViewController();
  }
  preview->show();
  currentPreviewViewController_ = preview;
}

// ---- Normal stack

void PXRootViewController::insertBelowMenuBar(const std::shared_ptr<ui::View>& panelView) {
  const std::shared_ptr<ui::View> root = view();
  // Each bar is brought to the front when pushed, so the first one found here is the lowest, and a
  // panel placed under it is under all the bars. With no bar in the root view the name label is
  // the limit, and with neither the panel simply goes in front.
  for (const auto& bar : bottomPanelViewControllerStack_) {
    if (bar->isViewLoaded() && bar->view()->superview() == root) {
      root->insertSubviewBelow(panelView, bar->view().get());
      return;
    }
  }
  if (nameLabel_ && nameLabel_->superview() == root) {
    root->insertSubviewBelow(panelView, nameLabel_.get());
    return;
  }
  root->addSubview(panelView);
}

std::shared_ptr<PXPanelViewController> PXRootViewController::visibleTop(size_t skip) const {
  // Panels that are leaving are not counted by skip. With A, B and C stacked and C leaving,
  // visibleTop() is B and visibleTop(1) is A.
  for (auto it = panelViewControllerStack_.rbegin(); it != panelViewControllerStack_.rend(); ++it) {
    if (isLeaving(it->get())) continue;
    if (skip == 0) return *it;
    --skip;
  }
  return nullptr;
}

void PXRootViewController::pushNormalPanel(const std::shared_ptr<PXPanelViewController>& panel) {
  if (!panel) return;
  // This must be read before the new panel joins the stack, or it would find the new panel itself.
  const std::shared_ptr<PXPanelViewController> prev = visibleTop();
  const std::shared_ptr<ui::View> panelView = panel->view();
  insertBelowMenuBar(panelView);
  addChildViewController(panel);
  showPreview(panel->previewViewController());
  panelViewControllerStack_.push_back(panel);

  const double H = screenHeight();
  const double h = panelView->frame().height();
  const std::shared_ptr<ui::View> prevView = prev ? prev->view() : nullptr;
  ui::performWithoutAnimation([&] {
    // The panel rises by the smaller of its height and the band. With a band of 60 on a 568-point
    // screen, a 100-point panel goes from 468 to 408, and a 40-point one from 508 to 468.
    setOriginY(*panelView, h > kBandHeight ? H - h : H - kBandHeight);
    panelView->setAlpha(0);
    // prev may still be fading in from an earlier transition; its fade out starts from full
    // opacity.
    if (prevView) prevView->setAlpha(1);
  });
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  ui::animate(
      kTransitionDuration,
      [&] {
        if (prevView) {
          // The old panel sinks by the same measure by which it rose, and its frame keeps that
          // lowered position while it is covered.
          setOriginY(*prevView, prevView->frame().minY() + std::min(prevView->frame().height(), kBandHeight));
          prevView->setAlpha(0);
        }
        setOriginY(*panelView, H - kBandHeight - h);
        panelView->setAlpha(1);
      },
      [weak, prev](bool) {
        auto self = std::static_pointer_cast<PXRootViewController>(weak.lock());
        if (!self || !prev) return;
        const auto& stack = self->panelViewControllerStack_;
        // A quick pop may have brought prev back on top, or may be taking it
        // away itself: then its view is not this push's to remove.
        if (std::find(stack.begin(), stack.end(), prev) == stack.end()) return;
        if (self->isLeaving(prev.get()) || self->visibleTop() == prev) return;
        // Only the view and the child link go. prev stays in the stack, and popNormalPanel
        // attaches both again when it is uncovered.
        prev->view()->removeFromSuperview();
        prev->removeFromParentViewController();
      });
}

void PXRootViewController::popNormalPanel() {
  if (panelViewControllerStack_.empty()) return;
  const std::shared_ptr<PXPanelViewController> top = panelViewControllerStack_.back();
  // The entry stays at the back of the stack until the animation ends, so a second pop during that
  // time does nothing rather than removing the panel underneath.
  if (isLeaving(top.get())) return;  // its pop is under way
  // top is not leaving, so it counts as number 0 and the panel to uncover is number 1. For a stack
  // of one panel this is nullptr, and the main bar's preview returns.
  const std::shared_ptr<PXPanelViewController> below = visibleTop(1);
  const std::shared_ptr<ui::View> topView = top->view();
  const gfx::Rect f = topView->frame();

  std::shared_ptr<ui::View> belowView;
  if (!below) {
    const std::shared_ptr<PXPreviewViewController> preview = topPreviewViewController();
    // The refresh cannot be left to showPreview, which returns at once when this preview is
    // already the current one.
    if (preview) preview->updateDataBeforeShowing();
    showPreview(preview);
  } else {
    belowView = below->view();
    insertBelowMenuBar(belowView);
    // Below the panel that leaves, whatever the insertion found.
    view()->insertSubviewBelow(belowView, topView.get());
    // The push that covered this panel ended its child link, so it is made again here.
    addChildViewController(below);
    ui::performWithoutAnimation([&] { belowView->setAlpha(0); });
    const std::shared_ptr<PXPreviewViewController> preview = below->previewViewController();
    if (preview) preview->updateDataBeforeShowing();
    showPreview(preview);
  }

  leaving_.insert(top.get());
  const double H = screenHeight();
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  ui::animate(
      kTransitionDuration,
      [&] {
        setOriginY(*topView, f.minY() + std::min(f.height(), kBandHeight));
        topView->setAlpha(0);
        if (belowView) {
          belowView->setAlpha(1);
          // The target is worked out from the screen, not from the present frame, because the push
          // left this panel lowered.
          setOriginY(*belowView, H - kBandHeight - belowView->frame().height());
        }
      },
      [weak, top](bool) {
        auto self = std::static_pointer_cast<PXRootViewController>(weak.lock());
        if (!self) return;
        // leaving_ holds bare pointers. The mark is cleared while the captured top still keeps the
        // panel alive, so a later object at the same address cannot be taken for one that is
        // leaving.
        self->leaving_.erase(top.get());
        top->view()->removeFromSuperview();
        top->removeFromParentViewController();
        auto& stack = self->panelViewControllerStack_;
        // letGoOfPanels may have emptied the stack during the animation, so the entry is looked up
        // again rather than assumed to be last.
        if (auto it = std::find(stack.begin(), stack.end(), top); it != stack.end()) stack.erase(it);
      });
}

// ---- Re-edit slot

void PXRootViewController::pushReEditFilterPanel(const std::shared_ptr<PXPanelViewController>& panel) {
  if (!panel) return;
  const std::shared_ptr<ui::View> root = view();
  const std::shared_ptr<PXPreviewViewController> preview = panel->previewViewController();
  // A panel that works on the current preview must not have it added again or faded from 0. Only a
  // different preview is laid over the screen, and currentPreviewViewController_ stays as it is,
  // so the pop has no preview to restore.
  const bool ownPreview = preview && preview != currentPreviewViewController_;
  if (ownPreview) {
    // The preview goes in before the panel so that the panel lies in front of it.
    root->addSubview(preview->view());
    addChildViewController(preview);
  }
  const std::shared_ptr<ui::View> panelView = panel->view();
  root->addSubview(panelView);
  addChildViewController(panel);
  // The slot holds weak references; once the panel is gone, popPanel finds the slot empty and
  // turns to the normal stack.
  reEditFilterPanelViewController_ = panel;
  reEditFilterPreviewViewController_ = preview;

  const double H = screenHeight();
  const double h = panelView->frame().height();
  ui::performWithoutAnimation([&] {
    setOriginY(*panelView, h > kBandHeight ? H - h : H - kBandHeight);
    if (ownPreview) preview->view()->setAlpha(0);
    panelView->setAlpha(0);
  });
  ui::animate(kTransitionDuration, [&] {
    setOriginY(*panelView, H - kBandHeight - h);
    panelView->setAlpha(1);
    if (ownPreview) preview->view()->setAlpha(1);
  });
}

void PXRootViewController::popReEditFilterPanel() {
  const std::shared_ptr<PXPanelViewController> panel = reEditFilterPanelViewController_.lock();
  if (!panel || isLeaving(panel.get())) return;
  const std::shared_ptr<PXPreviewViewController> preview = reEditFilterPreviewViewController_.lock();
  const bool ownPreview = preview && preview != currentPreviewViewController_;
  const std::shared_ptr<ui::View> panelView = panel->view();
  const gfx::Rect f = panelView->frame();
  const std::shared_ptr<ui::ViewController> history = historyViewController_.lock();

  leaving_.insert(panel.get());
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  ui::animate(
      kTransitionDuration,
      [&] {
        // The history view returns to full opacity in the same animation in which the panel fades.
        if (history && history->isViewLoaded()) history->view()->setAlpha(1);
        setOriginY(*panelView, f.minY() + std::min(f.height(), kBandHeight));
        panelView->setAlpha(0);
        if (ownPreview) preview->view()->setAlpha(0);
      },
      [weak, panel, preview, ownPreview](bool) {
        auto self = std::static_pointer_cast<PXRootViewController>(weak.lock());
        if (!self) return;
        self->leaving_.erase(panel.get());
        panel->view()->removeFromSuperview();
        panel->removeFromParentViewController();
        // The comparison is made again because showPreview may have made this preview the current
        // one during the fade, and then its view has to stay.
        if (ownPreview && preview != self->currentPreviewViewController_) {
          preview->view()->removeFromSuperview();
          preview->removeFromParentViewController();
        }
        // Another panel may have taken the slot while this one was fading; its references must not
        // be cleared.
        if (self->reEditFilterPanelViewController_.lock() == panel) {
          self->reEditFilterPanelViewController_.reset();
          self->reEditFilterPreviewViewController_.reset();
        }
      });
}

void PXRootViewController::pushPanel(const std::shared_ptr<PXPanelViewController>& panel) {
  // The state at the moment of the push decides the slot. popPanel does not ask it again but looks
  // at which slot is filled.
  if (PXFilterManager::sharedSingleton().isReEditingFilter()) {
    pushReEditFilterPanel(panel);
  } else {
    pushNormalPanel(panel);
  }
}

void PXRootViewController::popPanel() {
  // The slot that really holds the panel: the re-edit state may have ended
  // (or begun) since the panel was pushed.
  if (reEditFilterPanelViewController_.lock()) {
    popReEditFilterPanel();
  } else {
    popNormalPanel();
  }
}

void PXRootViewController::letGoOfPanels() {
  // The panels are moved to a local list and the slots cleared before any view is touched, so code
  // that runs during a removal sees no panels. Nothing is animated, and the bars and the current
  // preview stay.
  std::vector<std::shared_ptr<PXPanelViewController>> panels = std::move(panelViewControllerStack_);
  panelViewControllerStack_.clear();
  if (auto reEdit = reEditFilterPanelViewController_.lock()) panels.push_back(std::move(reEdit));
  reEditFilterPanelViewController_.reset();
  reEditFilterPreviewViewController_.reset();
  while (!panels.empty()) {
    // Each panel is let go at the end of its round, so they go in order: the re-edit panel first,
    // then the stack from the top down.
    const std::shared_ptr<PXPanelViewController> panel = std::move(panels.back());
    panels.pop_back();
    // A pop still running finds its mark and stack entry gone when it ends, and its removals are
    // then repeated on a detached view.
    leaving_.erase(panel.get());
    if (panel->isViewLoaded()) panel->view()->removeFromSuperview();
    panel->removeFromParentViewController();
  }
}

// ---- Bottom stack

void PXRootViewController::pushBottomPanel(const std::shared_ptr<ui::ViewController>& bar) {
  if (!bar) return;
  const std::shared_ptr<ui::View> root = view();
  const std::shared_ptr<ui::View> barView = bar->view();
  root->addSubview(barView);
  root->bringSubviewToFront(barView.get());
  addChildViewController(bar);
  bottomPanelViewControllerStack_.push_back(bar);

  const double H = screenHeight();
  ui::performWithoutAnimation([&] {
    // The bar starts just below the screen and rises by its own full height, unlike panels, whose
    // travel is limited to the band.
    setOriginY(*barView, H);
    barView->setAlpha(1);
  });
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  ui::animate(
      kTransitionDuration,
      [&] {
        setOriginY(*barView, H - barView->frame().height());
        barView->setAlpha(1);
      },
      [weak, bar](bool) {
        // The bars below are covered now: left on the screen, their icons
        // would show through this bar's blur.
        auto self = std::static_pointer_cast<PXRootViewController>(weak.lock());
        // If the bar is already being popped, popBottomPanel has just made the one below visible,
        // and hiding it again would leave the bottom of the screen empty.
        if (!self || self->isLeaving(bar.get())) return;
        for (const auto& below : self->bottomPanelViewControllerStack_) {
          // Bars pushed above this one during its animation come later in the stack and must stay
          // visible.
          if (below == bar) break;
          if (below->isViewLoaded()) below->view()->setHidden(true);
        }
      });
}

void PXRootViewController::popBottomPanel() {
  for (auto it = bottomPanelViewControllerStack_.rbegin(); it != bottomPanelViewControllerStack_.rend(); ++it) {
    // Only the last entry is looked at: quick repeated calls remove one bar per animation, not
    // several at once.
    if (isLeaving(it->get())) return;  // the top bar is leaving already
    popBottomPanel(*it);
    return;
  }
}

void PXRootViewController::popBottomPanel(const std::shared_ptr<ui::ViewController>& bar) {
  auto& stack = bottomPanelViewControllerStack_;
  // The bar may sit anywhere in the stack. One that is not in it, or is on its way out, is
  // ignored.
  if (!bar || std::find(stack.begin(), stack.end(), bar) == stack.end() || isLeaving(bar.get())) return;
  const std::shared_ptr<ui::View> barView = bar->view();
  const gfx::Rect f = barView->frame();
  leaving_.insert(bar.get());
  // The bar it uncovers shows again as it leaves.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    // With bars A, B and C, popping C shows B again. Popping B from the middle stops at C, which
    // is visible already, so A stays hidden.
    if (*it == bar || isLeaving(it->get())) continue;
    if ((*it)->isViewLoaded()) (*it)->view()->setHidden(false);
    break;
  }
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  ui::animate(
      kTransitionDuration,
      [&] {
        setOriginY(*barView, f.minY() + f.height());
        barView->setAlpha(1);
      },
      [weak, bar](bool) {
        // The completion holds its own copy of bar, because the argument may refer to the very
        // stack entry that is erased below.
        auto self = std::static_pointer_cast<PXRootViewController>(weak.lock());
        if (!self) return;
        self->leaving_.erase(bar.get());
        bar->view()->removeFromSuperview();
        bar->removeFromParentViewController();
        auto& stack = self->bottomPanelViewControllerStack_;
        if (auto it = std::find(stack.begin(), stack.end(), bar); it != stack.end()) stack.erase(it);
      });
}

// ---- Name label

void PXRootViewController::showNameLabel(const std::string& text) {
  // An existing label, even one that is fading out, makes the call do nothing; its text is not
  // replaced.
  if (nameLabel_) return;
  const ui::Font font = ui::Font::named(kNameLabelFont, 20);
  // This leaves 10 points on either side of the text. Text 80 points wide gives a label of 100,
  // which starts at x 110 on a 320-point screen.
  const double w = ui::measureText(text, font).width + 20;
  const double W = ui::mainScreen().size.width;
  nameLabel_ = std::make_shared<ui::Label>(gfx::makeRect((W - w) * 0.5, 50, w, 40));
  nameLabel_->setTextColor(gfx::Color::white(0.9, 1.0));
  nameLabel_->setText(text);
  nameLabel_->setFont(font);
  nameLabel_->setTextAlignment(ui::TextAlignment::Center);
  nameLabel_->setCornerRadius(10);
  nameLabel_->setBackgroundColor(gfx::Color::white(0, 0.5));
  nameLabelLeaving_ = false;

  const std::shared_ptr<ui::Label> label = nameLabel_;
  ui::performWithoutAnimation([&] {
    // With a band of 60 the 40-point label starts at y 90 and rises to 50.
    setOriginY(*label, 50 + std::min(label->frame().height(), kBandHeight));
    label->setAlpha(0);
  });
  view()->addSubview(label);
  ui::animate(kTransitionDuration, [&] {
    setOriginY(*label, 50);
    label->setAlpha(1);
  });
}

void PXRootViewController::hideNameLabel() {
  // A second call would measure from a frame that has already been lowered and push the label
  // further down.
  if (!nameLabel_ || nameLabelLeaving_) return;
  nameLabelLeaving_ = true;
  const std::shared_ptr<ui::Label> label = nameLabel_;
  const gfx::Rect f = label->frame();
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  ui::animate(
      kTransitionDuration,
      [&] {
        setOriginY(*label, f.minY() + std::min(f.height(), kBandHeight));
        label->setAlpha(0);
      },
      [weak, label](bool) {
        // The label is removed before the controller is looked up, so it goes even if the
        // controller is gone by then.
        label->removeFromSuperview();
        auto self = std::static_pointer_cast<PXRootViewController>(weak.lock());
        if (self && self->nameLabel_ == label) {
          // Clearing the pointer is what lets showNameLabel make a new label.
          self->nameLabel_.reset();
          self->nameLabelLeaving_ = false;
        }
      });
}
