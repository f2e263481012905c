// The panel base: panels found by name, opening a panel from a menu item, the
// render protocol of the tool panels, confirm, cancel, compare and re-edit;
// and the generic slider panel built on it.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "controls/slider.h"
#include "engine/filter.h"
#include "editor/filter_manager.h"
#include "engine/image_wrapper.h"
#include "filters/register_filters.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/label.h"
#include "shell/panel_gadget.h"
#include "shell/sliders_panel_view_controller.h"
#include "tests/shell/shell_gl_test_util.h"

namespace panel_view_controller_test {

// What the probe filter's renders saw, and a gate that can hold a render in
// flight. Written on the render queue, read on the main thread.
struct ProbeLog {
  // Guards all the fields below.
  std::mutex mutex;
  // Serves two waits: a render waiting for the gate to open and a test waiting for a render to
  // arrive. That is why release wakes all waiters and each one checks its own condition.
  std::condition_variable changed;
  std::vector<float> values;  // "amount" of each render, in order
  bool held = false;
  // Set when a render enters. Other threads can see it as true only while the render waits at the
  // gate, because otherwise the render keeps the mutex from start to end.
  bool running = false;

  // Clears held without waking anyone, so it is no substitute for release when a render is
  // waiting. It also undoes an earlier hold, so a test must call hold after it.
  void reset() {
    std::lock_guard<std::mutex> lock(mutex);
    values.clear();
    held = false;
  }
  std::vector<float> seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return values;
  }
  // Stops renders that have not yet passed the gate. To catch a panel's first render, call it
  // before the panel opens.
  void hold() {
    std::lock_guard<std::mutex> lock(mutex);
    held = true;
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      held = false;
    }
    // Notifies after the lock is gone, so the woken render does not run straight into a mutex that
    // is still held.
    changed.notify_all();
  }
  // Waits until a render is held at the gate.
  void waitUntilRunning() {
    // Call hold first: an open gate lets a render pass without giving up the mutex, so this wait
    // would miss it and might never end.
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return running; });
  }
};
ProbeLog probeLog;

// Each row covers a case of the slider panel: "amount" is shown on another scale than it is
// stored, 0.5 being shown as 50; "radius" has no display name and so gets no label; "shift" has a
// range on both sides of zero.
constexpr PXParameterRow kProbeParameters[] = {
    {.internalName = "amount", .displayName = "Amount", .controlType = kPXRegisteredSlider, .defaultValue = 0.5,
     .minValue = 0, .maxValue = 1, .minDisplayValue = 0, .maxDisplayValue = 100},
    {.internalName = "radius", .displayName = "", .controlType = kPXRegisteredSlider, .defaultValue = 10, .minValue = 0,
     .maxValue = 40, .minDisplayValue = 0, .maxDisplayValue = 40},
    {.internalName = "shift", .displayName = "Shift", .controlType = kPXRegisteredSlider, .defaultValue = 0,
     .minValue = -1, .maxValue = 1, .minDisplayValue = -100, .maxDisplayValue = 100},
};

// Three float parameters; each render notes "amount" and darkens nothing.
class PXProbeFilter : public PXFilter {
  PX_FILTER_CLASS(PXProbeFilter)

 public:
  PXProbeFilter() {
    declareParameters(kProbeParameters);
    // The tests create the panel under this name, and it is also what the history re-edit starts
    // from.
    setInternalName("probe");
    setName("Probe Look");
  }
  void process(PXImageWrapper&) override {
    // The lock lasts to the end of the method, and only the wait gives it up. A render is noted
    // after it has passed the gate, so one that is held is not yet in seen().
    std::unique_lock<std::mutex> lock(probeLog.mutex);
    probeLog.running = true;
    probeLog.changed.notify_all();
    probeLog.changed.wait(lock, [] { return !probeLog.held; });
    probeLog.running = false;
    probeLog.values.push_back(parameterValueContainer()->getFloatValueForParameter("amount"));
  }
};

// The probe that also paints the image grey at "amount": what a render
// shows tells which settings made it.
class PXGreyProbeFilter : public PXProbeFilter {
  PX_FILTER_CLASS(PXGreyProbeFilter)

 public:
  void process(PXImageWrapper& image) override {
    // Goes through the gate and notes the value first, so a held render has not touched the image
    // yet.
    PXProbeFilter::process(image);
    const float amount = parameterValueContainer()->getFloatValueForParameter("amount");
    // Rounds to the nearest level: 0.75 * 255 = 191.25 gives 191. The tests compute the expected
    // pixel in the same way.
    const auto grey = static_cast<uint8_t>(std::lround(amount * 255));
    uint8_t* pixels = image.getPixelData();
    const size_t size = size_t(image.getWidth()) * size_t(image.getHeight()) * 4;
    // Each fourth byte is alpha and stays opaque.
    for (size_t i = 0; i < size; ++i) pixels[i] = (i % 4 == 3) ? 255 : grey;
    image.copyPixelData_width_height(pixels, image.getWidth(), image.getHeight());
  }
};

