// Writes that fail on a folder that refuses files or on a full disk, across
// the screens that write the person's own files: the Save Original switch,
// a saved curve's delete and rename, a DIY filter's edit. Each is told (what
// failed, why, the folder in full), and what shows is what is stored.

#include <cerrno>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "engine/diy_filter.h"
#include "engine/filter_io_manager.h"
#include "history/diy_filter_editor_view_controller.h"
#include "history/diy_filter_panel_view_controller.h"
#include "panels/adjust/curve_files.h"
#include "panels/adjust/curve_panel.h"
#include "panels/adjust/register_adjust_panels.h"
#include "platform/foundation/paths.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/switch.h"
#include "platform/ui/text_field.h"
#include "share/setting_view_controller.h"
#include "shell/message_box.h"
#include "shell/panel_gadget.h"
#include "tests/share/share_fixture.h"

namespace failed_writes_test {

using FilterList = PXDIYFilter::FilterList;

std::shared_ptr<PXFilter> adjustment(const char* className, float value) {
  auto filter = fnd::ClassRegistry<PXFilter>::shared().make(className);
  EXPECT_NE(filter, nullptr) << className;
  if (filter) filter->parameterValueContainer()->setFloatValue_forParameter(value, PXSliderAdjustmentParameter);
  return filter;
}

class FailedWritesTest : public testsupport::LaunchedEditorTest {
 protected:
  FailedWritesTest()
      : LaunchedEditorTest(+[] {
          sharetest::registerAll();
          registerAdjustPanelClasses();
        }) {}

  void TearDown() override {
    fnd::armFileWriteError(0, {});
    testsupport::LaunchedEditorTest::TearDown();
  }

  static std::filesystem::path documents() { return fnd::documentsRoot(); }
  static std::optional<fnd::Data> bytesOf(const std::filesystem::path& path) {
    return fnd::readFile(path, curvefiles::kMaxFileBytes);
  }
  bool strip(const std::string& text) const { return sharetest::showsLabel(*root->view(), text); }
  // Every strip gone and the next row's prepared from what is on disk.
  void letStripsGo() {
    advanceBy(5);
    settle();
  }
  void answer(int button) {
    auto alert = ui::AlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    alert->clickButtonAtIndex(button);
    advanceBy(0.5);
  }
  template <class Panel>
  std::shared_ptr<Panel> openPanel(const char* internalName) {
    auto panel =
        std::dynamic_pointer_cast<Panel>(PXPanelViewController::createPanelViewControllerFromInternalName(internalName));
    EXPECT_NE(panel, nullptr) << internalName;
    if (!panel) return nullptr;
    root->pushPanel(panel);
    advanceBy(0.3);
    settle();
    finishRenders();
    advanceBy(0.1);
    return panel;
  }
  void closePanel(PXPanelViewController& panel) {
    panel.panelGadget()->cancelAction();
    advanceBy(0.5);
    settle();
  }
  void press(PXPanelViewController& panel, const char* name) {
    const auto bar = panel.panelGadget()->actionBar();
    auto item = testsupport::findItem(*bar, name);
    ASSERT_NE(item, nullptr) << name;
    if (auto scroll = bar->scrollView()) scroll->scrollRectToVisible(item->frame(), false);
    tap(*item);
    advanceBy(0.3);
  }

  // The Save Original switch turned on while the settings file cannot be
  // written: it shows on and holds for the run, the file keeps off (as the
  // next launch reads it), and the strip says so.
  void flipSaveOriginal(const std::string& why) {
    auto& defaults = fnd::UserDefaults::shared();
    defaults.setBool("SaveOriginal", false);
    const std::filesystem::path file = defaults.filePath();
    const auto before = bytesOf(file);
    auto settings = showScreen<PXSettingViewController>("PXSettingViewController");
    ASSERT_NE(settings, nullptr);
    settings->tableView()->layoutIfNeeded();
    ASSERT_FALSE(settings->saveOriginalSwitch()->isOn());
    fnd::armFileWriteError(error_, file.parent_path());
    tap(*settings->saveOriginalSwitch());
    advanceBy(0.3);
    EXPECT_TRUE(settings->saveOriginalSwitch()->isOn());
    EXPECT_TRUE(defaults.getBool("SaveOriginal")) << "held for this run";
    EXPECT_TRUE(strip("Save Original could not be saved."));
    EXPECT_TRUE(strip("It holds until Fotavia is closed.\n" + why + " " + pathAsShown(file.parent_path().string())));
    EXPECT_EQ(bytesOf(file), before);
    std::ifstream in(file);
    const auto stored = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
    EXPECT_EQ(stored.value("SaveOriginal", true), false) << "the file as a fresh read finds it";
    defaults.reload();
    EXPECT_FALSE(defaults.getBool("SaveOriginal")) << "what the next launch reads";
    settings->view()->layoutIfNeeded();
    tap(*settings->navigationBar()->rightButton());
    advanceBy(0.3);
    settle();
  }

