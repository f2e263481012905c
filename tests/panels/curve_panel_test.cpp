// The curve panel on the launched editor: its renders, layout, reset,
// confirm and re-edit; the saved curves with their files and alerts; what
// it looks like; and a user's walk from the menu to a re-edited step.
//
// A process of its own: the shared preview controller and the busy
// indicator are made once per process, here for the default screen.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/action_bar.h"
#include "controls/cell_strip.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "engine/image_wrapper.h"
#include "filters/adjust/curve.h"
#include "history/history_view_controller.h"
#include "history/register_history.h"
#include "panels/adjust/curve_files.h"
#include "panels/adjust/curve_panel.h"
#include "panels/adjust/register_adjust_panels.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/image_ops.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/key.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_field.h"
#include "shell/activity_indicator.h"
#include "shell/app_delegate.h"
#include "shell/bottom_toolbar_view_controller.h"
#include "shell/folding_toolbar_view_controller.h"
#include "shell/panel_gadget.h"
#include "shell/root_view_controller.h"
#include "shell/screens.h"
#include "shell/top_panel_view_controller.h"
#include "shell/top_toolbar_view_controller.h"
#include "shell/window.h"
#include "tests/support/launched_editor.h"
#include "tests/support/golden.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace curve_panel_test {

using Map = std::array<uint8_t, PXCurveColorMapSize>;

using testsupport::findItem;

using testsupport::showsLabel;

// The curve panel, noting the colour map and the clock of every render it
// queues.
class RecordingCurvePanel : public PXCurvePanelViewController {
 public:
  struct Render {
    Map map;
    double time;
  };
  std::vector<Render> renders;

 protected:
  RenderJob renderJob(std::shared_ptr<PXImageWrapper> source,
                      std::shared_ptr<PXFilterParameterValueContainer> settings) override {
    Render render{};
    const auto map = settings->getUnsignedCharCArrayValueForParameter(PXCurveFilter::kColorMap);
    if (map && map->size() == PXCurveColorMapSize) std::copy(map->begin(), map->end(), render.map.begin());
    render.time = dispatch::nowSeconds();
    renders.push_back(render);
    return PXCurvePanelViewController::renderJob(std::move(source), std::move(settings));
  }
};

Map identityMap() {
  Map map;
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i / 4);
  return map;
}

// Which of the four bytes of an entry differ from the identity anywhere.
// Points as a curve file holds them.
PXCurvePoints asFloat32(PXCurvePoints points) {
  for (auto& p : points) {
    volatile float x = static_cast<float>(p.x);
    volatile float y = static_cast<float>(p.y);
    p = {x, y};
  }
  return points;
}

std::array<bool, 4> changedBytes(const Map& map) {
  std::array<bool, 4> changed{};
  for (size_t i = 0; i < map.size(); ++i) {
    if (map[i] != i / 4) changed[i % 4] = true;
  }
  return changed;
}

class CurvePanelTest : public testsupport::LaunchedEditorTest {
 protected:
  CurvePanelTest()
      : LaunchedEditorTest(+[] {
          registerAdjustPanelClasses();
          registerHistoryClasses();
        }) {}

  void afterLaunch() override {
    fnd::registerClass<PXPanelViewController, RecordingCurvePanel>("PXCurvePanelViewController");
  }

  std::filesystem::path documents() const { return fnd::documentsRoot(); }
  std::optional<fnd::Data> bytesOf(const std::string& file) const {
    return fnd::readFile(documents() / file, curvefiles::kMaxFileBytes);
  }
  void writeBytes(const std::string& file, const fnd::Data& data) const {
    ASSERT_TRUE(fnd::writeFileAtomically(documents() / file, data));
  }
  bool strip(const std::string& text) const { return showsLabel(*root->view(), text); }

  // The adjust menu's "curve", as a user opens it; rendered once.
  std::shared_ptr<RecordingCurvePanel> openPanel() {
    auto& bar = static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
    if (root->panelViewControllerStack().size() < 2) {
      tap(*bar.actionBar()->controlButton());
      advanceBy(0.5);
      tap(*bar.groupItem("adjust"));
      advanceBy(0.5);
    }
    auto item = findItem(*root->panelViewControllerStack().back()->view(), "curve");
    EXPECT_NE(item, nullptr);
    if (!item) return nullptr;
    tap(*item);
    advanceBy(0.5);
    settle();
    return std::dynamic_pointer_cast<RecordingCurvePanel>(root->panelViewControllerStack().back());
  }

  // A gadget button, scrolled into view and tapped.
  void press(PXCurvePanelViewController& panel, const std::string& name) {
    const auto bar = panel.panelGadget()->actionBar();
    auto item = findItem(*bar, name);
    ASSERT_NE(item, nullptr) << name;
    ASSERT_FALSE(item->isHidden()) << name;
    if (auto strip = bar->scrollView()) strip->scrollRectToVisible(item->frame(), false);
    tap(*item);
    advanceBy(0.3);
  }
  // Answers the alert on screen: types into its field (when given) and
  // taps the button.
  void answer(int button, const std::optional<std::string>& text = std::nullopt) {
    auto alert = ui::AlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    if (text) {
      ASSERT_NE(alert->textField(), nullptr) << alert->title();
      alert->textField()->setText(*text);
    }
    alert->clickButtonAtIndex(button);
    advanceBy(0.5);
  }
  // With a curve chosen, through "Save as new curve".
  void saveAs(PXCurvePanelViewController& panel, const std::string& name) {
    press(panel, "save");
    if (auto alert = ui::AlertView::visibleAlert(); alert && alert->title() == "Overwrite") answer(2);
    answer(1, name);
  }

  // Drags the editor's curve of the current channel from curve point `from`
  // to `to` (curve units).
  void drag(PXCurveTool& tool, gfx::Point from, gfx::Point to) {
    auto at = [&](gfx::Point p) {
      const gfx::Rect r = tool.convertRectToView(gfx::makeRect(20 + p.x, 270 - p.y, 0, 0), nullptr);
      return gfx::Point{r.minX(), r.minY()};
    };
    host_->renderFrame();  // the editor hits its curve as last drawn
    touch(ui::TouchPhase::Began, at(from));
    for (int i = 1; i <= 4; ++i) {
      touch(ui::TouchPhase::Moved, at({from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4}));
      advanceBy(0.02);
    }
    touch(ui::TouchPhase::Ended, at(to));
    settle();
  }
  void chooseChannel(PXCurvePanelViewController& panel, int tag) {
    const auto& chooser = *panel.channelChooser();
    const gfx::Rect r = chooser.convertRectToView(chooser.items()[static_cast<size_t>(tag)]->rect(), nullptr);
    tapAt({r.midX(), r.midY()});
    advanceBy(0.1);
  }