// A list panel of the smallest kind: each choice is a grey level, or "none",
// which renders nothing and confirms at once (adding `noneStep` when set,
// as a frame "none" adds its empty frame).
class ChoicePanel : public PXPanelViewController {
 public:
  void loadView() override { setView(std::make_shared<ui::View>(gfx::makeRect(0, 0, 375, 100))); }
  void choose(float amount) {
    none_ = false;
    // One filter serves all the choices. Only its settings change, so coming back from "none" uses
    // the same object again.
    if (!grey_) grey_ = std::make_shared<PXGreyProbeFilter>();
    filter_ = grey_;
    // Every choice gets a new settings object instead of a change to the last one, so a render
    // already queued keeps the values it was started with.
    auto settings = std::make_shared<PXFilterParameterValueContainer>();
    settings->setFloatValue_forParameter(amount, "amount");
    filterParameterValueContainer_ = settings;
    // Starts a render, or leaves one owed if another is still under way.
    processParameterValueChanged();
  }
  void chooseNone() {
    none_ = true;
    // May be null, in which case confirming adds no step.
    filter_ = noneStep;
    // Drops both the render in flight and the one owed, so neither can bring back an image after
    // it is cleared here.
    discardPendingRender();
    image_ = nullptr;
    showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
    // Comes last, since the button's state follows from none_, the pending render and the image,
    // all of which have just changed.
    updateConfirmButtonState();
  }
  bool confirmAction() override { return commonConfirmAction(); }
  void cancelAction() override {
    showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
    commonActionWhenBackToParentLevel();
  }
  // Tells the panel base that confirm need not wait for a rendered image.
  bool confirmsWithoutRender() const override { return none_; }

  std::shared_ptr<PXFilter> noneStep;

 private:
  bool none_ = false;
  std::shared_ptr<PXFilter> grey_;
};

std::shared_ptr<PXImageWrapper> smallImage(uint8_t grey) {
  // 16 by 8 pixels of four bytes are 512 bytes; the buffer is handed over to the wrapper.
  auto pixels = std::make_unique<uint8_t[]>(16 * 8 * 4);
  for (int i = 0; i < 16 * 8 * 4; ++i) pixels[i] = (i % 4 == 3) ? 255 : grey;
  return PXImageWrapper::initWithPixelData_width_height(std::move(pixels), 16, 8);
}

// Tests here control three things separately: the gate of the probe filter, the render queue and
// the virtual clock. The usual course is to hold the gate, open a panel, wait until its render is
// held, make changes, release, and settle with repeats before checking.
class PanelBaseTest : public shelltest::RootScreenTest {
 protected:
  void SetUp() override {
    RootScreenTest::SetUp();
    registerAllFilterClasses();
    // The probe filters are registered under their class names so that "probe" can be turned into
    // a filter when the panel is created.
    fnd::registerClass<PXFilter, PXProbeFilter>("PXProbeFilter");
    fnd::registerClass<PXFilter, PXGreyProbeFilter>("PXGreyProbeFilter");
    probeLog.reset();
    // The tools render from this image, grey 100, and compare and cancel go back to it.
    PXCoreDataManager::sharedSingleton().setPreviewResultImage(smallImage(100));
  }
  void TearDown() override {
    // The gate must open before settle: a render still held would block the queue, and the sync in
    // settle would never return.
    probeLog.release();
    settle();
    RootScreenTest::TearDown();
  }

  // Every queued render done and its completion run.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      // The empty block serves as a barrier: sync returns once the renders queued before it are
      // done. Their completions then run on the main queue and may queue another render, hence
      // several rounds.
      filterQueue()->sync([] {});
      dispatch::runPending();
    }
  }
  // Settles, lets the 10 ms repeat come, and settles again, until quiet.
  void settleWithRepeats() {
    for (int i = 0; i < 10; ++i) {
      settle();
      // The repeat render waits on the virtual clock, so settling alone would never start it. The
      // ten rounds move the clock by ten repeat delays.
      advanceTo(now() + PXPanelViewController::kRepeatRenderDelay);
      settle();
    }
  }

  std::shared_ptr<PXSlidersPanelViewController> openProbe() {
    // No panel class is registered for "probe", so the slider panel built from the filter's
    // parameters comes back.
    auto panel = std::dynamic_pointer_cast<PXSlidersPanelViewController>(
        PXPanelViewController::createPanelViewControllerFromInternalName("probe"));
    root->pushPanel(panel);
    // The panel renders its default settings as it appears, so after this a first render is
    // already under way or held.
    advanceTo(now() + 0.25);
    return panel;
  }

  std::shared_ptr<ChoicePanel> openChoicePanel() {
    // Unlike the slider panel this one has nothing chosen when it opens, so no render starts until
    // choose is called.
    auto panel = std::make_shared<ChoicePanel>();
    root->pushPanel(panel);
    panel->showPanelGadget();
    advanceTo(now() + 0.25);
    return panel;
  }

  static void drag(PXSlider& slider, double value) {
    // Sets the value and sends the event by hand, as a finger would; each call counts as one
    // change.
    slider.setValue(value);
    slider.sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
  }
};

TEST(PanelNames, AreFormedFromTheInternalName) {
  // The name is built from "PX", the internal name with its first letter in upper case, and the
  // suffix. An empty result means the name was refused: 254 characters still pass, 255 do not, and
  // neither does a space or a byte outside ASCII.
  const struct {
    std::string internalName;
    std::string expected;
  } cases[] = {
      {"selectiveColor", "PXSelectiveColorPanelViewController"},
      {"DIYFilter", "PXDIYFilterPanelViewController"},  // already upper-case
      {"3dLook", "PX3dLookPanelViewController"},          // a digit stays
      {"a", "PXAPanelViewController"},
      {std::string(254, 'x'), "PXX" + std::string(253, 'x') + "PanelViewController"},
      {"", ""},
      {std::string(255, 'x'), ""},  // no longer fits the name buffer
      {"caf\xc3\xa9", ""},          // not ASCII
      {"../evil", "PX../evilPanelViewController"},  // only ever a registry key
      {"two words", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classNameFromInternalName(c.internalName, "PanelViewController"), c.expected) << c.internalName;
  }
}