  // A saved curve whose file cannot be removed: it stays listed, chosen, and
  // on disk, and it is read back when the panel opens again.
  void deleteCurve(const std::string& why) {
    const auto panel = openPanel<PXCurvePanelViewController>("curve");
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->customCurveDataArray().size(), 1u);
    tap(*panel->customCurveDataArray()[0].item.lock());
    advanceBy(0.3);
    fnd::armFileWriteError(error_, documents());
    press(*panel, "delete");
    answer(1);
    EXPECT_TRUE(strip("Curve \"Sunset\" could not be deleted."));
    EXPECT_TRUE(strip(why + " " + pathAsShown(documents().string())));
    ASSERT_EQ(panel->customCurveDataArray().size(), 1u) << "the curve stays";
    EXPECT_EQ(panel->customCurveDataArray()[0].name(), "Sunset");
    ASSERT_NE(panel->currentChoosedCustomCurveItem(), nullptr);
    EXPECT_EQ(panel->currentChoosedCustomCurveItem()->displayName(), "Sunset");
    EXPECT_TRUE(bytesOf(documents() / "Sunset.crv"));
    EXPECT_EQ(bytesOf(documents() / "curvelist.lst"), curvefiles::curveNameListData({"Sunset"}));
    closePanel(*panel);
    const auto again = openPanel<PXCurvePanelViewController>("curve");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->customCurveDataArray().size(), 1u);
    closePanel(*again);
  }

  // A rename that cannot write the new file, or cannot remove the old one
  // (the curve in a folder of its own), says it could not be renamed; the
  // curve keeps its name and its one file.
  void renameCurve(const std::string& why) {
    const auto panel = openPanel<PXCurvePanelViewController>("curve");
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->customCurveDataArray().size(), 1u);
    tap(*panel->customCurveDataArray()[0].item.lock());
    advanceBy(0.3);
    const std::filesystem::path folder = folder_.empty() ? documents() : documents() / folder_;
    fnd::armFileWriteError(error_, folder);
    press(*panel, "rename");
    auto alert = ui::AlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    alert->textField()->setText("Dawn");
    answer(1);
    EXPECT_TRUE(strip("Curve \"Sunset\" could not be renamed."));
    EXPECT_FALSE(strip("Curve \"Sunset\" could not be saved."));
    EXPECT_FALSE(strip("Curve \"Dawn\" saved."));
    EXPECT_TRUE(strip(why + " " + pathAsShown(folder.string())));
    EXPECT_EQ(panel->currentChoosedCustomCurveItem()->displayName(), "Sunset");
    EXPECT_TRUE(bytesOf(folder / "Sunset.crv"));
    EXPECT_FALSE(bytesOf(documents() / "Dawn.crv"));
    closePanel(*panel);
  }

  // A DIY filter's edit confirmed when its file cannot be written: the
  // editor stays open with the edit, told as unsaved, and the panel's chain
  // is the file's; a second confirm, once the file can be written, saves it.
  void confirmDIYEdit(const std::string& why) {
    const auto panel = openPanel<PXDIYFilterPanelViewController>("DIYFilter");
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->entries().size(), 2u);
    tap(*panel->entries()[1].item);
    advanceBy(0.2);
    finishRenders();
    tap(*panel->editButton());
    advanceBy(0.3);
    finishRenders();
    advanceBy(0.3);
    settle();
    const auto editor = panel->editor();
    ASSERT_NE(editor, nullptr);
    const auto file = bytesOf(documents() / "Warm.qtf");
    editor->commitDelete(*editor->tableView(), {0, 2});
    finishRenders();
    advanceBy(0.3);
    fnd::armFileWriteError(error_, documents());
    tap(*editor->confirmButton());
    advanceBy(0.5);
    EXPECT_TRUE(strip("DIY Filter \"Warm\" could not be saved."));
    EXPECT_TRUE(strip("The edit is still open: confirm to try again, or cancel it.\n" + why + " " +
                      pathAsShown(documents().string())));
    EXPECT_EQ(bytesOf(documents() / "Warm.qtf"), file);
    EXPECT_NE(editor->view()->superview(), nullptr) << "the edit stays open";
    EXPECT_EQ(editor->filter()->getFiltersArray().size(), 2u) << "with the edit";
    EXPECT_EQ(std::dynamic_pointer_cast<PXDIYFilter>(panel->currentFilter())->getFiltersArray().size(), 3u)
        << "the panel's chain is the file's";

    tap(*editor->confirmButton());
    advanceBy(0.5);
    finishRenders();
    const auto saved = PXFilterIOManager::sharedSingleton().loadQTFFile(documents() / "Warm.qtf");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->getFiltersArray().size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<PXDIYFilter>(panel->currentFilter())->getFiltersArray().size(), 2u);
    EXPECT_EQ(editor->view()->superview(), nullptr);
    closePanel(*panel);
  }

  int error_ = 0;
  // The curve's folder under Documents ("" for Documents itself).
  std::filesystem::path folder_;
};