  // The panel's part of the screen (below the photo), at half size.
  std::shared_ptr<PXImageWrapper> panelShot(double top) {
    const auto shot = host_->screenshot();
    if (!shot) return nullptr;
    const fnd::Data pixels = shot->copyPixels(gfx::PixelLayout::RGBX);
    const int w = shot->pixelWidth();
    const int y0 = static_cast<int>(top * shot->pixelWidth() / ui::mainScreen().size.width);
    const int h = shot->pixelHeight() - y0;
    auto crop = gfx::Image::createFromPixels(pixels.data() + static_cast<size_t>(y0) * w * 4,
                                             static_cast<size_t>(w) * 4, w, h, gfx::PixelLayout::RGBX);
    auto half = gfx::scaleImage(*crop, w / 2, h / 2, 1);
    const fnd::Data small = half->copyPixels(gfx::PixelLayout::RGBX);
    auto image = std::make_shared<PXImageWrapper>();
    image->copyPixelData_width_height(small.data(), half->pixelWidth(), half->pixelHeight());
    return image;
  }

  std::vector<std::string> savedNames(const PXCurvePanelViewController& panel) const {
    std::vector<std::string> names;
    for (const auto& curve : panel.customCurveDataArray()) names.push_back(curve.name());
    return names;
  }

  // ---- A second window on the same home

  // The curve panel of another window: made and loaded as the tool makes
  // it, its curves read, not on this window's screen.
  std::shared_ptr<PXCurvePanelViewController> otherWindow() {
    auto panel = std::dynamic_pointer_cast<PXCurvePanelViewController>(
        fnd::ClassRegistry<PXPanelViewController>::shared().make("PXCurvePanelViewController"));
    EXPECT_NE(panel, nullptr);
    if (!panel) return nullptr;
    panel->view();
    settle();
    return panel;
  }
  // The names a panel's bar shows, in its order.
  static std::vector<std::string> shownNames(const PXCurvePanelViewController& panel) {
    std::vector<std::string> names;
    for (const auto& curve : panel.customCurveDataArray()) {
      const auto item = curve.item.lock();
      names.push_back(item ? item->displayName() : "(no cell) " + curve.name());
    }
    return names;
  }
  // The saved curve of that name chosen in a panel, as a tap on its cell
  // chooses it.
  void choose(PXCurvePanelViewController& panel, const std::string& name) {
    for (const auto& curve : panel.customCurveDataArray()) {
      const auto item = curve.item.lock();
      if (!item || item->displayName() != name) continue;
      panel.customCurveDataItemAction(*item);
      advanceBy(0.3);
      settle();
      return;
    }
    ADD_FAILURE() << "no curve " << name << " to choose";
  }
  // A new curve saved in a panel, its master curve lifted to `lift` first.
  void saveNew(PXCurvePanelViewController& panel, const std::string& name, double lift) {
    panel.curveTool()->setInteractablePoints_ofCurveChannel({{0, 0}, {128, lift}, {255, 255}}, PXCurveChannelAll);
    panel.showSaveAlertView();
    answer(1, name);
    settle();
  }
  void rename(PXCurvePanelViewController& panel, const std::string& from, const std::string& to) {
    choose(panel, from);
    panel.renameAction(*panel.currentChoosedCustomCurveItem());
    answer(1, to);
    settle();
  }
  void remove(PXCurvePanelViewController& panel, const std::string& name) {
    choose(panel, name);
    panel.deleteAction(*panel.currentChoosedCustomCurveItem());
    answer(1);
    settle();
  }
  // The names "curvelist.lst" lists, and the curve files the folder holds,
  // both sorted.
  std::vector<std::string> listedNames() const {
    const auto list = bytesOf("curvelist.lst");
    if (!list) return {};
    auto names = curvefiles::readCurveNameList(*list);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> curveFilesOnDisk() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(documents())) {
      const std::string file = entry.path().filename().string();
      if (file.ends_with(".crv")) names.push_back(file.substr(0, file.size() - 4));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // What is at a path, to tell it was left as it was: its kind, inode and
  // bytes (a regular file's).
  struct Snapshot {
    std::filesystem::file_type type = std::filesystem::file_type::not_found;
    ino_t inode = 0;
    std::optional<fnd::Data> bytes;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };
  Snapshot snapshot(const std::string& file) const {
    Snapshot shot;
    const std::filesystem::path path = documents() / file;
    shot.type = std::filesystem::symlink_status(path).type();
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) shot.inode = info.st_ino;
    if (shot.type == std::filesystem::file_type::regular) {
      std::ifstream in(path, std::ios::binary);
      shot.bytes = fnd::Data(std::istreambuf_iterator<char>(in), {});
    }
    return shot;
  }
  // The alert on screen says the name has been used, the name in its
  // field; cancelled.
  void toldUsed(const std::string& title, const std::string& name) {
    const auto alert = ui::AlertView::visibleAlert();
    ASSERT_NE(alert, nullptr) << name << ": not asked again";
    EXPECT_EQ(alert->title(), title);
    EXPECT_EQ(alert->message(), "Curve name \"" + name + "\" has been used.");
    ASSERT_NE(alert->textField(), nullptr);
    EXPECT_EQ(alert->textField()->text(), name) << "the name kept";
    answer(0);
  }

};

TEST_F(CurvePanelTest, RendersTheIdentityOnceThenOnlyTheDraggedChannel) {
  openPhoto();
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->renders.size(), 1u) << "opening renders once";
  EXPECT_EQ(panel->renders[0].map, identityMap());
  ASSERT_NE(panel->image(), nullptr);

  // Red: only byte 0 moves.
  chooseChannel(*panel, PXCurveChannelRed);
  EXPECT_EQ(panel->curveTool()->currentCurveChannel(), PXCurveChannelRed);
  EXPECT_EQ(panel->renders.size(), 1u) << "choosing a channel renders nothing";
  drag(*panel->curveTool(), {128, 128}, {128, 190});
  ASSERT_GT(panel->renders.size(), 1u);
  EXPECT_EQ(changedBytes(panel->renders.back().map), (std::array<bool, 4>{true, false, false, false}));
  const size_t red = panel->renders.size();

  // Master: byte 3 joins; bytes 0 to 2 stay as the colour curves give them.
  const Map before = panel->renders.back().map;
  chooseChannel(*panel, PXCurveChannelAll);
  drag(*panel->curveTool(), {100, 100}, {100, 40});
  ASSERT_GT(panel->renders.size(), red);
  const Map& after = panel->renders.back().map;
  for (size_t i = 0; i < after.size(); ++i) {
    if (i % 4 != 3) { ASSERT_EQ(after[i], before[i]) << i; }
  }
  EXPECT_TRUE(changedBytes(after)[3]);
}

TEST_F(CurvePanelTest, ChangesDuringARenderCostExactlyOneMore10msAfterItEnds) {
  openPhoto();
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  const size_t start = panel->renders.size();

  // The render queue held, so the render below stays in flight.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  filterQueue()->async([released] { released.wait(); });
  panel->curveTool()->setInteractablePoints_ofCurveChannel({{0, 0}, {128, 60}, {255, 255}}, PXCurveChannelAll);
  panel->curveToolChanged(*panel->curveTool());
  ASSERT_TRUE(panel->isProcessing());
  for (int i = 0; i < 10; ++i) {
    panel->curveTool()->setInteractablePoints_ofCurveChannel({{0, 0}, {128, 61.0 + i}, {255, 255}},
                                                             PXCurveChannelAll);
    panel->curveToolChanged(*panel->curveTool());
  }
  EXPECT_EQ(panel->renders.size(), start + 1);
  release.set_value();
  filterQueue()->sync([] {});
  dispatch::runPending();
  ASSERT_FALSE(panel->isProcessing());
  const double ended = dispatch::nowSeconds();
  advanceBy(0.009);
  EXPECT_EQ(panel->renders.size(), start + 1);
  advanceBy(0.002);
  ASSERT_EQ(panel->renders.size(), start + 2);
  EXPECT_NEAR(panel->renders.back().time - ended, 0.010, 1e-9);
  settle();
  advanceBy(0.5);
  EXPECT_EQ(panel->renders.size(), start + 2) << "exactly one more";
  Map last;
  panel->curveTool()->getColorMap(last.data());
  EXPECT_EQ(panel->renders.back().map, last) << "the one more renders the newest curves";
}