TEST_F(PanelBaseTest, APanelClassIsFoundByNameElseTheSliderPanelForTheFilter) {
  // The registry is shared and the class stays in it, so the test uses a name that no other test
  // asks for.
  fnd::ClassRegistry<PXPanelViewController>::shared().add(
      "PXProbeToolPanelViewController", [] { return std::make_shared<shelltest::DummyPanel>(90); });
  EXPECT_NE(std::dynamic_pointer_cast<shelltest::DummyPanel>(
                PXPanelViewController::createPanelViewControllerFromInternalName("probeTool")),
            nullptr);

  auto brightness = std::dynamic_pointer_cast<PXSlidersPanelViewController>(
      PXPanelViewController::createPanelViewControllerFromInternalName("brightness"));
  ASSERT_NE(brightness, nullptr);
  EXPECT_STREQ(brightness->filter()->className(), "PXBrightnessFilter");
  EXPECT_EQ(brightness->filterInternalName(), "brightness");
  EXPECT_EQ(brightness->previewViewController(), PXPanelViewController::commonPreviewViewController());

  // Both the unknown and the empty name give null and log one line each.
  fnd::LogCapture log;
  EXPECT_EQ(PXPanelViewController::createPanelViewControllerFromInternalName("noSuchTool"), nullptr);
  EXPECT_EQ(PXPanelViewController::createPanelViewControllerFromInternalName(""), nullptr);
  EXPECT_EQ(log.count(), 2u);
}

TEST_F(PanelBaseTest, TheMenuToolsWithoutAPanelClassGetSlidersForEveryParameter) {
  for (const char* name : {"filmGrain", "fade", "temperature", "vibrance", "saturation", "contrast", "brightness",
                           "gamma", "radialBlur", "circularBlur", "glow"}) {
    auto panel = std::dynamic_pointer_cast<PXSlidersPanelViewController>(
        PXPanelViewController::createPanelViewControllerFromInternalName(name));
    ASSERT_NE(panel, nullptr) << name;
    // The sliders are made when the view loads, so sliderArray is of use only after this call.
    panel->view();
    EXPECT_EQ(panel->filter()->internalName(), name);
    EXPECT_GE(panel->sliderArray().size(), 1u) << name;
    EXPECT_EQ(panel->sliderArray().size(), panel->filter()->getFilterParameterRegistryItemCount()) << name;
  }
}

TEST_F(PanelBaseTest, AMenuItemOpensItsPanelOnTheStackThatFitsTheEditState) {
  auto bar = PXActionBar::initWithFrame(gfx::makeRect(0, 0, 375, 60));
  auto menu = std::static_pointer_cast<PXPanelViewController>(root->topPanelViewController());
  auto item = bar->addButtonItemInternalName_displayName_action_target(
      "probe", "Probe", &PXPanelViewController::showCorrespondingPanelViewAction, menu);

  // The action is called directly with the item, which stands in for a tap on its button.
  menu->showCorrespondingPanelViewAction(*item);
  ASSERT_EQ(root->panelViewControllerStack().size(), 1u);
  auto panel = root->panelViewControllerStack().back();
  EXPECT_NE(std::dynamic_pointer_cast<PXSlidersPanelViewController>(panel), nullptr);
  EXPECT_EQ(panel->previousLevelItem(), item);
  // The item refers to the next panel through the PXNewMarkUpdating interface, so the panel's
  // pointer is converted to that base before the two are compared.
  EXPECT_EQ(item->nextLevelViewController().get(), static_cast<PXNewMarkUpdating*>(panel.get()));
  advanceTo(now() + 0.25);
  // Lets the first render end before the cancel, so that nothing of it is left for the second half
  // of the test.
  settle();
  panel->panelGadget()->cancelAction();
  advanceTo(now() + 0.25);
  EXPECT_TRUE(root->panelViewControllerStack().empty());

  // While a step is re-edited the panel takes the re-edit slot.
  PXFilterManager& editStack = PXFilterManager::sharedSingleton();
  auto step = std::make_shared<PXOriginalFilter>();
  editStack.addFilter(step);
  ASSERT_TRUE(editStack.beginReEditFilter(step));
  menu->showCorrespondingPanelViewAction(*item);
  EXPECT_TRUE(root->panelViewControllerStack().empty());
  ASSERT_NE(root->reEditFilterPanelViewController(), nullptr);
  root->reEditFilterPanelViewController()->panelGadget()->cancelAction();
  advanceTo(now() + 0.25);
  settle();
  editStack.removeUndoFilterAtIndex(0);

  // An item whose name makes no panel opens nothing.
  auto unknown = bar->addButtonItemInternalName_displayName_action_target(
      "noSuchTool", "?", &PXPanelViewController::showCorrespondingPanelViewAction, menu);
  // The failed creation leaves the item without a next level, so nothing stale hangs on it.
  menu->showCorrespondingPanelViewAction(*unknown);
  EXPECT_TRUE(root->panelViewControllerStack().empty());
  EXPECT_EQ(unknown->nextLevelViewController(), nullptr);
}