TEST_F(FailedWritesTest, EachIsToldAndWhatShowsIsWhatIsStored) {
  openPhoto();
  std::string reason;
  const FilterList chain = {adjustment("PXBrightnessFilter", 1.4f), adjustment("PXSaturationFilter", 0.2f),
                            adjustment("PXContrastFilter", 1.6f)};
  auto writeChain = [&] {
    const fnd::Data bytes = PXFilterIOManager::fileDataForFilterArray(chain, reason);
    ASSERT_TRUE(fnd::writeFileAtomically(documents() / "Warm.qtf", bytes));
  };
  std::array<PXCurvePoints, PXCurveChannelCount> curve;
  for (auto& points : curve) points = {{0, 0}, {128, 170}, {255, 255}};
  auto writeCurve = [&](const std::filesystem::path& folder) {
    std::filesystem::remove(documents() / "Sunset.crv");
    std::filesystem::create_directories(documents() / folder);
    ASSERT_TRUE(
        fnd::writeFileAtomically(documents() / folder / "Sunset.crv", curvefiles::curveFileData("Sunset", curve)));
    ASSERT_TRUE(fnd::writeFileAtomically(documents() / "curvelist.lst", curvefiles::curveNameListData({"Sunset"})));
  };

  enum Write { kSaveOriginal, kCurveDelete, kCurveRename, kDIYEdit };
  const std::string readOnly = "The %@ folder cannot be written to:";
  const std::string full = "The disk of the %@ folder is full:";
  const struct {
    const char* what;
    Write write;
    int error;
    const char* folder = "";
  } cases[] = {
      {"Save Original, a read-only folder", kSaveOriginal, EROFS},
      {"Save Original, a full disk", kSaveOriginal, ENOSPC},
      {"a curve's delete, a read-only folder", kCurveDelete, EROFS},
      {"a curve's rename, a read-only folder", kCurveRename, EROFS},
      {"a curve's rename, a full disk", kCurveRename, ENOSPC},
      {"a curve's rename, its old file in a read-only folder", kCurveRename, EROFS, "sub"},
      {"a DIY filter's edit, a full disk", kDIYEdit, ENOSPC},
      {"a DIY filter's edit, a read-only folder", kDIYEdit, EACCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    error_ = c.error;
    folder_ = c.folder;
    std::string why = c.error == ENOSPC ? full : readOnly;
    why.replace(why.find("%@"), 2, c.write == kSaveOriginal ? "settings" : "Documents");
    switch (c.write) {
      case kSaveOriginal: flipSaveOriginal(why); break;
      case kCurveDelete:
        writeCurve(c.folder);
        deleteCurve(why);
        break;
      case kCurveRename:
        writeCurve(c.folder);
        renameCurve(why);
        break;
      case kDIYEdit:
        writeChain();
        confirmDIYEdit(why);
        break;
    }
    fnd::armFileWriteError(0, {});
    letStripsGo();
  }
}

}  // namespace failed_writes_test