TEST_F(CurvePanelTest, LaidOutAroundTheCentreOfTheScreen) {
  struct Case {
    ui::ScreenProfile screen;
    double x0;
  } cases[] = {{ui::ScreenProfile{}, 47}, {ui::ScreenProfile{{320, 568}, 2}, 20}};
  for (const Case& c : cases) {
    ui::ScopedScreenOverride screen(c.screen);
    auto panel = std::make_shared<PXCurvePanelViewController>();
    const auto view = panel->view();
    settle();  // the saved curves are read on the render queue
    EXPECT_EQ(view->frame(), gfx::makeRect(0, c.screen.size.height - 60 - 426, c.screen.size.width, 426));
    EXPECT_EQ(panel->curveTool()->frame(), gfx::makeRect(c.x0, 10, 300, 280));
    EXPECT_EQ(panel->channelChooser()->frame(), gfx::makeRect(c.x0 + 20, 289, 256, 50));
    ASSERT_NE(panel->infoView(), nullptr) << "no saved curves: the strip";
    EXPECT_EQ(panel->infoView()->frame(), gfx::makeRect(0, 340, c.screen.size.width, 86));
    EXPECT_EQ(panel->customCurveActionBar(), nullptr);
  }
  const auto icon = PXCurvePanelViewController::createColorIcon(gfx::Color::rgb(1, 0.3, 0.3));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->pixelWidth(), 60);
  EXPECT_EQ(icon->pixelHeight(), 60);
  EXPECT_EQ(icon->scale(), 2);
}

TEST_F(CurvePanelTest, ResetForgetsTheCurvesButNotTheChooserAndRendersNothing) {
  openPhoto();
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  chooseChannel(*panel, PXCurveChannelBlue);
  drag(*panel->curveTool(), {128, 128}, {128, 60});
  const size_t renders = panel->renders.size();
  ASSERT_GT(renders, 1u);

  press(*panel, "reset");
  settle();
  advanceBy(0.5);
  EXPECT_EQ(panel->curveTool()->currentCurveChannel(), PXCurveChannelAll);
  EXPECT_EQ(panel->channelChooser()->getChoosedItemTagByIndex(0), PXCurveChannelBlue);
  EXPECT_EQ(*panel->curveTool()->getInteractablePointsOfCurveChannel(PXCurveChannelBlue),
            (PXCurvePoints{{0, 0}, {255, 255}}));
  EXPECT_EQ(panel->renders.size(), renders) << "nothing renders";
  EXPECT_EQ(panel->image(), nullptr);
  EXPECT_TRUE(panel->renameButton()->isHidden());

  // Confirmed now, the step holds the straight curves and, as its
  // thumbnail, the photo it leaves as it was.
  const auto before = PXCoreDataManager::sharedSingleton().previewResultImage();
  press(*panel, "confirm");
  settle();
  ASSERT_EQ(edits().count(), 1u);
  const auto step = edits().getUndoFilterAtIndex(0);
  ASSERT_NE(step->historyPreviewImage(), nullptr);
  EXPECT_EQ(step->historyPreviewImage()->copyPixels(gfx::PixelLayout::RGBX),
            before->generateSquareThumbnailImage(PXHistoryThumbnailDimension)->copyPixels(gfx::PixelLayout::RGBX));
  const auto map = step->parameterValueContainer()->getUnsignedCharCArrayValueForParameter(PXCurveFilter::kColorMap);
  ASSERT_TRUE(map);
  EXPECT_TRUE(std::equal(map->begin(), map->end(), identityMap().begin()));
}

TEST_F(CurvePanelTest, ConfirmRecordsTheMapOfThePreviewAndThePointsForAReEdit) {
  openPhoto();
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  chooseChannel(*panel, PXCurveChannelGreen);
  drag(*panel->curveTool(), {128, 128}, {128, 170});
  chooseChannel(*panel, PXCurveChannelAll);
  drag(*panel->curveTool(), {60, 60}, {60, 90});
  std::array<PXCurvePoints, 4> points;
  for (int c = 0; c < 4; ++c) points[static_cast<size_t>(c)] = *panel->curveTool()->getInteractablePointsOfCurveChannel(c);
  const Map previewMap = panel->renders.back().map;
  ASSERT_EQ(points[PXCurveChannelGreen].size(), 3u);
  ASSERT_EQ(points[PXCurveChannelAll].size(), 3u);

  press(*panel, "confirm");
  settle();
  advanceBy(0.5);
  ASSERT_EQ(edits().count(), 1u);
  const auto step = edits().getUndoFilterAtIndex(0);
  EXPECT_STREQ(step->className(), "PXCurveFilter");
  EXPECT_EQ(step->name(), "Curve");
  const auto& settings = *step->parameterValueContainer();
  const auto map = settings.getUnsignedCharCArrayValueForParameter(PXCurveFilter::kColorMap);
  ASSERT_TRUE(map);
  EXPECT_TRUE(std::equal(map->begin(), map->end(), previewMap.begin())) << "the map of the last preview";
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(settings.getCGPointNSArrayValueForParameter(PXCurveFilter::kInteractablePoints[c]),
              points[static_cast<size_t>(c)])
        << c;
  }
  EXPECT_NE(step->historyPreviewImage(), nullptr);

  // The re-edit from the history shows and renders the lists; its confirm
  // replaces the step.
  ASSERT_TRUE(showScreenNamed("PXHistoryViewController"));
  advanceBy(0.5);
  settle();
  std::shared_ptr<PXHistoryViewController> sheet;
  for (const auto& child : root->childViewControllers()) {
    if (auto found = std::dynamic_pointer_cast<PXHistoryViewController>(child)) sheet = found;
  }
  ASSERT_NE(sheet, nullptr);
  sheet->didSelectRow(*sheet->tableView(), {0, 1});
  settle();
  advanceBy(0.5);
  settle();
  auto reEdit = std::dynamic_pointer_cast<RecordingCurvePanel>(root->reEditFilterPanelViewController());
  ASSERT_NE(reEdit, nullptr);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(*reEdit->curveTool()->getInteractablePointsOfCurveChannel(c), points[static_cast<size_t>(c)]) << c;
  }
  ASSERT_EQ(reEdit->renders.size(), 1u);
  EXPECT_EQ(reEdit->renders[0].map, previewMap);
  drag(*reEdit->curveTool(), {190, 190}, {190, 230});
  press(*reEdit, "confirm");
  settle();
  advanceBy(0.5);
  ASSERT_EQ(edits().count(), 1u) << "replaced, not added";
  EXPECT_NE(edits().getUndoFilterAtIndex(0), step);
  EXPECT_EQ(edits().getUndoFilterAtIndex(0)
                ->parameterValueContainer()
                ->getCGPointNSArrayValueForParameter(PXCurveFilter::kInteractablePoints[0])
                ->size(),
            4u);
}