TEST_F(PanelBaseTest, ChangesDuringARenderCostOneMoreRenderWithTheLastValue) {
  // Must come before the panel opens, since its first render starts on its own.
  probeLog.hold();
  auto panel = openProbe();
  probeLog.waitUntilRunning();
  ASSERT_TRUE(panel->isProcessing()) << "the first render starts when the panel appears";
  auto& amount = *panel->sliderArray()[0];
  // Five changes arrive while the first render is held. They leave a single repeat owed, which
  // reads the settings when it starts: 0.5 and then 0.9 are rendered, and 0.1 to 0.4 never are.
  for (const double v : {0.1, 0.2, 0.3, 0.4, 0.9}) drag(amount, v);
  probeLog.release();
  settleWithRepeats();
  EXPECT_EQ(probeLog.seen(), (std::vector<float>{0.5f, 0.9f}));
  EXPECT_FALSE(panel->isProcessing());
  EXPECT_FLOAT_EQ(panel->filter()->parameterValueContainer()->getFloatValueForParameter("amount"), 0.9f)
      << "the working filter holds the settings of the image on screen";
}

TEST_F(PanelBaseTest, AChangeDuringTheRepeatRenderIsNotLost) {
  probeLog.hold();
  auto panel = openProbe();
  probeLog.waitUntilRunning();
  auto& amount = *panel->sliderArray()[0];
  drag(amount, 0.2);  // during the first render: one repeat is due
  probeLog.release();
  settle();  // the first render ends; the repeat waits its 10 ms
  // The gate closes again before the next change, so the render of 0.3 is caught while the repeat
  // owed for 0.2 is still waiting on the clock.
  probeLog.hold();
  drag(amount, 0.3);  // inside the 10 ms: renders at once, and is held
  probeLog.waitUntilRunning();
  drag(amount, 0.7);  // during that render
  advanceTo(now() + PXPanelViewController::kRepeatRenderDelay);  // the old repeat comes while it runs
  probeLog.release();
  settleWithRepeats();
  // The risk is in the old repeat: it comes due while 0.3 is rendering, and it must not use up the
  // mark that 0.7 is still owed.
  const auto seen = probeLog.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_FLOAT_EQ(seen.back(), 0.7f) << "the last change reaches the screen";
  EXPECT_EQ(seen, (std::vector<float>{0.5f, 0.3f, 0.7f})) << "0.2 was overtaken by 0.3 before its repeat";
}

TEST_F(PanelBaseTest, ConfirmWaitsForAnImageAndAfterCloseRendersAreDropped) {
  PXFilterManager& editStack = PXFilterManager::sharedSingleton();
  const size_t before = editStack.count();
  const auto original = PXCoreDataManager::sharedSingleton().previewResultImage();
  probeLog.hold();
  auto panel = openProbe();
  probeLog.waitUntilRunning();

  // No image exists yet, so the confirm is kept and carried out when the render lands. Until then
  // the bar stays and the edit stack does not grow.
  panel->panelGadget()->confirmAction();
  EXPECT_TRUE(panel->panelGadget()->isShowing()) << "confirm before the first image waits for it";
  EXPECT_TRUE(panel->isConfirmPending());
  EXPECT_EQ(editStack.count(), before);
  probeLog.release();
  settleWithRepeats();

  // The confirm completed: a clone of the filter with a thumbnail; the image
  // became the preview result.
  ASSERT_EQ(editStack.count(), before + 1);
  EXPECT_FALSE(panel->panelGadget()->isShowing());
  const auto step = editStack.filterArray().back();
  // The recorded step is a separate object, so later changes to the panel's filter cannot alter
  // the history.
  EXPECT_NE(step, panel->filter());
  EXPECT_STREQ(step->className(), "PXProbeFilter");
  EXPECT_NE(step->historyPreviewImage(), nullptr);
  const auto shown = panel->previewViewController()->previewView()->imageWrapper();
  EXPECT_NE(shown, original);
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().previewResultImage(), shown);
  // The panel gives up its image once it has become the preview result.
  EXPECT_EQ(panel->image(), nullptr);
  advanceTo(now() + 0.25);
  editStack.removeUndoFilterAtIndex(editStack.count() - 1);
  PXCoreDataManager::sharedSingleton().setPreviewResultImage(original);

  // A render that ends after cancel never reaches the screen.
  probeLog.hold();
  auto second = openProbe();
  probeLog.waitUntilRunning();
  // Leaves a repeat owed, so the cancel has both a render in flight and a waiting one to drop.
  drag(*second->sliderArray()[0], 0.8);
  second->panelGadget()->cancelAction();
  const auto preview = second->previewViewController()->previewView();
  EXPECT_EQ(preview->imageWrapper(), original);
  probeLog.release();
  settleWithRepeats();
  EXPECT_EQ(second->image(), nullptr);
  EXPECT_EQ(preview->imageWrapper(), original);
  // The two values are the first render of each panel. The change to 0.8 never got one.
  EXPECT_EQ(probeLog.seen().size(), 2u) << "no repeat after close";
}

