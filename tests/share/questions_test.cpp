// Every question the program asks, opened as a person opens it, answered
// with Escape and then with Return (through the host, as the keyboard does,
// the key held down so that it repeats), and what each key answered, read
// from what the editor holds afterwards: the repeats answer nothing and
// reach nothing beneath the question. The bold button is the one Return
// gives.
// A question whose other answer throws away what is kept nowhere else (an
// edit, a camera still, a typed mail, the steps a reset clears for good, a
// saved filter or curve that an overwrite or a delete would replace or
// remove) keeps it on either key: only a touch throws it away. A question
// that confirms what the person has just asked for (a save, a rename, a
// rating) takes Return as that answer. A notice's one button takes both.
// Where the words depend on the case (what a question over a camera photo
// says would be lost or kept), the question says what that case holds.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "controls/curve_tool.h"
#include "engine/diy_filter.h"
#include "engine/filter_io_manager.h"
#include "history/diy_filter_panel_view_controller.h"
#include "history/history_view_controller.h"
#include "panels/adjust/curve_files.h"
#include "panels/adjust/curve_panel.h"
#include "panels/adjust/register_adjust_panels.h"
#include "platform/foundation/paths.h"
#include "platform/mail/mail_composer.h"
#include "platform/photos/photo_album.h"
#include "platform/rating/rating_prompt.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "share/setting_view_controller.h"
#include "shell/bottom_toolbar_view_controller.h"
#include "shell/panel_gadget.h"
#include "shell/photo_intake.h"
#include "shell/screens.h"
#include "shell/unsaved_edits.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/share/share_fixture.h"
#include "tests/support/scoped_env.h"

namespace questions_test {

constexpr int kStays = -1;    // no answer: the question still shows
constexpr int kUnclear = -2;  // what the editor holds fits no answer

// A camera stand-in: hands over a still of its own as soon as it is on the
// screen, as the shutter would.
class StillCamera : public PXImagePickerScreen {
 public:
  void viewDidAppear(bool) override {
    std::vector<uint8_t> px(64 * 48 * 4, static_cast<uint8_t>(60 + 40 * ++taken));
    auto still = gfx::Image::createFromPixels(px.data(), 64 * 4, 64, 48, gfx::PixelLayout::RGBX, 1);
    if (auto d = delegate()) d->imagePickerController_didFinishPickingMediaWithInfo(this, {still, ""});
  }
  static inline int taken = 0;
};

// The rating prompt, but the rating page opens nowhere, or, with
// `opensPage`, as the program opens it.
class QuietPrompt : public rating::RatingPrompt {
 public:
  bool openRatingPage(std::function<void(const std::string&)> answered, std::string* error) override {
    return !opensPage || rating::RatingPrompt::openRatingPage(std::move(answered), error);
  }
  bool opensPage = false;
};

class QuestionsTest;

struct Question {
  const char* name;
  std::function<void(QuestionsTest&)> prepare;  // once
  std::function<void(QuestionsTest&)> ask;      // before each key
  std::string title;
  std::vector<std::string> buttons;
  int escape;  // the answer Escape gives
  int ret;     // the answer Return gives
  // The answer given, read once the question has gone.
  std::function<int(QuestionsTest&)> answered;
  // Where it matters, what the question says (its message) in the case at
  // hand.
  std::string says = {};
};

void PrintTo(const Question& q, std::ostream* os) { *os << q.name; }

class QuestionsTest : public testsupport::LaunchedEditorTest, public ::testing::WithParamInterface<Question> {
 public:
  QuestionsTest()
      : LaunchedEditorTest(+[] {
          sharetest::registerAll();
          registerAdjustPanelClasses();
        }) {}

  static std::vector<Question> questions();

 protected:
  void beforeLaunch() override {
    fnd::ClassRegistry<PXImagePickerScreen>::shared().add(PXTopToolbarViewController::kCameraClassName,
                                                          [] { return std::make_shared<StillCamera>(); });
    rating::RatingPrompt::setShared(prompt_);
  }