TEST_F(CurvePanelTest, SaveTrimsTheNameAndRefusesAUsedOneOverwriteKeepsTheOrder) {
  openPhoto();
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  drag(*panel->curveTool(), {128, 128}, {128, 170});
  saveAs(*panel, " Sunset ");
  settle();  // the thumbnail comes from the render queue

  const auto file = bytesOf("Sunset.crv");
  ASSERT_TRUE(file);
  const auto read = curvefiles::readCurveFile(*file, "Sunset.crv");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->name, "Sunset");
  EXPECT_EQ((*file)[14], 6) << "a 6-byte name field";
  EXPECT_EQ(*read->curves[0], asFloat32(*panel->curveTool()->getInteractablePointsOfCurveChannel(0)));
  const auto list = bytesOf("curvelist.lst");
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, curvefiles::curveNameListData({"Sunset"}));
  EXPECT_TRUE(strip("Curve \"Sunset\" saved."));
  ASSERT_NE(panel->customCurveActionBar(), nullptr);
  EXPECT_EQ(panel->infoView(), nullptr);
  ASSERT_NE(panel->currentChoosedCustomCurveItem(), nullptr);
  EXPECT_EQ(panel->currentChoosedCustomCurveItem()->internalName(), "Sunset");
  EXPECT_TRUE(panel->currentChoosedCustomCurveItem()->isChosen());
  EXPECT_NE(panel->currentChoosedCustomCurveItem()->image(), nullptr) << "its thumbnail";
  EXPECT_FALSE(panel->renameButton()->isHidden());
  EXPECT_FALSE(panel->deleteButton()->isHidden());

  // Saving again: the overwrite question; "Save as new curve" asks for a
  // name; the used name comes back pre-filled; Cancel saves nothing.
  press(*panel, "save");
  auto alert = ui::AlertView::visibleAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), "Overwrite");
  EXPECT_EQ(alert->message(), "Do you want to overwrite curve \"Sunset\"?");
  ASSERT_EQ(alert->numberOfButtons(), 3);
  EXPECT_EQ(alert->buttonTitleAtIndex(2), "Save as new curve");
  answer(2);
  alert = ui::AlertView::visibleAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), "Save");
  EXPECT_EQ(alert->message(), "Enter curve name please.");
  answer(1, "Sunset");
  alert = ui::AlertView::visibleAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->message(), "Curve name \"Sunset\" has been used.");
  EXPECT_EQ(alert->textField()->text(), "Sunset");
  answer(0);
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
  EXPECT_EQ(bytesOf("Sunset.crv"), file);
  EXPECT_EQ(savedNames(*panel), std::vector<std::string>{"Sunset"});

  // A name that cannot be a file name comes back with the reason.
  press(*panel, "save");
  answer(2);
  answer(1, "a/b");
  alert = ui::AlertView::visibleAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->textField()->text(), "a/b");
  EXPECT_NE(alert->message().find("cannot hold"), std::string::npos);
  answer(0);

  // A second curve, then Overwrite of the first: its file follows the
  // editor, the order and the list stay byte for byte.
  drag(*panel->curveTool(), {200, 200}, {200, 150});
  saveAs(*panel, "Dusk");
  const auto twoList = bytesOf("curvelist.lst");
  ASSERT_TRUE(twoList);
  tap(*findItem(*panel->customCurveActionBar(), "Sunset"));
  advanceBy(0.3);
  settle();
  chooseChannel(*panel, PXCurveChannelRed);
  drag(*panel->curveTool(), {128, 128}, {128, 40});
  press(*panel, "save");
  answer(1);
  const auto rewritten = curvefiles::readCurveFile(*bytesOf("Sunset.crv"), "Sunset.crv");
  ASSERT_NE(rewritten, nullptr);
  EXPECT_EQ(*rewritten->curves[PXCurveChannelRed], asFloat32(*panel->curveTool()->getInteractablePointsOfCurveChannel(1)));
  EXPECT_EQ(bytesOf("curvelist.lst"), twoList);
  EXPECT_EQ(savedNames(*panel), (std::vector<std::string>{"Sunset", "Dusk"}));
}

TEST_F(CurvePanelTest, RenameWritesTheSavedPointsAndDeleteOfTheLastBringsBackTheStrip) {
  openPhoto();
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  drag(*panel->curveTool(), {128, 128}, {128, 170});
  saveAs(*panel, "Sunset");
  const PXCurvePoints saved = *panel->curveTool()->getInteractablePointsOfCurveChannel(0);
  drag(*panel->curveTool(), {60, 60}, {60, 20});  // not saved

  press(*panel, "rename");
  answer(1, " Sunset ");
  auto alert = ui::AlertView::visibleAlert();
  ASSERT_NE(alert, nullptr) << "its own name is used too";
  EXPECT_EQ(alert->title(), "Rename");
  EXPECT_EQ(alert->textField()->text(), "Sunset");
  answer(1, "Dawn");
  EXPECT_FALSE(bytesOf("Sunset.crv"));
  const auto dawn = curvefiles::readCurveFile(*bytesOf("Dawn.crv"), "Dawn.crv");
  ASSERT_NE(dawn, nullptr);
  EXPECT_EQ(dawn->name, "Dawn");
  EXPECT_EQ(*dawn->curves[0], asFloat32(saved)) << "the curve as saved, not the editor's";
  EXPECT_EQ(bytesOf("curvelist.lst"), curvefiles::curveNameListData({"Dawn"}));
  EXPECT_EQ(panel->currentChoosedCustomCurveItem()->internalName(), "Dawn");
  EXPECT_EQ(panel->currentChoosedCustomCurveItem()->displayName(), "Dawn");

  press(*panel, "delete");
  alert = ui::AlertView::visibleAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->message(), "Are you sure you want to delete Curve \"Dawn\"?");
  answer(1);
  settle();
  EXPECT_FALSE(bytesOf("Dawn.crv"));
  EXPECT_EQ(bytesOf("curvelist.lst"), curvefiles::curveNameListData({}));
  EXPECT_EQ(panel->customCurveActionBar(), nullptr);
  ASSERT_NE(panel->infoView(), nullptr);
  EXPECT_TRUE(showsLabel(*panel->infoView(), "Tap to save current Curve"));
  EXPECT_EQ(*panel->curveTool()->getInteractablePointsOfCurveChannel(0), (PXCurvePoints{{0, 0}, {255, 255}}));
  EXPECT_EQ(panel->currentChoosedCustomCurveItem(), nullptr);
  EXPECT_TRUE(panel->deleteButton()->isHidden());
}