TEST_F(PanelBaseTest, CompareShowsTheImageBeforeTheToolUntilTheWorkingImageExists) {
  const auto original = PXCoreDataManager::sharedSingleton().previewResultImage();
  probeLog.hold();
  auto panel = openProbe();
  const auto preview = panel->previewViewController()->previewView();
  // Both actions come while the first render is held, so no working image exists and the release
  // has nothing to switch to.
  panel->compareDownAction();
  panel->compareUpAction();
  advanceTo(now() + 0.3);
  EXPECT_EQ(preview->imageWrapper(), original) << "released before the first render: nothing new";
  probeLog.release();
  settleWithRepeats();
  EXPECT_EQ(preview->imageWrapper(), panel->image());
  panel->compareDownAction();
  EXPECT_EQ(preview->imageWrapper(), original);
  panel->compareUpAction();
  // 0.3 s is longer than the 0.2 s that the release waits before it shows the working image again.
  advanceTo(now() + 0.3);
  EXPECT_EQ(preview->imageWrapper(), panel->image());
}

TEST_F(PanelBaseTest, ConfirmDuringRendersWaitsForTheLastAndRecordsItOnce) {
  PXFilterManager& editStack = PXFilterManager::sharedSingleton();
  const size_t before = editStack.count();
  auto panel = openChoicePanel();
  probeLog.hold();
  panel->choose(0.05f);
  probeLog.waitUntilRunning();
  float last = 0;
  // The values run from 0.14 to 0.95. They are kept in last, exactly as passed, so the comparisons
  // below can ask for equal floats.
  for (int i = 1; i <= 10; ++i) panel->choose(last = 0.05f + 0.09f * float(i));
  panel->panelGadget()->confirmAction();
  // The second press finds a confirm already waiting and must not add a second step.
  panel->panelGadget()->confirmAction();  // pressed again while it waits
  EXPECT_TRUE(panel->isConfirmPending());
  EXPECT_EQ(editStack.count(), before) << "nothing recorded while a render is pending";
  EXPECT_TRUE(panel->panelGadget()->isShowing());
  probeLog.release();
  settleWithRepeats();

  ASSERT_EQ(editStack.count(), before + 1) << "ten changes and two presses make one step";
  // Of the eleven choices only the one that was held and the final one are rendered.
  EXPECT_EQ(probeLog.seen(), (std::vector<float>{0.05f, last}));
  EXPECT_TRUE(panel->isClosed());
  EXPECT_FALSE(panel->panelGadget()->isShowing());
  const auto step = editStack.filterArray().back();
  EXPECT_EQ(step->parameterValueContainer()->getFloatValueForParameter("amount"), last);
  // Step, thumbnail and preview result agree byte for byte.
  const auto result = PXCoreDataManager::sharedSingleton().previewResultImage();
  ASSERT_NE(result, nullptr);
  // 0.95 * 255 = 242.25, so the first byte is 242. A result from the held render would show 13.
  EXPECT_EQ(result->getPixelData()[0], std::lround(last * 255));
  EXPECT_EQ(panel->previewViewController()->previewView()->imageWrapper(), result);
  ASSERT_NE(step->historyPreviewImage(), nullptr);
  EXPECT_EQ(step->historyPreviewImage()->copyPixels(gfx::PixelLayout::RGBAStraight),
            result->generateSquareThumbnailImage(PXHistoryThumbnailDimension)->copyPixels(gfx::PixelLayout::RGBAStraight));
  // The recorded step is run again on a fresh copy of the source, grey 100, and must give the same
  // pixels as the confirmed image. A step recorded with older settings would differ.
  auto rerun = smallImage(100);
  auto replay = step->clone();
  // Runs on the render queue, as other renders do, while sync keeps the main thread waiting and
  // the captured references valid. The gate must be open here.
  filterQueue()->sync([&] { replay->process(*rerun); });
  EXPECT_EQ(std::vector<uint8_t>(rerun->getPixelData(), rerun->getPixelData() + 16 * 8 * 4),
            std::vector<uint8_t>(result->getPixelData(), result->getPixelData() + 16 * 8 * 4));
  advanceTo(now() + 0.25);
  editStack.removeUndoFilterAtIndex(editStack.count() - 1);
}

TEST_F(PanelBaseTest, AWaitingConfirmRecordsNothingOnceThePanelIsCancelled) {
  PXFilterManager& editStack = PXFilterManager::sharedSingleton();
  const size_t before = editStack.count();
  const auto original = PXCoreDataManager::sharedSingleton().previewResultImage();
  auto panel = openChoicePanel();
  probeLog.hold();
  panel->choose(0.3f);
  probeLog.waitUntilRunning();
  panel->panelGadget()->confirmAction();
  ASSERT_TRUE(panel->isConfirmPending());
  // Cancel withdraws the waiting confirm, so when the held render ends, its completion finds
  // nothing to record and leaves the screen alone.
  panel->panelGadget()->cancelAction();
  EXPECT_FALSE(panel->isConfirmPending());
  probeLog.release();
  settleWithRepeats();
  EXPECT_EQ(editStack.count(), before);
  EXPECT_EQ(panel->image(), nullptr);
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().previewResultImage(), original);
  EXPECT_EQ(panel->previewViewController()->previewView()->imageWrapper(), original);
}