  void TearDown() override {
    // A still the album refuses would be asked about again and again.
    while (auto alert = ui::AlertView::visibleAlert()) {
      alert->clickButtonAtIndex(alert->title() == kStillNotSavedTitle ? 2 : 0);
      ASSERT_TRUE(photos::finishBackgroundWrites(30));
      advanceBy(0.5);
    }
    testsupport::LaunchedEditorTest::TearDown();
    rating::RatingPrompt::setShared(nullptr);
  }

  // What the answer set going is done: the album's writes, a photo on its
  // way in (or the question about it), the renders.
  void settleAnswer() {
    ASSERT_TRUE(photos::finishBackgroundWrites(30));
    dispatch::runPending();
    const auto toolbar = PXShellControllers::shared().topToolbarViewController();
    ASSERT_TRUE(dispatch::runUntil(
        [&] {
          (void)photos::finishBackgroundWrites(30);
          const bool taking = toolbar && toolbar->intake() && toolbar->isTakingPhoto();
          return app_->isTerminated() || !taking || ui::AlertView::visibleAlert() != nullptr;
        },
        30));
    if (app_->isTerminated()) return;
    finishRenders();
    advanceBy(0.5);
    settle();
  }
  void waitForQuestion() {
    ASSERT_TRUE(dispatch::runUntil([] { return ui::AlertView::visibleAlert() != nullptr; }, 30)) << "not asked";
    advanceBy(0.3);
  }

  // The photo and its steps, as they stand: what a kept edit still is.
  void noteEdit() {
    photo_ = PXCoreDataManager::sharedSingleton().originalImage();
    steps_ = edits().filterArray();
    ASSERT_NE(photo_, nullptr);
    ASSERT_FALSE(steps_.empty());
  }
  bool editKept() const {
    return PXCoreDataManager::sharedSingleton().originalImage() == photo_ && edits().filterArray() == steps_;
  }
  void photoWithAStep() {
    openPhoto();
    addStep("PXBrightnessFilter", 1.3f);
    noteEdit();
  }

  bool strip(const std::string& text) const { return sharetest::showsLabel(*root->view(), text); }

  // An album that refuses every photo: a file stands where its folder goes.
  static void refuseAlbum() {
    std::filesystem::create_directories(photoAlbumFolder().parent_path());
    ASSERT_TRUE(fnd::writeFileAtomically(photoAlbumFolder(), fnd::Data{'n', 'o'}));
  }
  // A still taken over the edit, kept out of it by Cancel, which the album
  // refuses: the question about it, unless it shows already (Escape tries
  // the album again, which asks it again).
  void stillTheAlbumRefuses() {
    if (const auto shown = ui::AlertView::visibleAlert(); shown && shown->title() == kStillNotSavedTitle) return;
    takeStill();
    waitForQuestion();
    const auto first = ui::AlertView::visibleAlert();
    ASSERT_EQ(first->title(), kDiscardEditsTitle);
    first->clickButtonAtIndex(0);  // Cancel: the still goes to the album, which refuses it
    settleAnswer();
  }
  int stillAnswered() {
    if (!editKept()) return PXCoreDataManager::sharedSingleton().originalImage() != photo_ ? 1 : kUnclear;
    const auto shown = ui::AlertView::visibleAlert();
    if (shown && shown->title() == kStillNotSavedTitle) return 0;
    return shown ? kUnclear : 2;
  }

  // The window's close: answered Discard, the program ends.
  void askToClose() {
    EXPECT_FALSE(app_->requestTermination()) << "closed without a question";
    settle();
  }
  int closeAnswered() {
    if (app_->isTerminated()) {
      dispatch::run();  // takes the quit the termination asked for
      return 1;
    }
    return kStays;
  }

  // The folding menu unfolded (it stays so after its own questions).
  PXTopPanelViewController& bar() const {
    return static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
  }
  void unfoldMenu() {
    if (!bar().foldingToolbarViewController()->folded()) return;
    tap(*bar().actionBar()->controlButton());
    advanceBy(0.5);
  }
  // The camera from the toolbar: it hands over its still at once.
  void takeStill() {
    unfoldMenu();
    const auto toolbar = PXShellControllers::shared().topToolbarViewController();
    ASSERT_TRUE(toolbar->cameraButton()->isEnabled());
    albumBefore_ = listPhotoFiles(photoAlbumFolder()).size();
    tap(*toolbar->cameraButton());
    advanceBy(1.0);  // the menu folds, then the camera slides up and answers
  }