TEST_F(CurvePanelTest, AFailedWriteIsToldAndChangesNothing) {
  openPhoto();
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  press(*panel, "save");
  fnd::armFileWriteError(ENOSPC, documents());
  answer(1, "Sunset");
  EXPECT_TRUE(strip("Curve \"Sunset\" could not be saved."));
  EXPECT_FALSE(strip("Curve \"Sunset\" saved."));
  EXPECT_FALSE(bytesOf("Sunset.crv"));
  EXPECT_FALSE(bytesOf("curvelist.lst"));
  EXPECT_TRUE(panel->customCurveDataArray().empty());
  EXPECT_EQ(panel->customCurveActionBar(), nullptr);
  EXPECT_EQ(panel->currentChoosedCustomCurveItem(), nullptr);

  // A failed rename keeps the old file and name.
  saveAs(*panel, "Sunset");
  press(*panel, "rename");
  fnd::armFileWriteError(ENOSPC, documents());
  answer(1, "Dawn");
  EXPECT_TRUE(bytesOf("Sunset.crv"));
  EXPECT_FALSE(bytesOf("Dawn.crv"));
  EXPECT_EQ(savedNames(*panel), std::vector<std::string>{"Sunset"});
  EXPECT_EQ(bytesOf("curvelist.lst"), curvefiles::curveNameListData({"Sunset"}));
}

TEST_F(CurvePanelTest, FilesLoadInListOrderThenUnlistedOnesAndDamagedOnesAreSkipped) {
  const std::array<PXCurvePoints, 4> straight = {PXCurvePoints{{0, 0}, {255, 255}}, PXCurvePoints{{0, 0}, {255, 255}},
                                                 PXCurvePoints{{0, 0}, {255, 255}}, PXCurvePoints{{0, 0}, {255, 255}}};
  auto lifted = straight;
  lifted[0] = {{0, 40}, {255, 255}};
  writeBytes("A.crv", curvefiles::curveFileData("A", lifted));
  writeBytes("Z.crv", curvefiles::curveFileData("Z", straight));
  writeBytes("B.crv", curvefiles::curveFileData("B", straight));
  // A file whose stored name is not its file name is loaded once.
  writeBytes("X.crv", curvefiles::curveFileData("Y", straight));
  writeBytes("Bad.crv", fnd::Data{'P', 'X', 'C', 'u', 'r', 'v', 'X'});
  fnd::BinaryWriter list;
  list.writeMagic("PXCurveNameList");
  list.writeString("1.1");
  list.writeInt32(4);
  for (const char* name : {"Z", "../x", "A", "X"}) list.writeString(name);
  writeBytes("curvelist.lst", list.data());

  openPhoto();
  std::shared_ptr<RecordingCurvePanel> panel;
  {
    fnd::LogCapture log;
    panel = openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(log.countContaining("../x"), 1u);
    EXPECT_EQ(log.countContaining("Bad.crv"), 1u);
  }
  // The list ends at its bad entry; the files it no longer reaches follow
  // by their paths.
  EXPECT_EQ(savedNames(*panel), (std::vector<std::string>{"Z", "A", "B", "Y"}));
  EXPECT_EQ(bytesOf("curvelist.lst"), list.data()) << "loading writes nothing";
  ASSERT_NE(panel->customCurveActionBar(), nullptr);
  EXPECT_EQ(panel->infoView(), nullptr);

  // Choosing a curve puts it into the editor and renders it.
  const size_t renders = panel->renders.size();
  chooseChannel(*panel, PXCurveChannelBlue);
  auto itemA = findItem(*panel->customCurveActionBar(), "A");
  ASSERT_NE(itemA, nullptr);
  EXPECT_NE(itemA->image(), nullptr);
  tap(*itemA);
  advanceBy(0.3);
  settle();
  EXPECT_EQ(*panel->curveTool()->getInteractablePointsOfCurveChannel(0), lifted[0]);
  EXPECT_EQ(panel->curveTool()->currentCurveChannel(), PXCurveChannelAll);
  EXPECT_EQ(panel->channelChooser()->getChoosedItemTagByIndex(0), PXCurveChannelBlue);
  EXPECT_EQ(panel->renders.size(), renders + 1);
  EXPECT_EQ(panel->renders.back().map[3], 40);
  EXPECT_FALSE(panel->renameButton()->isHidden());

  // Saving under "X" would write over Y's file: the name counts as used.
  saveAs(*panel, "X");
  auto alert = ui::AlertView::visibleAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->message(), "Curve name \"X\" has been used.");
  answer(0);
  EXPECT_EQ(curvefiles::readCurveFile(*bytesOf("X.crv"), "X.crv")->name, "Y");

  // Delete of "Y" removes X.crv, the file it came from. The list, which
  // could not be read whole, is kept aside and written anew with the files
  // of the folder it did not list (the damaged one keeps its place).
  tap(*findItem(*panel->customCurveActionBar(), "Y"));
  advanceBy(0.3);
  press(*panel, "delete");
  answer(1);
  settle();
  EXPECT_FALSE(bytesOf("X.crv"));
  EXPECT_EQ(bytesOf("curvelist.lst"), curvefiles::curveNameListData({"Z", "A", "B", "Bad"}));
  EXPECT_EQ(bytesOf("curvelist.lst.bad"), list.data());
  EXPECT_EQ(bytesOf("Bad.crv"), (fnd::Data{'P', 'X', 'C', 'u', 'r', 'v', 'X'}));
}

// The saved curves are read, and their thumbnails drawn (each map
// sampled, the photo drawn through it), on the render queue: with the queue
// held busy the panel still opens, and the curve with its thumbnail lands
// once the queue runs.
TEST_F(CurvePanelTest, SavedCurvesAreReadAndDrawnOffTheMainThread) {
  std::array<PXCurvePoints, 4> lifted;
  lifted.fill({{0, 0}, {255, 255}});
  lifted[0] = {{0, 60}, {128, 200}, {255, 255}};
  writeBytes("A.crv", curvefiles::curveFileData("A", lifted));
  openPhoto();

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  filterQueue()->async([released] { released.wait(); });
  struct Releaser {
    std::promise<void>& promise;
    bool done = false;
    void operator()() {
      if (!done) promise.set_value();
      done = true;
    }
    ~Releaser() { (*this)(); }
  } releaser{release};

  auto panel = fnd::ClassRegistry<PXPanelViewController>::shared().make("PXCurvePanelViewController");
  ASSERT_NE(panel, nullptr);
  panel->view();
  auto& curves = static_cast<PXCurvePanelViewController&>(*panel);
  EXPECT_TRUE(curves.customCurveDataArray().empty()) << "read on the main thread";
  releaser();
  settle();
  ASSERT_NE(curves.customCurveActionBar(), nullptr);
  const auto item = findItem(*curves.customCurveActionBar(), "A");
  ASSERT_NE(item, nullptr);
  EXPECT_NE(item->image(), nullptr);
}

TEST_F(CurvePanelTest, GoldenPanelWithAnEditedRedCurveAndTwoSavedCurves) {
  openPhoto();
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  drag(*panel->curveTool(), {100, 100}, {100, 150});
  saveAs(*panel, "Sunset");
  press(*panel, "reset");
  drag(*panel->curveTool(), {160, 160}, {160, 110});
  saveAs(*panel, "Dusk");
  press(*panel, "reset");
  chooseChannel(*panel, PXCurveChannelRed);
  drag(*panel->curveTool(), {128, 128}, {128, 180});
  advanceBy(4.0);  // the message strips gone
  settle();
  const auto shot = panelShot(panel->view()->frame().minY() - 10);
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(testsupport::matchesGolden(*shot, "curve_panel", 3));
}