TEST_F(PanelBaseTest, AChoiceThatRendersNothingConfirmsAtOnceAndTheRenderBeforeItNeverLands) {
  PXFilterManager& editStack = PXFilterManager::sharedSingleton();
  for (const bool addsStep : {false, true}) {
    SCOPED_TRACE(addsStep ? "none adds its own step" : "none adds nothing");
    // The log runs on from the first round, and the check below expects exactly one value.
    probeLog.reset();
    const size_t before = editStack.count();
    const auto original = PXCoreDataManager::sharedSingleton().previewResultImage();
    auto panel = openChoicePanel();
    // Has to be set before chooseNone, which reads it.
    if (addsStep) panel->noneStep = std::make_shared<PXOriginalFilter>();
    probeLog.hold();
    panel->choose(0.8f);
    probeLog.waitUntilRunning();
    // The render of 0.8 is held, so this change only leaves a repeat owed.
    panel->choose(0.6f);  // owed
    panel->chooseNone();
    probeLog.release();
    settleWithRepeats();
    // The render of 0.8 cannot be called back once it is running, so it is noted, but its image is
    // thrown away. The owed 0.6 never starts.
    EXPECT_EQ(probeLog.seen(), std::vector<float>{0.8f}) << "the owed repeat is dropped";
    EXPECT_EQ(panel->image(), nullptr) << "the render queued before \"none\" is dropped";
    EXPECT_EQ(panel->previewViewController()->previewView()->imageWrapper(), original);

    probeLog.hold();
    panel->choose(0.2f);
    probeLog.waitUntilRunning();
    panel->chooseNone();
    // The held render of 0.2 belongs to a choice that was given up. A confirm that waited for it
    // would leave the panel open at the next check.
    panel->panelGadget()->confirmAction();  // a render is in flight: no wait for it
    EXPECT_TRUE(panel->isClosed());
    EXPECT_FALSE(panel->panelGadget()->isShowing());
    ASSERT_EQ(editStack.count(), before + (addsStep ? 1 : 0));
    if (addsStep) {
      EXPECT_STREQ(editStack.filterArray().back()->className(), "PXOriginalFilter");
      // Its history row shows the image it leaves as it was.
      const auto thumbnail = editStack.filterArray().back()->historyPreviewImage();
      ASSERT_NE(thumbnail, nullptr);
      EXPECT_EQ(thumbnail->copyPixels(gfx::PixelLayout::RGBX),
                original->generateSquareThumbnailImage(PXHistoryThumbnailDimension)->copyPixels(gfx::PixelLayout::RGBX));
    }
    probeLog.release();
    settleWithRepeats();
    // The late render of 0.2 has ended by now and must have replaced neither the preview result
    // nor the image on screen.
    EXPECT_EQ(PXCoreDataManager::sharedSingleton().previewResultImage(), original);
    EXPECT_EQ(panel->previewViewController()->previewView()->imageWrapper(), original);
    advanceTo(now() + 0.25);
    if (addsStep) editStack.removeUndoFilterAtIndex(editStack.count() - 1);
  }
}

TEST_F(PanelBaseTest, TheConfirmButtonLooksInactiveWhileConfirmCannotAct) {
  auto panel = openChoicePanel();
  const auto gadget = panel->panelGadget();
  const auto button = gadget->confirmButton();
  ASSERT_NE(button, nullptr);
  // Checks the gadget's state together with the button's alpha, so the two cannot drift apart
  // unnoticed.
  auto expectLook = [&](bool active, const char* when) {
    EXPECT_EQ(gadget->isConfirmActive(), active) << when;
    EXPECT_DOUBLE_EQ(button->alpha(), active ? 1.0 : PXPanelGadget::kInactiveConfirmAlpha) << when;
  };
  expectLook(false, "nothing rendered yet");
  fnd::LogCapture log;
  // With nothing chosen there is no render to wait for, so the press is refused outright and no
  // confirm stays pending.
  gadget->confirmAction();
  EXPECT_EQ(log.count(), 1u) << "a refused confirm says why";
  EXPECT_FALSE(panel->isConfirmPending());
  EXPECT_TRUE(gadget->isShowing());

  probeLog.hold();
  panel->choose(0.4f);
  probeLog.waitUntilRunning();
  expectLook(false, "the first render in flight");
  probeLog.release();
  settleWithRepeats();
  expectLook(true, "an image of the last change");
  probeLog.hold();
  panel->choose(0.5f);
  probeLog.waitUntilRunning();
  expectLook(false, "a change renders");
  // The render of 0.5 is still held, yet the button becomes active, since "none" needs no image.
  panel->chooseNone();
  expectLook(true, "none confirms at once");
  // The gate is still closed by the render of 0.5, so this choice waits behind it and the button
  // goes inactive again.
  panel->choose(0.7f);
  expectLook(false, "a change waits its turn");
  gadget->confirmAction();
  expectLook(false, "a confirm waits");
  probeLog.release();
  // The waiting confirm completes here with the image of 0.7, which closes the panel and adds the
  // step that is removed at the end.
  settleWithRepeats();
  EXPECT_TRUE(panel->isClosed());
  expectLook(false, "closed");
  advanceTo(now() + 0.25);
  PXFilterManager::sharedSingleton().removeUndoFilterAtIndex(PXFilterManager::sharedSingleton().count() - 1);
}