  // The Contact Us mail with text typed.
  void typeAMail() {
    settings_ = showScreen<PXSettingViewController>("PXSettingViewController");
    ASSERT_NE(settings_, nullptr);
    settings_->tableView()->layoutIfNeeded();
    tap(*settings_->tableView()->cellForRow({2, 1}));
    advanceBy(0.5);
    settle();
    composer_ = std::dynamic_pointer_cast<mail::MailComposeViewController>(root->presentedViewController());
    ASSERT_NE(composer_, nullptr);
    composer_->view()->layoutIfNeeded();
    host_->typeText("Hello");
    ASSERT_EQ(composer_->bodyField()->text(), "Hello");
  }
  bool mailKept() const {
    return root->presentedViewController() == composer_ && composer_->bodyField()->text() == "Hello";
  }

  std::shared_ptr<PXHistoryViewController> historySheet() {
    for (const auto& child : root->childViewControllers()) {
      if (auto sheet = std::dynamic_pointer_cast<PXHistoryViewController>(child)) return sheet;
    }
    return showScreen<PXHistoryViewController>("PXHistoryViewController");
  }
  // The history sheet's Save as DIY Filter, the name typed.
  void askToSaveDIYFilter(const std::string& name) {
    const auto sheet = historySheet();
    ASSERT_NE(sheet, nullptr);
    tap(*sheet->saveButton());
    advanceBy(0.5);
    host_->typeText(name);
  }
  static std::filesystem::path DIYFile(const std::string& name) {
    return PXFilterIOManager::sharedSingleton().DIYFilterFilesPath() / (name + ".qtf");
  }
  static std::optional<fnd::Data> bytesOf(const std::filesystem::path& path) {
    return fnd::readFile(path, PXFilterIOManager::kMaxFileBytes);
  }
  // A saved chain "Warm".
  static void writeDIYFilter() {
    auto gamma = fnd::ClassRegistry<PXFilter>::shared().make("PXGammaFilter");
    ASSERT_NE(gamma, nullptr);
    std::string reason;
    const fnd::Data bytes = PXFilterIOManager::fileDataForFilterArray({gamma}, reason);
    ASSERT_FALSE(bytes.empty()) << reason;
    std::filesystem::create_directories(DIYFile("Warm").parent_path());
    ASSERT_TRUE(fnd::writeFileAtomically(DIYFile("Warm"), bytes));
  }
  // The saved chain "Warm", chosen in the DIY filter panel.
  void chooseDIYFilter() {
    openPhoto();
    writeDIYFilter();
    ASSERT_FALSE(HasFatalFailure());
    diyPanel_ = std::dynamic_pointer_cast<PXDIYFilterPanelViewController>(
        PXPanelViewController::createPanelViewControllerFromInternalName("DIYFilter"));
    ASSERT_NE(diyPanel_, nullptr);
    root->pushPanel(diyPanel_);
    advanceBy(0.3);
    finishRenders();
    ASSERT_EQ(diyPanel_->entries().size(), 2u);
    tap(*diyPanel_->entries()[1].item);
    advanceBy(0.2);
    finishRenders();
  }

  static std::filesystem::path curveFile(const std::string& name) { return fnd::documentsRoot() / (name + ".crv"); }
  // The curve panel from the adjust menu, with the curve "Sunset" saved and
  // chosen when asked for.
  void openCurves(bool withASavedCurve) {
    openPhoto();
    curves_ = openTool<PXCurvePanelViewController>("adjust", "curve");
    ASSERT_NE(curves_, nullptr);
    if (!withASavedCurve) return;
    press("save");
    const auto prompt = ui::AlertView::visibleAlert();
    ASSERT_NE(prompt, nullptr);
    prompt->textField()->setText("Sunset");
    prompt->clickButtonAtIndex(1);
    advanceBy(0.5);
    settle();
    ASSERT_TRUE(bytesOf(curveFile("Sunset")));
  }
  // A curve panel button, scrolled into view and tapped.
  void press(const std::string& name) {
    const auto gadgetBar = curves_->panelGadget()->actionBar();
    auto item = testsupport::findItem(*gadgetBar, name);
    ASSERT_NE(item, nullptr) << name;
    if (auto strip = gadgetBar->scrollView()) strip->scrollRectToVisible(item->frame(), false);
    tap(*item);
    advanceBy(0.3);
  }
  // The master curve's middle dragged down: the editor no longer holds the
  // saved points.
  void bendCurve() {
    PXCurveTool& tool = *curves_->curveTool();
    auto at = [&](double x, double y) {
      const gfx::Rect r = tool.convertRectToView(gfx::makeRect(20 + x, 270 - y, 0, 0), nullptr);
      return gfx::Point{r.minX(), r.minY()};
    };
    host_->renderFrame();  // the editor hits its curve as last drawn
    touch(ui::TouchPhase::Began, at(128, 128));
    for (int i = 1; i <= 4; ++i) {
      touch(ui::TouchPhase::Moved, at(128, 128 + 10 * i));
      advanceBy(0.02);
    }
    touch(ui::TouchPhase::Ended, at(128, 168));
    settle();
  }