TEST_F(CurvePanelTest, GoldenInfoStrip) {
  openPhoto();
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  advanceBy(1.0);
  settle();
  // The strip and, under it, the save button its arrow points at.
  const auto shot = panelShot(panel->view()->frame().minY() + panel->infoView()->frame().minY());
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(testsupport::matchesGolden(*shot, "curve_info_strip", 3));
}

// A user's walk: a photo, the curve from the menu, the master curve dragged,
// saved as " Sunset ", reset, Sunset chosen again, confirmed; the history's
// re-edit shows the same points.
TEST_F(CurvePanelTest, HeadlessWalkFromTheMenuToAReEditedCurve) {
  openPhoto();
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  drag(*panel->curveTool(), {128, 128}, {128, 180});
  const PXCurvePoints dragged = *panel->curveTool()->getInteractablePointsOfCurveChannel(0);
  ASSERT_EQ(dragged.size(), 3u);
  press(*panel, "save");
  window->handleText(" Sunset ");
  window->handleKey(ui::Key::Return);
  advanceBy(0.5);
  press(*panel, "reset");
  EXPECT_EQ(*panel->curveTool()->getInteractablePointsOfCurveChannel(0), (PXCurvePoints{{0, 0}, {255, 255}}));
  tap(*findItem(*panel->customCurveActionBar(), "Sunset"));
  advanceBy(0.3);
  settle();
  press(*panel, "confirm");
  settle();
  advanceBy(0.5);
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_EQ(edits().getUndoFilterAtIndex(0)->name(), "Curve");

  auto sheet = openHistoryFromToolbar<PXHistoryViewController>();
  ASSERT_NE(sheet, nullptr);
  sheet->tableView()->layoutIfNeeded();
  tap(*sheet->tableView()->cellForRow({0, 1}));
  settle();
  advanceBy(0.5);
  settle();
  auto reEdit = std::dynamic_pointer_cast<PXCurvePanelViewController>(root->reEditFilterPanelViewController());
  ASSERT_NE(reEdit, nullptr);
  EXPECT_EQ(*reEdit->curveTool()->getInteractablePointsOfCurveChannel(0), asFloat32(dragged))
      << "the curve as its file holds it";
}

// ---- Two windows on one home, and the files a window cannot read

// A name another window saved since this one read the folder is used,
// whether the save or the rename prompt is answered by its button or by
// Return: the other window's file stays byte for byte (and inode), the
// prompt comes back with the name, and the bar shows that window's curve.
TEST_F(CurvePanelTest, ANameAnotherWindowSavedSinceIsUsedWhicheverKeyGivesIt) {
  openPhoto();
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  const auto other = otherWindow();
  ASSERT_NE(other, nullptr);
  const struct {
    const char* what;
    bool rename;
    bool byReturn;
  } cases[] = {
      {"save, its button", false, false},
      {"save, Return", false, true},
      {"rename, its button", true, false},
      {"rename, Return", true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string mine = "Mine" + std::to_string(n);
    const std::string theirs = "Theirs" + std::to_string(n++);
    if (c.rename) saveNew(*panel, mine, 90);
    saveNew(*other, theirs, 200);
    const Snapshot before = snapshot(theirs + ".crv");
    ASSERT_TRUE(before.bytes);
    const Snapshot mineBefore = snapshot(mine + ".crv");
    drag(*panel->curveTool(), {60, 60}, {60, 20});  // not what the other window saved
    press(*panel, c.rename ? "rename" : "save");
    if (auto alert = ui::AlertView::visibleAlert(); alert && alert->title() == "Overwrite") answer(2);
    if (c.byReturn) {
      window->handleText(theirs);
      window->handleKey(ui::Key::Return);
      advanceBy(0.5);
    } else {
      answer(1, theirs);
    }
    toldUsed(c.rename ? "Rename" : "Save", theirs);
    EXPECT_EQ(snapshot(theirs + ".crv"), before) << "the other window's curve";
    EXPECT_EQ(snapshot(mine + ".crv"), mineBefore) << "the renamed curve";
    const auto shown = shownNames(*panel);
    EXPECT_NE(std::find(shown.begin(), shown.end(), theirs), shown.end()) << "read again";
  }
}

// Saves, renames and deletes of two windows by turns: each changes the list
// of the curves by its own entry, so the list names every curve on disk and
// none deleted, and each window's bar, read again after its change, shows
// the other's curves too.
TEST_F(CurvePanelTest, TwoWindowsByTurnsKeepEveryCurveListed) {
  openPhoto();
  auto mine = std::static_pointer_cast<PXCurvePanelViewController>(openPanel());
  ASSERT_NE(mine, nullptr);
  const auto other = otherWindow();
  ASSERT_NE(other, nullptr);
  using Step = std::function<void()>;
  const std::vector<std::pair<std::string, Step>> steps = {
      {"A saves a1", [&] { saveNew(*mine, "a1", 100); }},
      {"B saves b1", [&] { saveNew(*other, "b1", 110); }},
      {"A saves a2", [&] { saveNew(*mine, "a2", 120); }},
      {"B renames b1", [&] { rename(*other, "b1", "b1x"); }},
      {"A deletes a1", [&] { remove(*mine, "a1"); }},
      {"B saves b2", [&] { saveNew(*other, "b2", 130); }},
      {"A renames a2", [&] { rename(*mine, "a2", "a2x"); }},
      {"B deletes b2", [&] { remove(*other, "b2"); }},
      {"A saves a3", [&] { saveNew(*mine, "a3", 140); }},
      {"B shown again renames a3, saved by A",
       [&] {
         other->viewWillAppear(false);
         settle();
         rename(*other, "a3", "a3x");
       }},
  };
  for (const auto& [what, step] : steps) {
    SCOPED_TRACE(what);
    step();
    EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(listedNames(), curveFilesOnDisk());
  }
  EXPECT_EQ(curveFilesOnDisk(), (std::vector<std::string>{"a2x", "a3x", "b1x"}));
  EXPECT_EQ(shownNames(*other), (std::vector<std::string>{"b1x", "a2x", "a3x"}));
  mine->loadCustomCurveDatas();
  EXPECT_EQ(shownNames(*mine), shownNames(*other));
}

// Of a folder of many curves, the first screen of cells is read and shown
// first; the rest follows behind the first screen's thumbnails, and the bar
// makes cells only for what shows.
TEST_F(CurvePanelTest, TheFirstScreenOfManyCurvesShowsBeforeTheRestIsRead) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back("Curve " + std::to_string(100 + i));
    writeBytes(names.back() + ".crv", curvefiles::curveFileData(names.back(), {}));
  }
  writeBytes("curvelist.lst", curvefiles::curveNameListData(names));
  openPhoto();
  auto panel = fnd::ClassRegistry<PXPanelViewController>::shared().make("PXCurvePanelViewController");
  ASSERT_NE(panel, nullptr);
  panel->view();
  auto& curves = static_cast<PXCurvePanelViewController&>(*panel);
  filterQueue()->sync([] {});  // the first screen read
  dispatch::runPending();      // and shown, its thumbnails and the rest asked for
  const size_t firstScreen = curves.customCurveDataArray().size();
  EXPECT_GT(firstScreen, 4u);
  EXPECT_LT(firstScreen, 12u);
  settle();
  EXPECT_EQ(savedNames(curves), names);
  EXPECT_EQ(curves.curveStrip()->cells().size(), firstScreen) << "cells for what shows only";
  for (const auto& [index, cell] : curves.curveStrip()->cells()) {
    EXPECT_NE(curves.customCurveDataArray()[index].item.lock()->image(), nullptr) << index;
  }
}

