// Writes that fail on a folder that refuses files or on a full disk, across
// the screens that write the person's own files: the Save Original switch,
// a curve's save, delete and rename and the list of the curves, a DIY
// filter's save, edit, delete and rename. Each is told (what failed, why, the
// folder in full), a line of the strip for each, and what shows is what is
// stored. A save or rename asks again, the typed name in its prompt.

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "engine/diy_filter.h"
#include "engine/filter_io_manager.h"
#include "history/diy_filter_editor_view_controller.h"
#include "history/diy_filter_panel_view_controller.h"
#include "history/history_view_controller.h"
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

enum Write {
  kSaveOriginal,
  kCurveDelete,
  kCurveRename,
  kCurveAddWithoutList,
  kCurveRenameWithoutList,
  kCurveDeleteWithoutList,
  kDIYEdit,
  kDIYDelete,
  kDIYRename,
  kCurveSave,
  kDIYSave,
};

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
  // The lines of the newest strip that starts with `headline`, top to
  // bottom; each a label of its own that draws no control character (it
  // would show as a box).
  std::vector<std::string> stripLines(const std::string& headline) const {
    const auto& views = root->view()->subviews();
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
      std::vector<std::shared_ptr<ui::Label>> labels;
      if (auto label = std::dynamic_pointer_cast<ui::Label>(*it)) labels.push_back(label);
      for (const auto& sub : (*it)->subviews()) {
        if (auto label = std::dynamic_pointer_cast<ui::Label>(sub)) labels.push_back(label);
      }
      std::stable_sort(labels.begin(), labels.end(),
                       [](const auto& a, const auto& b) { return a->frame().minY() < b->frame().minY(); });
      if (labels.empty() || labels[0]->text() != headline) continue;
      std::vector<std::string> lines;
      double bottom = 0;
      for (const auto& label : labels) {
        const std::string& text = label->text();
        EXPECT_TRUE(std::none_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
            << text;
        EXPECT_GE(label->frame().minY(), bottom) << text << ": below the line before it";
        bottom = label->frame().maxY();
        lines.push_back(text);
      }
      EXPECT_LE(bottom, (*it)->bounds().height()) << "the strip holds every line";
      return lines;
    }
    ADD_FAILURE() << "no strip starts with " << headline;
    return {};
  }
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
  // The prompt that failed to write, asked again over the old one's
  // answer: the name still typed in it, the failure its message. Cancelled
  // when `cancel`.
  std::shared_ptr<ui::AlertView> askedAgain(const std::shared_ptr<ui::AlertView>& before, const std::string& title,
                                            const std::string& name, const std::string& failure, bool cancel) {
    auto again = ui::AlertView::visibleAlert();
    EXPECT_NE(again, nullptr) << "the prompt has gone, and the name with it";
    if (!again) return nullptr;
    EXPECT_NE(again, before);
    EXPECT_EQ(again->title(), title);
    EXPECT_NE(again->textField(), nullptr);
    if (again->textField()) {
      EXPECT_EQ(again->textField()->text(), name);
    }
    EXPECT_EQ(again->message(), failure);
    if (cancel) answer(0);
    return again;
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
    EXPECT_EQ(stripLines("Save Original could not be saved."),
              (std::vector<std::string>{"Save Original could not be saved.", "It holds until Fotavia is closed.",
                                        why + " " + pathAsShown(file.parent_path().string())}));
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
    askedAgain(alert, "Rename", "Dawn",
               "Curve \"Sunset\" could not be renamed.\n" + why + " " + pathAsShown(folder.string()), true);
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
    EXPECT_EQ(stripLines("DIY Filter \"Warm\" could not be saved."),
              (std::vector<std::string>{"DIY Filter \"Warm\" could not be saved.",
                                        "The edit is still open: confirm to try again, or cancel it.",
                                        why + " " + pathAsShown(documents().string())}));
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

  // A saved DIY filter whose file cannot be removed, or moved to its new
  // name: told with why and the folder, and the entry stays as it was.
  void deleteOrRenameDIYFilter(bool rename, const std::string& why) {
    const auto panel = openPanel<PXDIYFilterPanelViewController>("DIYFilter");
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->entries().size(), 2u);
    tap(*panel->entries()[1].item);
    advanceBy(0.2);
    finishRenders();
    const auto file = bytesOf(documents() / "Warm.qtf");
    fnd::armFileWriteError(error_, documents());
    press(*panel, rename ? "rename" : "delete");
    const auto alert = ui::AlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    if (rename) alert->textField()->setText("Cool");
    answer(1);
    const std::string failed =
        rename ? "Filter \"Warm\" could not be renamed." : "Filter \"Warm\" could not be deleted.";
    EXPECT_EQ(stripLines(failed), (std::vector<std::string>{failed, why + " " + pathAsShown(documents().string())}));
    if (rename) {
      askedAgain(alert, "Rename", "Cool", failed + "\n" + why + " " + pathAsShown(documents().string()), true);
    }
    ASSERT_EQ(panel->entries().size(), 2u) << "the filter stays";
    EXPECT_EQ(panel->entries()[1].item->displayName(), "Warm");
    EXPECT_EQ(panel->currentFilter()->name(), "Warm");
    EXPECT_EQ(bytesOf(documents() / "Warm.qtf"), file);
    EXPECT_FALSE(bytesOf(documents() / "Cool.qtf"));
    closePanel(*panel);
  }

  // A name typed into a save prompt (a curve's, or the history sheet's Save
  // as DIY Filter) and given with Return while the file cannot be written:
  // the strip tells why and the folder, the prompt comes back with the
  // name, and its Save, once the folder takes files, saves under it.
  void saveNamed(Write write, const std::string& why) {
    std::shared_ptr<PXCurvePanelViewController> curves;
    std::filesystem::path file;
    std::string failed;
    if (write == kCurveSave) {
      curves = openPanel<PXCurvePanelViewController>("curve");
      ASSERT_NE(curves, nullptr);
      press(*curves, "save");
      file = documents() / "Dawn.crv";
      failed = "Curve \"Dawn\" could not be saved.";
    } else {
      if (edits().count() == 0) addStep("PXBrightnessFilter", 1.3f);
      std::shared_ptr<PXHistoryViewController> sheet;
      for (const auto& child : root->childViewControllers()) {
        if (auto shown = std::dynamic_pointer_cast<PXHistoryViewController>(child)) sheet = shown;
      }
      if (!sheet) sheet = showScreen<PXHistoryViewController>("PXHistoryViewController");
      ASSERT_NE(sheet, nullptr);
      tap(*sheet->saveButton());
      advanceBy(0.5);
      file = documents() / "Dawn.qtf";
      failed = "DIY Filter \"Dawn\" could not be saved.";
    }
    std::filesystem::remove(file);
    const auto prompt = ui::AlertView::visibleAlert();
    ASSERT_NE(prompt, nullptr);
    ASSERT_EQ(prompt->title(), "Save");
    host_->typeText("Dawn");
    fnd::armFileWriteError(error_, documents());
    host_->pressKey(ui::Key::Return);
    advanceBy(0.5);
    const std::string reason = why + " " + pathAsShown(documents().string());
    EXPECT_EQ(stripLines(failed), (std::vector<std::string>{failed, reason}));
    EXPECT_FALSE(bytesOf(file));
    const auto again = askedAgain(prompt, "Save", "Dawn", failed + "\n" + reason, false);
    ASSERT_NE(again, nullptr);
    fnd::armFileWriteError(0, {});
    answer(1);
    EXPECT_TRUE(bytesOf(file)) << "saved under the name kept";
    EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
    if (curves) closePanel(*curves);
    std::filesystem::remove(file);
  }

  // The curves in the order the bar shows them.
  static std::vector<std::string> shownCurves(const PXCurvePanelViewController& panel) {
    std::vector<std::pair<double, std::string>> placed;
    for (const auto& curve : panel.customCurveDataArray()) {
      const auto item = curve.item.lock();
      EXPECT_NE(item, nullptr) << curve.name();
      if (!item) continue;
      EXPECT_EQ(item->displayName(), curve.name());
      EXPECT_NE(item->superview(), nullptr) << curve.name() << " is on the bar";
      placed.emplace_back(item->frame().minX(), curve.name());
    }
    std::sort(placed.begin(), placed.end());
    std::vector<std::string> names;
    for (const auto& [x, name] : placed) names.push_back(name);
    return names;
  }

  // A curve saved as new, renamed or deleted while the list of the curves
  // cannot be written: the change is made and told, over the list's failure
  // with why and the folder, and the panel shows the curves as stored (a
  // curve the list does not name comes after the listed ones), as the next
  // panel reads them.
  void changeCurveWithoutTheList(Write write, const std::string& why) {
    const auto panel = openPanel<PXCurvePanelViewController>("curve");
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(shownCurves(*panel), (std::vector<std::string>{"Sunset", "Amber", "Zed"}));
    if (write != kCurveAddWithoutList) {
      tap(*panel->customCurveDataArray()[0].item.lock());
      advanceBy(0.3);
    }
    const auto list = bytesOf(documents() / "curvelist.lst");
    fnd::armFileWriteError(error_, documents(), "curvelist.lst");
    std::string done;
    std::vector<std::string> stored;
    std::string chosen;
    switch (write) {
      case kCurveAddWithoutList: {
        press(*panel, "save");
        auto alert = ui::AlertView::visibleAlert();
        ASSERT_NE(alert, nullptr);
        alert->textField()->setText("Dawn");
        answer(1);
        done = "Curve \"Dawn\" saved.";
        stored = {"Sunset", "Amber", "Dawn", "Zed"};
        chosen = "Dawn";
        break;
      }
      case kCurveRenameWithoutList: {
        press(*panel, "rename");
        auto alert = ui::AlertView::visibleAlert();
        ASSERT_NE(alert, nullptr);
        alert->textField()->setText("Dawn");
        answer(1);
        done = "Curve \"Dawn\" saved.";
        stored = {"Amber", "Dawn", "Zed"};
        chosen = "Dawn";
        break;
      }
      default:
        press(*panel, "delete");
        answer(1);
        done = "Curve \"Sunset\" deleted.";
        stored = {"Amber", "Zed"};
        break;
    }
    finishRenders();
    EXPECT_EQ(stripLines(done), (std::vector<std::string>{done, "The curve list could not be saved.",
                                                          why + " " + pathAsShown(documents().string())}));
    EXPECT_EQ(bytesOf(documents() / "curvelist.lst"), list);
    EXPECT_EQ(shownCurves(*panel), stored);
    const auto current = panel->currentChoosedCustomCurveItem();
    EXPECT_EQ(current ? current->displayName() : "", chosen);
    EXPECT_EQ(panel->customCurveActionBar()->currentItem(), current);
    EXPECT_EQ(panel->renameButton()->isHidden(), chosen.empty());
    closePanel(*panel);
    const auto again = openPanel<PXCurvePanelViewController>("curve");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(shownCurves(*again), stored) << "what the next panel reads";
    closePanel(*again);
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
  // Three curves, the last not named by the list.
  auto writeCurves = [&] {
    std::filesystem::remove_all(documents() / "sub");
    for (const char* name : {"Sunset", "Amber", "Zed", "Dawn"}) {
      std::filesystem::remove(documents() / (name + std::string(".crv")));
    }
    for (const char* name : {"Sunset", "Amber", "Zed"}) {
      ASSERT_TRUE(fnd::writeFileAtomically(documents() / (name + std::string(".crv")),
                                           curvefiles::curveFileData(name, curve)));
    }
    ASSERT_TRUE(
        fnd::writeFileAtomically(documents() / "curvelist.lst", curvefiles::curveNameListData({"Sunset", "Amber"})));
  };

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
      {"a DIY filter's delete, a read-only folder", kDIYDelete, EROFS},
      {"a DIY filter's rename, a read-only folder", kDIYRename, EROFS},
      {"a DIY filter's rename, a full disk", kDIYRename, ENOSPC},
      {"a curve saved as new, its list on a full disk", kCurveAddWithoutList, ENOSPC},
      {"a curve's rename, its list refused", kCurveRenameWithoutList, EACCES},
      {"a curve's rename, its list on a full disk", kCurveRenameWithoutList, ENOSPC},
      {"a curve's delete, its list on a full disk", kCurveDeleteWithoutList, ENOSPC},
      {"a curve's save, a read-only folder", kCurveSave, EROFS},
      {"a DIY filter's save, a read-only folder", kDIYSave, EROFS},
      {"a DIY filter's save, a full disk", kDIYSave, ENOSPC},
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
      case kDIYDelete:
      case kDIYRename:
        writeChain();
        deleteOrRenameDIYFilter(c.write == kDIYRename, why);
        break;
      case kCurveAddWithoutList:
      case kCurveRenameWithoutList:
      case kCurveDeleteWithoutList:
        writeCurves();
        changeCurveWithoutTheList(c.write, why);
        break;
      case kCurveSave:
      case kDIYSave:
        saveNamed(c.write, why);
        break;
    }
    fnd::armFileWriteError(0, {});
    letStripsGo();
  }
}

}  // namespace failed_writes_test