  std::shared_ptr<QuietPrompt> prompt_ = std::make_shared<QuietPrompt>();
  std::optional<ScopedEnv> path_;
  std::shared_ptr<PXImageWrapper> photo_;
  PXFilterManager::FilterList steps_;
  size_t albumBefore_ = 0;
  std::shared_ptr<PXSettingViewController> settings_;
  std::shared_ptr<mail::MailComposeViewController> composer_;
  std::shared_ptr<PXDIYFilterPanelViewController> diyPanel_;
  std::shared_ptr<PXCurvePanelViewController> curves_;
  std::optional<fnd::Data> before_;
  std::shared_ptr<ui::AlertView> asked_;
};

std::vector<Question> QuestionsTest::questions() {
  const std::vector<std::string> discard{"Cancel", kDiscardEditsButton};
  return {
      // ---- what is kept nowhere else: both keys keep it
      {"CloseOverAnEdit", [](QuestionsTest& t) { t.photoWithAStep(); }, [](QuestionsTest& t) { t.askToClose(); },
       kDiscardEditsTitle, discard, 0, 0,
       [](QuestionsTest& t) {
         if (const int closed = t.closeAnswered(); closed != kStays) return closed;
         return t.editKept() ? 0 : kUnclear;
       }},
      {"CloseOverATypedMail", [](QuestionsTest& t) { t.typeAMail(); }, [](QuestionsTest& t) { t.askToClose(); },
       kDiscardEditsTitle, discard, 0, 0,
       [](QuestionsTest& t) {
         if (const int closed = t.closeAnswered(); closed != kStays) return closed;
         return t.mailKept() ? 0 : kUnclear;
       }},
      {"ContactUsCancelOverATypedMail", [](QuestionsTest& t) { t.typeAMail(); },
       [](QuestionsTest& t) {
         t.tap(*t.composer_->navigationBar()->leftButton());
         t.advanceBy(0.5);
         t.settle();
       },
       kDiscardEditsTitle, discard, 0, 0,
       [](QuestionsTest& t) {
         if (t.mailKept()) return 0;
         return t.root->presentedViewController() == nullptr ? 1 : kUnclear;
       }},
      {"AnotherPhotoOverAnEdit", [](QuestionsTest& t) { t.photoWithAStep(); },
       [](QuestionsTest& t) {
         ASSERT_TRUE(openPhotoFile((testsupport::testdataDir() / "coffee.png").string()));
         t.waitForQuestion();
       },
       kDiscardEditsTitle, discard, 0, 0,
       [](QuestionsTest& t) {
         if (t.editKept()) return 0;
         return t.edits().count() == 0 && t.edits().originalImageSourceInternalName() == "photo" ? 1 : kUnclear;
       }},
      // Save Original off: a cancel keeps the edit and sends the still to
      // the album.
      {"AStillOverAnEdit", [](QuestionsTest& t) { t.photoWithAStep(); },
       [](QuestionsTest& t) {
         t.takeStill();
         t.waitForQuestion();
       },
       kDiscardEditsTitle, discard, 0, 0,
       [](QuestionsTest& t) {
         if (t.editKept() && listPhotoFiles(photoAlbumFolder()).size() == t.albumBefore_ + 1) return 0;
         return t.edits().count() == 0 && t.edits().originalImageSourceInternalName() == "camera" ? 1 : kUnclear;
       }},
      // An earlier camera still, edited and kept nowhere else, and a second
      // still the album refuses: Try Again asks again once the album has
      // refused it again.
      {"PhotoNotSavedOverAnEarlierStill",
       [](QuestionsTest& t) {
         refuseAlbum();
         t.takeStill();
         t.settleAnswer();
         ASSERT_EQ(t.edits().originalImageSourceInternalName(), "camera");
         ASSERT_TRUE(t.edits().isPhotoUnsaved());
         t.addStep("PXFadeFilter", 0.5f);
         t.noteEdit();
       },
       [](QuestionsTest& t) { t.stillTheAlbumRefuses(); }, kStillNotSavedTitle,
       {kTryStillAgainButton, kOpenStillButton, kDiscardStillButton}, 0, 0,
       [](QuestionsTest& t) { return t.stillAnswered(); },
       std::string(kOpenStillLosesEarlierStillMessage) + " " + kStillNotSavedChoicesKeepEarlierStillMessage},
      // The same over an edited photo from the pictures folder.
      {"PhotoNotSavedOverAnEdit",
       [](QuestionsTest& t) {
         refuseAlbum();
         t.photoWithAStep();
       },
       [](QuestionsTest& t) { t.stillTheAlbumRefuses(); }, kStillNotSavedTitle,
       {kTryStillAgainButton, kOpenStillButton, kDiscardStillButton}, 0, 0,
       [](QuestionsTest& t) { return t.stillAnswered(); },
       std::string(kOpenStillLosesEditsMessage) + " " + kStillNotSavedChoicesMessage},
      // A tool open over a camera photo kept nowhere else: both are named.
      {"CloseWithAToolOverAStill",
       [](QuestionsTest& t) {
         t.takeStill();
         t.settleAnswer();
         ASSERT_TRUE(t.edits().isPhotoUnsaved());
         t.curves_ = t.openTool<PXCurvePanelViewController>("adjust", "curve");
         ASSERT_NE(t.curves_, nullptr);
       },
       [](QuestionsTest& t) { t.askToClose(); }, kDiscardEditsTitle, discard, 0, 0,
       [](QuestionsTest& t) {
         if (const int closed = t.closeAnswered(); closed != kStays) return closed;
         return t.curves_->panelGadget()->isShowing() && t.edits().isPhotoUnsaved() ? 0 : kUnclear;
       },
       std::string(kDiscardPhotoMessage) + " " + kDiscardToolMessage},
      // A tool open over an unsaved edit: its settings are not a step of the
      // edit, so they are named apart.
      {"CloseWithAToolOverAnEdit",
       [](QuestionsTest& t) {
         t.photoWithAStep();
         t.curves_ = t.openTool<PXCurvePanelViewController>("adjust", "curve");
         ASSERT_NE(t.curves_, nullptr);
       },
       [](QuestionsTest& t) { t.askToClose(); }, kDiscardEditsTitle, discard, 0, 0,
       [](QuestionsTest& t) {
         if (const int closed = t.closeAnswered(); closed != kStays) return closed;
         return t.curves_->panelGadget()->isShowing() && t.editKept() ? 0 : kUnclear;
       },
       std::string(kDiscardEditsMessage) + " " + kDiscardToolMessage},
      // A reset cannot be undone.
      {"ResetEditHistory", [](QuestionsTest& t) { t.photoWithAStep(); },
       [](QuestionsTest& t) {
         t.unfoldMenu();
         t.tap(*t.bar().foldingToolbarViewController()->bottomToolbarViewController()->resetButton());
         t.advanceBy(0.3);
       },
       PXBottomToolbarViewController::kResetTitle, {"No", "Yes"}, 0, 0,
       [](QuestionsTest& t) {
         if (t.editKept()) return 0;
         return t.edits().count() == 0 ? 1 : kUnclear;
       }},
      // A saved filter or curve replaced or deleted.
      {"OverwriteDIYFilter",
       [](QuestionsTest& t) {
         t.photoWithAStep();
         writeDIYFilter();
         t.before_ = bytesOf(DIYFile("Warm"));
       },
       // The name given with Return, held down: its repeats do not answer
       // the question it asks.
       [](QuestionsTest& t) {
         t.askToSaveDIYFilter("Warm");
         t.host_->pressKey(ui::Key::Return);
         for (int i = 0; i < 3; ++i) t.host_->pressKey(ui::Key::Return, true);
         t.advanceBy(0.5);
       },
       "Overwrite", {"Cancel", "Overwrite"}, 0, 0,
       [](QuestionsTest& t) { return bytesOf(DIYFile("Warm")) == t.before_ ? 0 : 1; }},
      {"DeleteDIYFilter", [](QuestionsTest& t) { t.chooseDIYFilter(); },
       [](QuestionsTest& t) {
         t.tap(*t.diyPanel_->deleteButton());
         t.advanceBy(0.5);
       },
       "Delete", {"Cancel", "Delete"}, 0, 0, [](QuestionsTest&) { return bytesOf(DIYFile("Warm")) ? 0 : 1; }},
      {"OverwriteCurve",
       [](QuestionsTest& t) {
         t.openCurves(true);
         t.bendCurve();
         t.before_ = bytesOf(curveFile("Sunset"));
       },
       [](QuestionsTest& t) { t.press("save"); }, "Overwrite", {"Cancel", "Overwrite", "Save as new curve"}, 0, 0,
       [](QuestionsTest& t) { return bytesOf(curveFile("Sunset")) == t.before_ ? 0 : 1; }},
      {"DeleteCurve", [](QuestionsTest& t) { t.openCurves(true); }, [](QuestionsTest& t) { t.press("delete"); },
       "Delete", {"Cancel", "Delete"}, 0, 0, [](QuestionsTest&) { return bytesOf(curveFile("Sunset")) ? 0 : 1; }},

      // ---- what the person has just asked for: Return gives it
      {"RateFotavia", [](QuestionsTest&) {},
       [](QuestionsTest& t) {
         t.prompt_->setDebug(true);  // asks whatever was counted
         t.prompt_->appEnteredForeground(true);
         t.advanceBy(0.3);
       },
       rating::RatingPrompt::kTitle, {"No, Thanks", "Rate It Now"}, 0, 1,
       [](QuestionsTest& t) {
         if (t.prompt_->hasRated()) return 1;
         return t.prompt_->hasDeclined() ? 0 : kUnclear;
       }},
      // No browser to open the rating page with: the strip says so, as the
      // settings screen's row does.
      {"RateFotaviaWithNoBrowser",
       [](QuestionsTest& t) {
         const auto bin = t.home_.path() / "bin";
         std::filesystem::create_directories(bin);
         t.path_.emplace("PATH", bin.string());
         t.prompt_->opensPage = true;
       },
       [](QuestionsTest& t) {
         t.prompt_->setDebug(true);
         t.prompt_->appEnteredForeground(true);
         t.advanceBy(0.3);
       },
       rating::RatingPrompt::kTitle, {"No, Thanks", "Rate It Now"}, 0, 1,
       [](QuestionsTest& t) {
         if (t.prompt_->hasDeclined() && !t.prompt_->hasRated()) return 0;
         if (!t.prompt_->hasRated()) return kUnclear;
         return t.strip("The rating page could not be opened: no xdg-open was found to open it with") &&
                        t.strip(t.prompt_->ratingPageURL())
                    ? 1
                    : kUnclear;
       }},
      {"SaveAsDIYFilter", [](QuestionsTest& t) { t.photoWithAStep(); },
       [](QuestionsTest& t) { t.askToSaveDIYFilter("Sunset"); }, "Save", {"Cancel", "Save"}, 0, 1,
       [](QuestionsTest&) { return bytesOf(DIYFile("Sunset")) ? 1 : 0; }},
      {"RenameDIYFilter", [](QuestionsTest& t) { t.chooseDIYFilter(); },
       [](QuestionsTest& t) {
         t.tap(*t.diyPanel_->renameButton());
         t.advanceBy(0.5);
         t.host_->typeText("Dusk");
       },
       "Rename", {"Cancel", "Rename"}, 0, 1,
       [](QuestionsTest&) {
         if (bytesOf(DIYFile("Dusk"))) return 1;
         return bytesOf(DIYFile("Warm")) ? 0 : kUnclear;
       }},
      {"SaveCurve", [](QuestionsTest& t) { t.openCurves(false); },
       [](QuestionsTest& t) {
         t.press("save");
         t.host_->typeText("Sunset");
       },
       "Save", {"Cancel", "Save"}, 0, 1, [](QuestionsTest&) { return bytesOf(curveFile("Sunset")) ? 1 : 0; }},
      // A name another window saved since this one read the folder: the
      // prompt comes back with it, the other window's curve untouched.
      {"SaveCurveOverAnotherWindows", [](QuestionsTest& t) { t.openCurves(false); },
       [](QuestionsTest& t) {
         const std::array<PXCurvePoints, PXCurveChannelCount> theirs = {
             PXCurvePoints{{0, 40}, {255, 255}}, {}, {}, {}};
         ASSERT_TRUE(fnd::writeFileAtomically(curveFile("Sunset"), curvefiles::curveFileData("Sunset", theirs)));
         t.before_ = bytesOf(curveFile("Sunset"));
         t.press("save");
         t.host_->typeText("Sunset");
       },
       "Save", {"Cancel", "Save"}, 0, 1,
       [](QuestionsTest& t) {
         if (bytesOf(curveFile("Sunset")) != t.before_) return kUnclear;
         const auto again = ui::AlertView::visibleAlert();
         if (!again) return 0;
         const bool told = again->message() == "Curve name \"Sunset\" has been used." && again->textField() &&
                           again->textField()->text() == "Sunset";
         return told ? 1 : kUnclear;
       }},
      {"RenameCurve", [](QuestionsTest& t) { t.openCurves(true); },
       [](QuestionsTest& t) {
         t.press("rename");
         t.host_->typeText("Dawn");
       },
       "Rename", {"Cancel", "Rename"}, 0, 1,
       [](QuestionsTest&) {
         if (bytesOf(curveFile("Dawn"))) return 1;
         return bytesOf(curveFile("Sunset")) ? 0 : kUnclear;
       }},

      // ---- a notice: its one button
      {"CannotOpenPhoto", [](QuestionsTest&) {},
       [](QuestionsTest& t) {
         ASSERT_TRUE(openPhotoFile((picturesFolder() / "missing.png").string()));
         t.waitForQuestion();
       },
       kPhotoUnreadableTitle, {"OK"}, 0, 0, [](QuestionsTest&) { return 0; }},
  };
}

TEST_P(QuestionsTest, EscapeAndReturnGiveTheirAnswers) {
  const Question& q = GetParam();
  q.prepare(*this);
  ASSERT_FALSE(HasFatalFailure());
  for (const auto& [key, expected] : {std::pair{ui::Key::Escape, q.escape}, std::pair{ui::Key::Return, q.ret}}) {
    SCOPED_TRACE(key == ui::Key::Escape ? "Escape" : "Return");
    q.ask(*this);
    ASSERT_FALSE(HasFatalFailure());
    asked_ = ui::AlertView::visibleAlert();
    ASSERT_NE(asked_, nullptr) << "not asked";
    EXPECT_EQ(asked_->title(), q.title);
    std::vector<std::string> buttons;
    for (int i = 0; i < asked_->numberOfButtons(); ++i) buttons.push_back(asked_->buttonTitleAtIndex(i));
    EXPECT_EQ(buttons, q.buttons);
    EXPECT_EQ(uitest::boldButtons(*asked_), q.ret >= 0 ? std::vector<int>{q.ret} : std::vector<int>{});
    if (!q.says.empty()) {
      EXPECT_NE(asked_->message().find(q.says), std::string::npos) << asked_->message();
    }
    host_->pressKey(key);
    for (int i = 0; i < 3; ++i) host_->pressKey(key, true);
    settleAnswer();
    const int given = ui::AlertView::visibleAlert() == asked_ ? kStays : q.answered(*this);
    EXPECT_EQ(given, expected) << "the answer of " << (given >= 0 && given < static_cast<int>(q.buttons.size())
                                                           ? q.buttons[static_cast<size_t>(given)]
                                                           : std::string("none"));
    if (app_->isTerminated() || given != expected) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Questions, QuestionsTest, ::testing::ValuesIn(QuestionsTest::questions()),
                         [](const ::testing::TestParamInfo<Question>& info) { return std::string(info.param.name); });

}  // namespace questions_test