// A curve another window saved over since this window read it: chosen, it
// is taken as it is now; this window's Overwrite of it keeps what the other
// window saved and asks for a name instead; its rename or delete is told
// and leaves it as it is.
TEST_F(CurvePanelTest, AnOverwriteNeverReplacesWhatAnotherWindowSavedSince) {
  openPhoto();
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  saveNew(*panel, "Sunset", 150);
  const auto other = otherWindow();
  ASSERT_NE(other, nullptr);
  const auto overwriteThere = [&](PXCurvePoints points) {
    choose(*other, "Sunset");
    other->curveTool()->setInteractablePoints_ofCurveChannel(points, PXCurveChannelAll);
    other->saveAction();
    answer(1);  // Overwrite
  };
  overwriteThere({{0, 30}, {255, 255}});
  choose(*panel, "Sunset");
  EXPECT_EQ(*panel->curveTool()->getInteractablePointsOfCurveChannel(0), (PXCurvePoints{{0, 30}, {255, 255}}))
      << "chosen as it is now";

  overwriteThere({{0, 50}, {255, 200}});
  const Snapshot theirs = snapshot("Sunset.crv");
  drag(*panel->curveTool(), {128, 128}, {128, 60});
  press(*panel, "save");
  answer(1);  // Overwrite, here
  toldUsed("Save", "Sunset");
  EXPECT_EQ(snapshot("Sunset.crv"), theirs);

  // A rename or a delete of it, saved over again since, is told and leaves
  // the other window's curve as it is.
  for (const char* action : {"rename", "delete"}) {
    SCOPED_TRACE(action);
    advanceBy(5);
    choose(*panel, "Sunset");
    overwriteThere({{0, 70}, {255, 220}});
    const Snapshot again = snapshot("Sunset.crv");
    press(*panel, action);
    answer(1, std::string(action) == "rename" ? std::optional<std::string>("Dawn") : std::nullopt);
    EXPECT_TRUE(strip("Curve \"Sunset\" has been changed in another window."));
    EXPECT_EQ(snapshot("Sunset.crv"), again);
    EXPECT_FALSE(bytesOf("Dawn.crv"));
  }
}

// A curve another window deleted since this one read the folder: choosing
// it is told, the editor keeps its curves, and it goes from the bar.
TEST_F(CurvePanelTest, ChoosingACurveAnotherWindowDeletedIsTold) {
  std::array<PXCurvePoints, 4> lifted;
  lifted.fill({{0, 0}, {255, 255}});
  lifted[0] = {{0, 60}, {255, 255}};
  writeBytes("Sunset.crv", curvefiles::curveFileData("Sunset", lifted));
  writeBytes("Dusk.crv", curvefiles::curveFileData("Dusk", lifted));
  openPhoto();
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  const auto other = otherWindow();
  ASSERT_NE(other, nullptr);
  remove(*other, "Sunset");
  advanceBy(5);

  tap(*findItem(*panel->customCurveActionBar(), "Sunset"));
  advanceBy(0.3);
  settle();
  EXPECT_TRUE(strip("Curve \"Sunset\" is no longer there."));
  EXPECT_EQ(*panel->curveTool()->getInteractablePointsOfCurveChannel(0), (PXCurvePoints{{0, 0}, {255, 255}}));
  EXPECT_EQ(savedNames(*panel), std::vector<std::string>{"Dusk"});
  EXPECT_EQ(panel->currentChoosedCustomCurveItem(), nullptr);
  EXPECT_TRUE(panel->renameButton()->isHidden());
}

// The files a window cannot read (cut short, of a newer version, without
// read permission, a folder, a pipe, a name of 8 MB) stay as they are when
// a curve is saved or renamed onto their name: the name is used.
TEST_F(CurvePanelTest, AFileThatCannotBeReadIsNeverReplaced) {
  auto cutShort = curvefiles::curveFileData("Bad", {PXCurvePoints{{0, 0}, {255, 255}}, {}, {}, {}});
  cutShort.resize(cutShort.size() - 5);
  fnd::BinaryWriter newer;
  newer.writeMagic("PXCurve");
  newer.writeString("9.9");
  newer.writeString("Bad");
  fnd::BinaryWriter huge;
  huge.writeMagic("PXCurve");
  huge.writeString("1.1");
  huge.writeInt32(8 << 20);
  fnd::Data hugeName = huge.take();
  hugeName.resize(hugeName.size() + (8 << 20), 'n');
  const auto regular = [&](const fnd::Data& bytes, unsigned mode = 0644) {
    return [&, bytes, mode] {
      writeBytes("Bad.crv", bytes);
      std::filesystem::permissions(documents() / "Bad.crv", std::filesystem::perms(mode));
    };
  };
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"cut short", regular(cutShort)},
      {"version 9.9", regular(newer.data())},
      {"no read permission", regular(curvefiles::curveFileData("Bad", {}), 0)},
      {"a folder", [&] { std::filesystem::create_directory(documents() / "Bad.crv"); }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo((documents() / "Bad.crv").c_str(), 0644), 0); }},
      {"a name of 8 MB", regular(hugeName)},
  };
  openPhoto();
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const Snapshot before = snapshot("Bad.crv");
    ASSERT_NE(before.type, std::filesystem::file_type::not_found);

    panel->resetAction();
    press(*panel, "save");
    answer(1, "Bad");
    toldUsed("Save", "Bad");
    EXPECT_EQ(snapshot("Bad.crv"), before) << "on save";

    const std::string good = "Good" + std::to_string(n++);
    saveNew(*panel, good, 100);
    choose(*panel, good);
    const Snapshot goodBefore = snapshot(good + ".crv");
    press(*panel, "rename");
    answer(1, "Bad");
    toldUsed("Rename", "Bad");
    EXPECT_EQ(snapshot("Bad.crv"), before) << "on rename";
    EXPECT_EQ(snapshot(good + ".crv"), goodBefore) << "the renamed curve";
    EXPECT_EQ(listedNames(), curveFilesOnDisk()) << "the list keeps every place";
    std::filesystem::remove_all(documents() / "Bad.crv");
    advanceBy(5);
  }
}