// Renders its one working filter itself instead of a clone per render.
class OwnFilterPanel : public ChoicePanel {
 protected:
  RenderJob renderJob(std::shared_ptr<PXImageWrapper> source,
                      std::shared_ptr<PXFilterParameterValueContainer> settings) override {
    // The job takes its own reference to the filter and does not capture the panel, so it stays
    // valid on the render queue even if the panel goes first.
    auto own = filter_;
    // Counts on the main thread when a job is made, not when it runs.
    ++queued;
    return [own, source, settings]() -> std::shared_ptr<PXImageWrapper> {
      // The settings are put in on the render queue, right before the filter runs. Doing it when
      // the job is made could change the filter under a render still in progress.
      own->setParameterValueContainer(settings);
      own->process(*source);
      return source;
    };
  }

 public:
  int queued = 0;
};

TEST_F(PanelBaseTest, APanelMayRenderItsOwnWorkingFilter) {
  auto panel = std::make_shared<OwnFilterPanel>();
  root->pushPanel(panel);
  advanceTo(now() + 0.25);
  panel->choose(0.25f);
  // Each choice settles before the next, so both are rendered and none is merged into a repeat.
  settleWithRepeats();
  panel->choose(0.75f);
  settleWithRepeats();
  EXPECT_EQ(panel->queued, 2);
  EXPECT_EQ(probeLog.seen(), (std::vector<float>{0.25f, 0.75f}));
  ASSERT_NE(panel->image(), nullptr);
  EXPECT_EQ(panel->image()->getPixelData()[0], 191);
  EXPECT_FLOAT_EQ(panel->filter()->parameterValueContainer()->getFloatValueForParameter("amount"), 0.75f);
  panel->panelGadget()->cancelAction();
  advanceTo(now() + 0.25);
}

// ---- The generic slider panel

TEST_F(PanelBaseTest, SliderPanelHasARowPerParameterOnTheBottomBand) {
  auto panel = std::dynamic_pointer_cast<PXSlidersPanelViewController>(
      PXPanelViewController::createPanelViewControllerFromInternalName("probe"));
  const auto view = panel->view();
  // Three rows of 50 points make 150, and the panel stands on the 60-point band at the bottom.
  EXPECT_EQ(view->frame(), gfx::makeRect(0, H() - 60 - 150, 375, 150));
  ASSERT_EQ(panel->sliderArray().size(), 3u);
  const double ys[] = {0, 50, 100};
  const double xs[] = {65, 10, 65};  // the second has no label
  for (size_t i = 0; i < 3; ++i) {
    const auto& slider = *panel->sliderArray()[i];
    // A row with a label starts at 65 and is 375 - 65 - 10 = 300 points wide; without a label it
    // starts at 10 and is 355 wide.
    EXPECT_EQ(slider.frame(), gfx::makeRect(xs[i], ys[i], 375 - xs[i] - 10, 40)) << i;
    EXPECT_DOUBLE_EQ(slider.value(), kProbeParameters[i].defaultValue);
    EXPECT_DOUBLE_EQ(slider.defaultValue(), kProbeParameters[i].defaultValue);
    EXPECT_DOUBLE_EQ(slider.maximumValue(), kProbeParameters[i].maxValue);
    EXPECT_DOUBLE_EQ(slider.displayMaximumValue(), kProbeParameters[i].maxDisplayValue);
  }
  std::vector<std::string> labels;
  for (const auto& sub : view->subviews()) {
    // Picks the labels from among the sliders by type. Two texts for three rows show that the
    // unnamed parameter has none, not even an empty one.
    if (auto label = std::dynamic_pointer_cast<ui::Label>(sub)) labels.push_back(label->text());
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Amount", "Shift"}));

  // The name label shows the filter's display name.
  root->pushPanel(panel);
  advanceTo(now() + 0.25);
  ASSERT_NE(root->nameLabel(), nullptr);
  EXPECT_EQ(root->nameLabel()->text(), "Probe Look");
}

TEST_F(PanelBaseTest, GlowGetsThreeSliderRowsAndItsDisplayName) {
  auto panel = std::dynamic_pointer_cast<PXSlidersPanelViewController>(
      PXPanelViewController::createPanelViewControllerFromInternalName("glow"));
  ASSERT_NE(panel, nullptr);
  EXPECT_STREQ(panel->filter()->className(), "PXGlowFilter");
  const gfx::Rect frame = panel->view()->frame();
  EXPECT_EQ(frame.height(), 150);
  // 150 points of rows and the 60-point band below them.
  EXPECT_EQ(H() - frame.minY(), 210) << "its top edge 210 points above the bottom of the screen";
  ASSERT_EQ(panel->sliderArray().size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(panel->sliderArray()[i]->frame().minY(), 50.0 * i);
  root->pushPanel(panel);
  advanceTo(now() + 0.25);
  ASSERT_NE(root->nameLabel(), nullptr);
  EXPECT_EQ(root->nameLabel()->text(), "Glow");
  settleWithRepeats();
  EXPECT_NE(panel->image(), nullptr);
  panel->panelGadget()->cancelAction();
  advanceTo(now() + 0.25);
}

TEST_F(PanelBaseTest, SliderPanelReEditTakesStoredValuesHeldToTheirRange) {
  const struct {
    const char* what;
    // Empty means that the step holds no "amount" at all, as opposed to holding an unusable one.
    std::optional<float> stored;
    float expected;
  } cases[] = {
      {"within", 0.25f, 0.25f},
      {"above the maximum", 7.0f, 1.0f},
      {"below the minimum", -3.0f, 0.0f},
      {"missing", std::nullopt, 0.5f},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), 0.5f},
  };
  for (const auto& c : cases) {
    probeLog.reset();
    auto step = std::make_shared<PXProbeFilter>();
    auto stored = std::make_shared<PXFilterParameterValueContainer>();
    if (c.stored) stored->setFloatValue_forParameter(*c.stored, "amount");
    // "radius" is left out in every case, so its slider must come up at the default of 10.
    stored->setFloatValue_forParameter(0.5f, "shift");
    step->setParameterValueContainer(stored);

    auto panel = std::dynamic_pointer_cast<PXSlidersPanelViewController>(
        PXPanelViewController::createPanelViewControllerFromInternalName("probe"));
    panel->view();
    // The stored values go into the sliders after the view has made them and before the panel is
    // pushed, so the first render already uses them and no render of the defaults comes before it.
    panel->setReEditFilterData(step);
    EXPECT_FALSE(panel->isProcessing()) << c.what << ": no render before the panel is shown";
    EXPECT_FLOAT_EQ(static_cast<float>(panel->sliderArray()[0]->value()), c.expected) << c.what;
    EXPECT_FLOAT_EQ(static_cast<float>(panel->sliderArray()[2]->value()), 0.5f) << c.what;
    EXPECT_FLOAT_EQ(static_cast<float>(panel->sliderArray()[1]->value()), 10.0f) << c.what << ": default";
    // Compares the container itself: the panel works with its own settings and leaves the step's
    // container in place.
    EXPECT_EQ(step->parameterValueContainer(), stored) << "the recorded step is not changed";

    root->pushPanel(panel);
    advanceTo(now() + 0.25);
    settleWithRepeats();
    // A single value means one render in all, even though several sliders were set.
    EXPECT_EQ(probeLog.seen(), std::vector<float>{c.expected}) << c.what << ": the first render uses it";
    panel->panelGadget()->cancelAction();
    advanceTo(now() + 0.25);
  }
}