// A file that cannot be read is told in the strip the first time the run
// meets it, and left as it is; opening the tool again tells nothing more.
TEST_F(CurvePanelTest, ADamagedFileIsToldOnceAndKept) {
  auto cutShort = curvefiles::curveFileData("curveOne", {PXCurvePoints{{0, 0}, {255, 255}}, {}, {}, {}});
  cutShort.resize(cutShort.size() - 3);
  writeBytes("curveOne.crv", cutShort);
  writeBytes("Good.crv", curvefiles::curveFileData("Good", {}));
  const std::string told = "curveOne could not be read: it is damaged. It is kept as it is.";
  openPhoto();
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(strip(told));
  EXPECT_EQ(savedNames(*panel), std::vector<std::string>{"Good"});
  advanceBy(5);
  panel->panelGadget()->cancelAction();
  advanceBy(0.5);
  settle();
  panel = openPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(strip(told)) << "told once a run";
  saveNew(*panel, "Other", 100);
  EXPECT_FALSE(strip(told)) << "nor when read again";
  EXPECT_EQ(bytesOf("curveOne.crv"), cutShort);
}

// Two curves of one name show by their files' names, so no two cells read
// the same; a name no file has shows as it is.
TEST_F(CurvePanelTest, CurvesOfOneNameShowByTheirFilesNames) {
  const std::array<PXCurvePoints, 4> straight{};
  for (const auto& [file, name] :
       {std::pair{"V", "Q"}, std::pair{"W", "Q"}, std::pair{"X", "Y"}, std::pair{"Y", "Y"}, std::pair{"Z", "Y"}}) {
    writeBytes(std::string(file) + ".crv", curvefiles::curveFileData(name, straight));
  }
  openPhoto();
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(shownNames(*panel), (std::vector<std::string>{"Q", "W", "X", "Y", "Z"}));
  tap(*findItem(*panel->customCurveActionBar(), "W"));
  advanceBy(0.3);
  press(*panel, "delete");
  EXPECT_EQ(ui::AlertView::visibleAlert()->message(), "Are you sure you want to delete Curve \"W\"?");
  answer(1);
  EXPECT_FALSE(bytesOf("W.crv"));
  EXPECT_TRUE(bytesOf("V.crv"));
}

// A long name keeps its cell one cell wide, cut with "…" where its label
// would reach the next cell's; a name longer
// than a file name is damage, told, and never a view too large to draw.
TEST_F(CurvePanelTest, LongNamesKeepTheirCellsWidth) {
  const std::array<PXCurvePoints, 4> straight{};
  const std::string longest(251, 'W');
  writeBytes(longest + ".crv", curvefiles::curveFileData(longest, straight));
  writeBytes("Short.crv", curvefiles::curveFileData("Short", straight));
  fnd::BinaryWriter thousand;
  thousand.writeMagic("PXCurve");
  thousand.writeString("1.1");
  thousand.writeString(std::string(1000, 'M'));
  for (int c = 0; c < 4; ++c) thousand.writeInt32(0);
  writeBytes("Thousand.crv", thousand.data());
  openPhoto();
  fnd::LogCapture log;
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  host_->renderFrame();
  EXPECT_EQ(log.countContaining("too large to draw"), 0u);
  ASSERT_EQ(panel->customCurveDataArray().size(), 2u);
  for (const auto& curve : panel->customCurveDataArray()) {
    const auto cell = curve.item.lock();
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->frame().width(), 66) << curve.name();
    ASSERT_NE(cell->label(), nullptr);
    // Under its cell, short of the next cell's label.
    EXPECT_LE(cell->label()->frame().width(), 72) << curve.name();
    EXPECT_EQ(cell->label()->frame().midX(), 33) << curve.name();
  }
  EXPECT_EQ(savedNames(*panel), (std::vector<std::string>{"Short", longest}));
  const auto cut = panel->customCurveDataArray()[1].item.lock();
  EXPECT_TRUE(cut->label()->text().ends_with("…")) << cut->label()->text();
  EXPECT_EQ(cut->frame().minX(), 5 + 74) << "the next cell's place";
  // Told (the strip wraps so long a line).
  const auto labels = testsupport::allViews<ui::Label>(*root->view());
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const auto& label) {
    return label->text().starts_with("Thousand could not be read");
  }));
}

// A cell given a name of a thousand characters: one cell wide, its name cut,
// drawn.
TEST_F(CurvePanelTest, ACellOfAThousandCharactersIsDrawnInItsWidth) {
  fnd::LogCapture log;
  const auto cell = PXCurvePanelViewController::makeCurveCell(std::string(1000, 'M'), {});
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->frame().size, (gfx::Size{66, 86}));
  ASSERT_NE(cell->label(), nullptr);
  EXPECT_TRUE(cell->label()->text().ends_with("…"));
  EXPECT_LE(cell->label()->frame().width(), 72) << "short of the next cell's label";
  cell->label()->displayIfNeeded();
  cell->displayIfNeeded();
  EXPECT_EQ(log.countContaining("too large to draw"), 0u);
}

// A name of spaces alone is asked for again, told, the spaces kept in the
// prompt; so is no name at all.
TEST_F(CurvePanelTest, ANameOfSpacesIsToldAndKept) {
  openPhoto();
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  saveNew(*panel, "Sunset", 100);
  for (const char* title : {"Save", "Rename"}) {
    for (const std::string typed : {"   ", ""}) {
      SCOPED_TRACE(std::string(title) + " '" + typed + "'");
      if (std::string(title) == "Save") {
        panel->showSaveAlertView();
      } else {
        choose(*panel, "Sunset");
        press(*panel, "rename");
      }
      answer(1, typed);
      const auto alert = ui::AlertView::visibleAlert();
      ASSERT_NE(alert, nullptr);
      EXPECT_EQ(alert->title(), title);
      EXPECT_EQ(alert->message(), "Please enter a name.");
      EXPECT_EQ(alert->textField()->text(), typed);
      answer(0);
    }
  }
  EXPECT_EQ(curveFilesOnDisk(), std::vector<std::string>{"Sunset"});
}

// The list of the curves, flooded with empty names: read with one log line
// about it; a lock beside it that cannot be taken stops no change, and is
// told once.
TEST_F(CurvePanelTest, AFloodedListAndALockThatCannotBeTaken) {
  fnd::BinaryWriter list;
  list.writeMagic("PXCurveNameList");
  list.writeString("1.1");
  list.writeInt32(0x7fffffff);
  fnd::Data flooded = list.take();
  flooded.resize(2u << 20);
  writeBytes("curvelist.lst", flooded);
  writeBytes("A.crv", curvefiles::curveFileData("A", {}));
  std::filesystem::create_directory(documents() / "curvelist.lst.lock");
  openPhoto();
  fnd::LogCapture log;
  auto panel = openPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(savedNames(*panel), std::vector<std::string>{"A"});
  EXPECT_EQ(log.countContaining("curvelist.lst"), 1u);
  log.clear();
  saveNew(*panel, "B", 100);
  saveNew(*panel, "C", 120);
  EXPECT_EQ(curveFilesOnDisk(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(listedNames(), curveFilesOnDisk());
  EXPECT_EQ(log.countContaining("curvelist.lst.lock"), 1u) << "told once";
  EXPECT_EQ(bytesOf("curvelist.lst.bad"), flooded) << "the list that could not be read, kept aside";
}

}  // namespace