TEST_F(PanelBaseTest, SliderPanelResetRendersTheDefaultsOnceAndDropsTheImage) {
  auto panel = openProbe();
  settleWithRepeats();
  drag(*panel->sliderArray()[0], 0.9);
  drag(*panel->sliderArray()[2], -0.4);
  settleWithRepeats();
  ASSERT_NE(panel->image(), nullptr);
  probeLog.reset();

  // Comes after the log's reset, which would open the gate again.
  probeLog.hold();
  panel->resetAction();
  // The old image goes before the new one exists; the held gate makes that moment visible.
  EXPECT_EQ(panel->image(), nullptr) << "dropped at once";
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(panel->sliderArray()[i]->value(), kProbeParameters[i].defaultValue);
  }
  probeLog.release();
  settleWithRepeats();
  // Three sliders go back to their defaults but cause one render, not three.
  EXPECT_EQ(probeLog.seen(), std::vector<float>{0.5f});
  EXPECT_FLOAT_EQ(panel->filter()->parameterValueContainer()->getFloatValueForParameter("shift"), 0.0f);
}

TEST_F(PanelBaseTest, ConfirmingAReEditedStepPopsItsSlotBeforeTheReEditEnds) {
  PXFilterManager& editStack = PXFilterManager::sharedSingleton();
  auto recorded = std::make_shared<PXProbeFilter>();
  recorded->parameterValueContainer()->setFloatValue_forParameter(0.25f, "amount");
  editStack.addFilter(recorded);
  const size_t count = editStack.count();
  ASSERT_TRUE(editStack.beginReEditFilter(recorded));
  // The steps before it, as the history screen renders them first.
  PXCoreDataManager::sharedSingleton().setPreviewResultImage(smallImage(60));

  // As the history screen does it.
  auto panel = PXPanelViewController::createPanelViewControllerFromInternalName(recorded->internalName());
  panel->view();
  panel->panelGadget();
  // Given before the push, so the first render already uses the recorded 0.25 and not the default
  // of 0.5.
  panel->setReEditFilterData(recorded);
  root->pushPanel(panel);
  advanceTo(now() + 0.25);
  settleWithRepeats();
  ASSERT_EQ(root->reEditFilterPanelViewController(), panel);

  bool closedAtEnd = false;
  auto token = fnd::NotificationCenter::defaultCenter().addObserver(
      PXReEditFilterConfirmedNotification, nullptr, [&](const fnd::Notification&) {
        // Evaluated at the moment of the post, since checks made after confirmAction returns could
        // not tell the order.
        closedAtEnd = panel->isClosed() && !editStack.isReEditingFilter();
      });
  panel->panelGadget()->confirmAction();
  // The observer refers to local variables, so it must be gone before the test returns.
  fnd::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_TRUE(closedAtEnd) << "the panel had hidden (popped its slot) when the re-edit ended";
  EXPECT_EQ(editStack.count(), count) << "the step is replaced, not appended";
  // The replacement is a new object with the same settings; the recorded one is not reused.
  EXPECT_NE(editStack.filterArray().back(), recorded);
  EXPECT_FLOAT_EQ(editStack.filterArray().back()->parameterValueContainer()->getFloatValueForParameter("amount"),
                  0.25f);
  advanceTo(now() + 0.25);
  EXPECT_EQ(root->reEditFilterPanelViewController(), nullptr);
  editStack.removeUndoFilterAtIndex(editStack.count() - 1);
}

}  // namespace
