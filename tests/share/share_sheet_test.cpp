// The share sheet on the launched editor: the sizes offered, its layout on
// the default screen, the album file against the export render, one render
// per size, every target, failures told in the message strip, its look,
// and a walk from the menu through the album, Twitter and the settings.

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <set>

#include "engine/core_data_manager.h"
#include "engine/filter_io_manager.h"
#include "engine/image_wrapper.h"
#include "engine/diy_filter.h"
#include "engine/preview_view.h"
#include "platform/ui/text_field.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/localized.h"
#include "platform/social/sharing.h"
#include "platform/ui/activity_sheet.h"
#include "platform/ui/image_named.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/switch.h"
#include "editor/edit_stack_services.h"
#include "share/setting_view_controller.h"
#include "share/share_view_controller.h"
#include "shell/folding_toolbar_view_controller.h"
#include "shell/screens.h"
#include "shell/shell_controllers.h"
#include "shell/preview_view_controller.h"
#include "shell/top_panel_view_controller.h"
#include "shell/unsaved_edits.h"
#include "tests/share/share_fixture.h"
#include "tests/support/test_photos.h"

namespace share_sheet_test {

using sharetest::filesIn;

TEST(ShareResolutions, FollowTheShortSideAndTheFullSize) {
  struct Case {
    gfx::Size size;
    bool limited;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {{3264, 2448}, false, {"816x612", "1632x1224", "3264x2448"}},
      {{3264, 2448}, true, {"816x612", "1632x1224"}},
      {{500, 800}, false, {"500x800"}},
      {{1224, 1632}, false, {"612x816", "1224x1632"}},
      {{1000, 1500}, false, {"612x918", "1000x1500"}},
      {{612, 612}, false, {"612x612"}},
      {{2448, 3264}, false, {"612x816", "1224x1632", "2448x3264"}},
      {{1300, 400}, false, {"1300x400"}},
      {{0, 0}, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> labels;
    for (const auto& entry : PXShareResolutionsForImageSize(c.size, c.limited)) {
      labels.push_back(entry.label);
      EXPECT_EQ(entry.label, std::to_string(int(entry.size.width)) + "x" + std::to_string(int(entry.size.height)));
    }
    EXPECT_EQ(labels, c.labels) << c.size.width << " x " << c.size.height << (c.limited ? " limited" : "");
  }
}

class ShareTest : public sharetest::EditorTest {
 protected:
  std::shared_ptr<PXShareViewController> openSheet() {
    EXPECT_TRUE(showScreenNamed("PXShareViewController"));
    advanceBy(0.3);
    settle();
    auto sheet = childOfRoot<PXShareViewController>();
    EXPECT_NE(sheet, nullptr) << "no sheet on the root screen";
    return sheet;
  }
  void closeSheet(PXShareViewController& sheet) {
    tap(*sheet.closeButton());
    advanceBy(0.3);
    settle();
  }
  void shareTo(PXShareViewController& sheet, int target) {
    tap(*sheet.shareButtons().at(size_t(target)));
    finishRenders();
    settle();
  }
  void selectSegment(PXShareViewController& sheet, int index) {
    const auto& control = *sheet.resolutionSegmentedCtrl();
    const double w = control.bounds().width() / control.numberOfSegments();
    const gfx::Rect r = control.convertRectToView(gfx::makeRect(w * index, 0, w, control.bounds().height()), nullptr);
    tapAt({r.midX(), r.midY()});
    settle();
  }
  void writeDeviceFlags(const nlohmann::json& flags) {
    std::filesystem::create_directories(fotaviaHome() / "Sharing");
    const std::string text = flags.dump();
    ASSERT_TRUE(fnd::writeFileAtomically(fotaviaHome() / "Sharing" / "device.json", fnd::Data(text.begin(), text.end())));
  }
  // The captions queued for a service, oldest first.
  std::vector<nlohmann::json> outbox(const char* service) const {
    std::vector<nlohmann::json> posts;
    for (const auto& file : filesIn(fotaviaHome() / "Outbox" / service, ".json")) {
      const auto bytes = fnd::readFile(file, 1 << 20);
      if (bytes) posts.push_back(nlohmann::json::parse(bytes->begin(), bytes->end()));
    }
    return posts;
  }
  std::multiset<std::string> sharersOf(const char* service) const {
    std::multiset<std::string> sharers;
    for (const auto& post : outbox(service)) sharers.insert(post["sharer"].get<std::string>());
    return sharers;
  }
  // The texts of the labels under the root screen that begin with `prefix`:
  // the message strips still showing.
  std::vector<std::string> strips(const std::string& prefix) const {
    std::vector<std::string> texts;
    const std::function<void(const ui::View&)> walk = [&](const ui::View& view) {
      for (const auto& sub : view.subviews()) {
        if (auto label = std::dynamic_pointer_cast<ui::Label>(sub); label && label->text().starts_with(prefix)) {
          texts.push_back(label->text());
        }
        walk(*sub);
      }
    };
    walk(*root->view());
    return texts;
  }
  // The label under the root screen that shows `text`.
  std::shared_ptr<ui::Label> findLabel(const std::string& text) const {
    std::shared_ptr<ui::Label> found;
    const std::function<void(const ui::View&)> walk = [&](const ui::View& view) {
      for (const auto& sub : view.subviews()) {
        if (auto label = std::dynamic_pointer_cast<ui::Label>(sub); label && label->text() == text) found = label;
        walk(*sub);
      }
    };
    walk(*root->view());
    return found;
  }
  // Whether the label shows all of its text inside its strip: on one line
  // that fits at the size it is drawn in, or on lines that each fit and
  // together hold every character.
  static bool shownWhole(const ui::Label& label) {
    const double width = label.bounds().width();
    const auto strip = label.superview();
    if (strip && label.frame().maxY() > strip->bounds().height() + 0.5) return false;
    if (label.numberOfLines() == 1) return ui::measureText(label.text(), label.fittedFont()).width <= width + 0.01;
    const auto lines = label.shownLines();
    std::string joined;
    for (const std::string& line : lines) {
      if (ui::measureText(line, label.font()).width > width + 0.01) return false;
      joined += line;
    }
    if (lines.size() * label.font().lineHeight() > label.bounds().height() + 0.5) return false;
    std::string text = label.text();
    std::erase(text, ' ');
    std::erase(joined, ' ');
    return joined == text;
  }
  // Whether a strip shows `message` over a path that ends in `file`.
  bool toldWith(const std::string& message, const std::filesystem::path& file) const {
    bool told = false;
    const std::function<void(const ui::View&)> walk = [&](const ui::View& view) {
      bool saysMessage = false, namesFile = false;
      for (const auto& sub : view.subviews()) {
        if (auto label = std::dynamic_pointer_cast<ui::Label>(sub)) {
          saysMessage |= label->text() == message;
          namesFile |= std::filesystem::path(label->text()).filename() == file.filename();
        }
        walk(*sub);
      }
      told |= saysMessage && namesFile;
    };
    walk(*root->view());
    return told;
  }
  // The undo, redo and dice buttons, their toolbar under the top bar opened.
  const PXBottomToolbarViewController& openEditButtons() {
    auto& bar = static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
    tap(*bar.actionBar()->controlButton());
    advanceBy(0.5);
    settle();
    return *bar.foldingToolbarViewController()->bottomToolbarViewController();
  }
  // Presses one of them and waits for what it renders and for its animations.
  void press(const PXActionBarButtonItem& button) {
    tap(button);
    finishRenders();
    settle();
    advanceBy(0.3);
  }
  static std::vector<uint8_t> bytesOf(const gfx::Image& image) {
    const fnd::Data data = image.copyPixels(gfx::PixelLayout::RGBX);
    return {data.begin(), data.end()};
  }
};

TEST_F(ShareTest, SheetLayoutOnTheDefaultScreen) {
  openPhoto(makePhoto("rocket.jpg", 2000, 1500));
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->view()->frame(), gfx::makeRect(0, 212, 375, 455));
  EXPECT_EQ(sheet->resolutionSegmentedCtrl()->frame(), gfx::makeRect(10, 100, 355, 40));
  EXPECT_EQ(sheet->resolutionSegmentedCtrl()->numberOfSegments(), 3);
  EXPECT_EQ(sheet->resolutionSegmentedCtrl()->selectedSegmentIndex(), 0);
  ASSERT_EQ(sheet->shareButtons().size(), 9u);
  const double xs[] = {69, 188, 306}, ys[] = {190, 260, 330};
  for (int k = 0; k < 9; ++k) {
    const auto& button = *sheet->shareButtons()[size_t(k)];
    EXPECT_EQ(button.frame(), gfx::makeRect(xs[k % 3] - 20, ys[k / 3] - 20, 40, 40)) << k;
    EXPECT_EQ(button.tag(), k);
    EXPECT_EQ(button.internalName(), PXShareViewController::kTargets[k].internalName);
    EXPECT_NE(ui::imageNamed(button.internalName()), nullptr) << button.internalName();
  }
  EXPECT_EQ(sheet->closeButton()->frame(), gfx::makeRect(100, 395, 50, 40));
  EXPECT_EQ(sheet->saveButton()->frame(), gfx::makeRect(225, 395, 50, 40));
  // Every label centred under its icon, "Photo Album" and "Save as DIY
  // Filter" too, though wider than their buttons.
  sheet->view()->window()->layoutIfNeeded();
  auto centreOf = [](const ui::View& view) { return view.convertRectToView(view.bounds(), nullptr).midX(); };
  std::vector<std::shared_ptr<PXActionBarButtonItem>> items = sheet->shareButtons();
  items.push_back(sheet->closeButton());
  items.push_back(sheet->saveButton());
  for (const auto& item : items) {
    ASSERT_NE(item->label(), nullptr) << item->internalName();
    EXPECT_NEAR(centreOf(*item->label()), centreOf(*item), 0.5) << item->displayName();
  }
  EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "no step applied";
  closeSheet(*sheet);
  EXPECT_EQ(sheet->view()->superview(), nullptr);
  EXPECT_EQ(sheet->parentViewController(), nullptr);

  addStep("PXBrightnessFilter", 1.2f);
  sheet = openSheet();
  EXPECT_TRUE(sheet->saveButton()->isEnabled());
}

TEST_F(ShareTest, AToonWoodcutOrPopArtStepDropsTheFullSize) {
  openPhoto(makePhoto("rocket.jpg", 2000, 1500));
  for (const char* className : {"PXCartoonFilter", "PXWoodcutFilter", "PXPopArtFilter"}) {
    auto step = fnd::ClassRegistry<PXFilter>::shared().make(className);
    ASSERT_NE(step, nullptr) << className;
    edits().addFilter(step);
    auto sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    std::vector<std::string> labels;
    for (const auto& entry : sheet->resolutionArray()) labels.push_back(entry.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"816x612", "1632x1224"})) << className;
    EXPECT_EQ(sheet->resolutionSegmentedCtrl()->numberOfSegments(), 2);
    closeSheet(*sheet);
    edits().removeUndoFilterAtIndex(0);
  }
}

TEST_F(ShareTest, TheAlbumFileIsTheExportRenderUpright) {
  // Stored 640 x 427 and tagged "turn right": upright it is 427 x 640.
  const auto path = makePhoto("rocket.jpg", 640, 427, 6);
  openPhoto(path);
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(sheet->resolutionArray().size(), 1u);
  EXPECT_EQ(sheet->resolutionArray()[0].label, "427x640");
  shareTo(*sheet, 0);
  auto files = filesIn(album(), ".jpg");
  ASSERT_EQ(files.size(), 1u);
  const auto plain = gfx::decodeImageFile(files[0].string());
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(plain->pixelWidth(), 427);
  ASSERT_EQ(plain->pixelHeight(), 640);
  EXPECT_EQ(plain->orientation(), gfx::Orientation::Up);
  // The stored pixels turned right by hand.
  const auto stored = gfx::decodeImageFile(path.string());
  const auto storedBytes = bytesOf(*stored);
  std::vector<uint8_t> turned(storedBytes.size());
  for (int y = 0; y < 640; ++y) {
    for (int x = 0; x < 427; ++x) {
      const size_t from = (size_t(426 - x) * 640 + size_t(y)) * 4;
      std::copy_n(storedBytes.begin() + std::ptrdiff_t(from), 4, turned.begin() + std::ptrdiff_t((size_t(y) * 427 + x) * 4));
    }
  }
  EXPECT_LT(effecttest::meanColourDifference(bytesOf(*plain), turned), 2.0);
  closeSheet(*sheet);

  // With steps: the album file against the export of the same chain and size.
  addStep("PXBrightnessFilter", 1.3f);
  addStep("PXContrastFilter", 1.4f);
  sheet = openSheet();
  shareTo(*sheet, 0);
  files = filesIn(album(), ".jpg");
  ASSERT_EQ(files.size(), 2u);
  const auto edited = gfx::decodeImageFile(files[1].string());
  ASSERT_NE(edited, nullptr);
  std::shared_ptr<gfx::Image> exported;
  edits().processImageSize_completionBlock({427, 640}, [&](std::shared_ptr<gfx::Image> image) { exported = image; });
  ASSERT_TRUE(dispatch::runUntil([&] { return exported != nullptr; }, 60));
  ASSERT_EQ(edited->pixelWidth(), exported->pixelWidth());
  ASSERT_EQ(edited->pixelHeight(), exported->pixelHeight());
  EXPECT_LT(effecttest::meanColourDifference(bytesOf(*edited), bytesOf(*exported)), 2.0);
  EXPECT_GT(effecttest::meanColourDifference(bytesOf(*edited), bytesOf(*plain)), 5.0) << "the steps are in it";
}

TEST_F(ShareTest, OneRenderPerSizeEachFittingItsBox) {
  openPhoto(makePhoto("rocket.jpg", 2000, 1500));
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(sheet->resolutionArray().size(), 3u);
  shareTo(*sheet, 0);
  const auto first = sheet->getShareImage();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->pixelWidth(), 816);
  EXPECT_EQ(first->pixelHeight(), 612);
  shareTo(*sheet, 0);
  EXPECT_EQ(sheet->getShareImage(), first) << "the same size renders once";
  EXPECT_EQ(filesIn(album(), ".jpg").size(), 2u);
  EXPECT_EQ(sheet->currentShareButtonTag(), PXShareViewController::kNoTarget);

  for (int segment : {1, 2}) {
    selectSegment(*sheet, segment);
    EXPECT_EQ(sheet->resolutionSegmentedCtrlCurrentSelectedIndex(), segment);
    EXPECT_EQ(sheet->getShareImage(), nullptr);
    shareTo(*sheet, 0);
    const auto image = sheet->getShareImage();
    ASSERT_NE(image, nullptr);
    const gfx::Size box = sheet->resolutionArray()[size_t(segment)].size;
    EXPECT_LE(image->pixelWidth(), box.width);
    EXPECT_LE(image->pixelHeight(), box.height);
    EXPECT_TRUE(image->pixelWidth() == box.width || image->pixelHeight() == box.height);
  }
  selectSegment(*sheet, 0);
  shareTo(*sheet, 0);
  EXPECT_NE(sheet->getShareImage(), first) << "back at the first size: a new render";
  EXPECT_EQ(sheet->getShareImage()->pixelWidth(), 816);
}

TEST_F(ShareTest, TargetsHandTheImageToTheirSharers) {
  openPhoto(makePhoto("chelsea.png", 612, 408));
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);

  // Instagram missing: the alert, and the image stays for the next target.
  shareTo(*sheet, 2);
  const auto image = sheet->getShareImage();
  ASSERT_NE(image, nullptr);
  auto alert = ui::AlertView::visibleAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), "");
  EXPECT_EQ(alert->message(), "Please install Instagram first.");
  ASSERT_EQ(alert->numberOfButtons(), 1);
  EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
  alert->clickButtonAtIndex(0);
  advanceBy(0.5);
  EXPECT_TRUE(outbox("instagram").empty());

  struct Case {
    int target;
    const char* service;
    const char* sharer;
    const char* caption;
    const char* name;  // in the strip
  };
  const Case own[] = {
      {3, "twitter", "TwitterSharer", "Developed in #Fotavia", "Twitter"},
      {4, "facebook", "FacebookSharer", "Developed in #Fotavia", "Facebook"},
      {5, "flickr", "FlickrSharer", "Developed in #Fotavia", "Flickr"},
      {6, "googleplus", "GooglePlusSharer", "Developed in #Fotavia", "Google+"},
      {7, "sinaweibo", "SinaWeiboSharer", "Developed in #Fotavia#", "Weibo"},
  };
  for (const Case& c : own) {
    shareTo(*sheet, c.target);
    const auto posts = outbox(c.service);
    ASSERT_EQ(posts.size(), 1u) << c.service;
    EXPECT_EQ(posts[0]["sharer"], c.sharer);
    EXPECT_EQ(posts[0]["title"], c.caption);
    // Told, with the picture's place in the outbox; no sign-in recorded.
    EXPECT_TRUE(toldWith(std::string(c.name) + " cannot be reached from here: the post waits in the outbox",
                         posts[0]["image"].get<std::string>()))
        << c.service;
  }
  EXPECT_EQ(sheet->getShareImage(), image) << "every target took the one render";
  for (const auto service : {social::Service::Twitter, social::Service::Facebook, social::Service::Flickr,
                             social::Service::GooglePlus, social::Service::SinaWeibo}) {
    EXPECT_FALSE(social::SharingFramework::shared().isAuthorized(service)) << "a post signs nothing in";
  }

  // The device's own accounts and Instagram.
  writeDeviceFlags({{"twitterSystemAccount", true}, {"facebookSystemAccount", true}, {"instagramInstalled", true}});
  shareTo(*sheet, 3);
  shareTo(*sheet, 4);
  shareTo(*sheet, 2);
  EXPECT_EQ(sharersOf("twitter"), (std::multiset<std::string>{"TwitterAccountSharer", "TwitterSharer"}));
  EXPECT_EQ(sharersOf("facebook"), (std::multiset<std::string>{"FacebookAccountSharer", "FacebookSharer"}));
  ASSERT_EQ(outbox("instagram").size(), 1u);
  EXPECT_EQ(outbox("instagram")[0]["title"], "Developed in #Fotavia");
  EXPECT_TRUE(toldWith("Instagram cannot be reached from here: the post waits in the outbox",
                       outbox("instagram")[0]["image"].get<std::string>()));
  for (const char* service : {"twitter", "facebook"}) {
    for (const auto& post : outbox(service)) {
      const std::string name = std::string(service) == "twitter" ? "Twitter" : "Facebook";
      EXPECT_TRUE(toldWith(name + " cannot be reached from here: the post waits in the outbox", post["image"].get<std::string>()))
          << service << " " << post["sharer"];
    }
  }
  // Letter-boxed square in white.
  const auto square =
      gfx::decodeImageFile((fotaviaHome() / "Outbox" / "instagram" / outbox("instagram")[0]["image"].get<std::string>()).string());
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(square->pixelWidth(), square->pixelHeight());

  // Mail with no mail program set up: an .eml titled for the photo, with
  // the photo at full quality, waiting in the outbox, and told so.
  shareTo(*sheet, 1);
  const auto mails = filesIn(fotaviaHome() / "Outbox" / "mail", ".eml");
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_TRUE(toldWith("No mail program is set up: the mail waits in the outbox", mails[0]));
  const auto eml = fnd::readFile(mails[0], 64 << 20);
  ASSERT_TRUE(eml);
  const std::string text(eml->begin(), eml->end());
  EXPECT_NE(text.find("Subject: This photo is developed in Fotavia."), std::string::npos);
  EXPECT_NE(text.find("text/html"), std::string::npos);

  // Others: the share sheet over the sheet, with the image.
  shareTo(*sheet, 8);
  advanceBy(0.5);
  auto activity = std::dynamic_pointer_cast<ui::ActivitySheet>(sheet->presentedViewController());
  ASSERT_NE(activity, nullptr);
  EXPECT_EQ(activity->image(), image);
  activity->view()->layoutIfNeeded();
  tap(*activity->saveButton());
  advanceBy(0.5);
  ASSERT_EQ(filesIn(album(), ".jpg").size(), 1u);
  EXPECT_TRUE(toldWith("Saved to the album", filesIn(album(), ".jpg")[0]));
}

// Escape leaves the Others sheet as its Cancel does, as it answers an
// alert: nothing is saved and the share sheet stays. (It did nothing.)
TEST_F(ShareTest, EscapeClosesTheOthersSheet) {
  openPhoto(makePhoto("rocket.jpg", 640, 427));
  addStep("PXBrightnessFilter", 1.3f);
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  shareTo(*sheet, 8);
  advanceBy(0.5);
  ASSERT_NE(std::dynamic_pointer_cast<ui::ActivitySheet>(sheet->presentedViewController()), nullptr);
  window->handleKey(ui::Key::Escape);
  advanceBy(0.5);
  settle();
  EXPECT_EQ(sheet->presentedViewController(), nullptr) << "the Others sheet stays open";
  EXPECT_EQ(childOfRoot<PXShareViewController>(), sheet);
  EXPECT_TRUE(filesIn(album(), ".jpg").empty());
  EXPECT_TRUE(edits().hasUnsavedEdits());
}

// With a mail program set up the mail opens there, its photo attached from
// the mail outbox; a program that does not take it leaves the mail in the
// outbox. Each outcome is told.
TEST_F(ShareTest, MailGoesToTheMailProgramWhereOneIsSetUp) {
  openPhoto(makePhoto("chelsea.png", 612, 408));
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  const auto mailer = [&](const char* name, int status) {
    const auto script = home() / name;
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\nexit "
                          << status << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script.string();
  };
  {
    ScopedEnv program("FOTAVIA_MAIL_PROGRAM", mailer("mailer", 0));
    shareTo(*sheet, 1);
    const std::string prefix = "The mail is open in the mail program with the photo";
    ASSERT_TRUE(dispatch::runUntil([&] { return !strips(prefix).empty(); }, 20));
    const auto photos = filesIn(fotaviaHome() / "Outbox" / "mail", ".jpg");
    ASSERT_EQ(photos.size(), 1u);
    EXPECT_TRUE(toldWith(prefix, photos[0]));
    std::ifstream args(home() / "mailer.args");
    const std::string text((std::istreambuf_iterator<char>(args)), {});
    EXPECT_NE(text.find("--attach\n" + photos[0].string() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("--subject\nThis photo is developed in Fotavia.\n"), std::string::npos) << text;
    EXPECT_TRUE(filesIn(fotaviaHome() / "Outbox" / "mail", ".eml").empty());
  }
  advanceBy(5);
  {
    ScopedEnv program("FOTAVIA_MAIL_PROGRAM", mailer("refuses", 4));
    shareTo(*sheet, 1);
    const std::string prefix = "The mail program did not take the mail: it waits in the outbox";
    ASSERT_TRUE(dispatch::runUntil([&] { return !strips(prefix).empty(); }, 20));
    const auto mails = filesIn(fotaviaHome() / "Outbox" / "mail", ".eml");
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(toldWith(prefix, mails[0]));
  }
  EXPECT_FALSE(social::SharingFramework::shared().isAuthorized(social::Service::Mail));
}

TEST_F(ShareTest, FailuresAreToldInTheStrip) {
  openPhoto(makePhoto("chelsea.png", 451, 300));
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);

  // A sharer that cannot queue its post: something else stands where its
  // outbox folder goes.
  std::filesystem::create_directories(fotaviaHome() / "Outbox");
  ASSERT_TRUE(fnd::writeFileAtomically(fotaviaHome() / "Outbox" / "twitter", fnd::Data{'x'}));
  shareTo(*sheet, 3);
  EXPECT_TRUE(outbox("twitter").empty());
  EXPECT_TRUE(stripStartsWith("The photo could not be shared: ")) << "the refusal is told";
  advanceBy(5);

  // An album that cannot be written: something else stands where it goes.
  std::filesystem::create_directories(album().parent_path());
  ASSERT_TRUE(fnd::writeFileAtomically(album(), fnd::Data{'x'}));
  shareTo(*sheet, 0);
  EXPECT_TRUE(strip("The photo could not be saved to the album."));
  EXPECT_TRUE(strips("Saved to the album").empty());
  std::filesystem::remove(album());
  advanceBy(5);

  // A render that yields no image: the indicator goes, nothing waits.
  closeSheet(*sheet);
  sheet = openSheet();
  PXCoreDataManager::sharedSingleton().setOriginalImage(nullptr);
  tap(*sheet->shareButtons()[0]);
  EXPECT_TRUE(ActivityIndicator::isCurrentIndicatorShowing());
  finishRenders();
  EXPECT_FALSE(ActivityIndicator::isCurrentIndicatorShowing());
  EXPECT_EQ(sheet->currentShareButtonTag(), PXShareViewController::kNoTarget);
  EXPECT_EQ(sheet->getShareImage(), nullptr);
  EXPECT_TRUE(strip("The photo could not be rendered for sharing."));
  EXPECT_TRUE(filesIn(album(), ".jpg").empty());
}

// An album that refuses the file (a read-only folder) or a disk that is full:
// the strip says why and names the album folder, from the album button and
// from Others' Save Image alike (it said only that the photo was not saved,
// the reason left in the log).
TEST_F(ShareTest, AnAlbumFailureSaysWhyAndWhichFolder) {
  openPhoto(makePhoto("chelsea.png", 451, 300));
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  const std::string folder = "~/" + std::filesystem::relative(album(), home()).string();
  const std::string readOnly = "The album folder cannot be written to: " + folder;
  const std::string full = "The disk of the album folder is full: " + folder;
  auto saveFromOthers = [&] {
    shareTo(*sheet, 8);
    advanceBy(0.5);
    const auto others = std::dynamic_pointer_cast<ui::ActivitySheet>(sheet->presentedViewController());
    ASSERT_NE(others, nullptr);
    others->view()->layoutIfNeeded();
    tap(*others->saveButton());
    advanceBy(0.5);
    settle();
  };
  const struct {
    const char* how;
    int error;
    bool others;
    const std::string& told;
  } cases[] = {
      {"a read-only folder", EACCES, false, readOnly},
      {"a full disk", ENOSPC, false, full},
      {"a full disk, through Others", ENOSPC, true, full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    fnd::armFileWriteError(c.error, album());
    if (c.others) {
      saveFromOthers();
    } else {
      shareTo(*sheet, 0);
    }
    EXPECT_TRUE(strip("The photo could not be saved to the album."));
    EXPECT_TRUE(strip(c.told)) << "the reason and the folder";
    EXPECT_TRUE(strips("Saved to the album").empty());
    EXPECT_TRUE(filesIn(album(), ".jpg").empty());
    advanceBy(5);
    settle();
  }
  fnd::armFileWriteError(0, {});
  // A folder the system itself refuses (root writes anywhere: not then).
  if (::geteuid() != 0) {
    std::filesystem::create_directories(album());
    std::filesystem::permissions(album(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    shareTo(*sheet, 0);
    EXPECT_TRUE(strip(readOnly));
    std::filesystem::permissions(album(), std::filesystem::perms::owner_all);
    advanceBy(5);
    settle();
  }
  shareTo(*sheet, 0);
  EXPECT_EQ(filesIn(album(), ".jpg").size(), 1u) << "the next save goes through";
}

// Sharing that cannot write its outbox, by mail or to a service, on a
// read-only or a full disk: the strip says why, in the words the Contact Us
// mail uses for a read-only outbox, over the whole outbox folder, wrapped
// where it is long and never cut (it named a class, gave no reason or
// folder, or lost the folder to "…").
TEST_F(ShareTest, AnOutboxFailureSaysWhyOverTheWholeFolder) {
  openPhoto(makePhoto("chelsea.png", 451, 300));
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  // A home deep enough that its outbox folders do not fit the strip's width.
  const auto deep = home() / "a-folder-with-a-rather-long-name-for-keeping-the-photos-in" /
                    "and-below-it-another-folder-with-an-even-longer-name-than-that" / "fotavia";
  ScopedEnv deepHome("FOTAVIA_HOME", deep.string());
  const std::string shared = "The photo could not be shared: ";
  const struct {
    const char* how;
    int target;
    const char* service;
    int error;
    const char* cause;
  } cases[] = {
      {"mail, a read-only outbox", 1, "mail", EROFS, "the mail outbox cannot be written"},
      {"mail, a full disk", 1, "mail", ENOSPC, "the disk of the mail outbox is full"},
      {"a service, a full disk", 3, "twitter", ENOSPC, "the disk of the Twitter outbox is full"},
      {"a service, a read-only disk", 3, "twitter", EROFS, "the Twitter outbox cannot be written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const auto folder = deep / "Outbox" / c.service;
    std::filesystem::create_directories(folder);
    fnd::armFileWriteError(c.error, folder);
    shareTo(*sheet, c.target);
    const std::string shownFolder = "~/" + std::filesystem::relative(folder, home()).string();
    EXPECT_TRUE(strip(shared + c.cause)) << (strips(shared).empty() ? "<none>" : strips(shared).front());
    EXPECT_TRUE(strip(shownFolder)) << "the whole folder, on a line of its own";
    for (const std::string& told : {shared + c.cause, shownFolder}) {
      const auto label = findLabel(told);
      if (!label) continue;
      EXPECT_TRUE(shownWhole(*label)) << told;
    }
    for (const std::string& told : strips(shared)) {
      EXPECT_EQ(told.find("Sharer"), std::string::npos) << told;
      EXPECT_EQ(told.find("\xE2\x80\xA6"), std::string::npos) << told;
    }
    EXPECT_TRUE(filesIn(folder, ".jpg").empty());
    EXPECT_TRUE(filesIn(folder, ".eml").empty());
    advanceBy(5);
    settle();
  }
  fnd::armFileWriteError(0, {});
}

// The labels under the sheet's buttons are part of them: a click on "Photo
// Album" saves, one on "Close" closes (the hit area stopped at the icon).
TEST_F(ShareTest, ALabelUnderASheetButtonAnswersAsItsButton) {
  openPhoto(makePhoto("chelsea.png", 451, 300));
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  auto labelCentre = [](const PXActionBarItem& item) { return centreOf(*item.label()); };
  std::vector<std::shared_ptr<PXActionBarItem>> labelled(sheet->shareButtons().begin(), sheet->shareButtons().end());
  labelled.push_back(sheet->closeButton());
  for (const auto& item : labelled) {
    ASSERT_NE(item->label(), nullptr) << item->internalName();
    const gfx::Point at = labelCentre(*item);
    ASSERT_GE(item->convertPointFromView(at, nullptr).y, item->bounds().height())
        << "the label hangs below the item's own frame";
    EXPECT_EQ(window->hitTest(window->convertPointFromView(at, nullptr), nullptr), item) << item->internalName();
  }
  tapAt(labelCentre(*sheet->shareButtons()[0]));
  finishRenders();
  settle();
  EXPECT_EQ(filesIn(album(), ".jpg").size(), 1u) << "Photo Album's label saves";
  advanceBy(5);
  tapAt(labelCentre(*sheet->closeButton()));
  advanceBy(0.5);
  settle();
  EXPECT_EQ(childOfRoot<PXShareViewController>(), nullptr) << "Close's label closes";
}

TEST_F(ShareTest, ARenderThatOutlivesTheSheetOnlyHidesTheIndicator) {
  openPhoto(makePhoto("chelsea.png", 451, 300));
  std::weak_ptr<PXShareViewController> weak;
  {
    auto sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    weak = sheet;
    tap(*sheet->shareButtons()[0]);
    sheet->view()->removeFromSuperview();
    sheet->removeFromParentViewController();
  }
  EXPECT_TRUE(weak.expired()) << "the render holds the sheet weakly";
  finishRenders();
  EXPECT_FALSE(ActivityIndicator::isCurrentIndicatorShowing());
  EXPECT_TRUE(filesIn(album(), ".jpg").empty());
}

TEST_F(ShareTest, GoldenSheetWithThreeResolutions) {
  openPhoto(makePhoto("rocket.jpg", 2000, 1500));
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(sheet->resolutionArray().size(), 3u);
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("share_sheet"));
}

// A person's walk: the menu's share button, the second size, the album,
// Twitter, Close; then the settings: Save Original on, log out of Twitter,
// Done.
// A dice look that adds a strong brightness step.
class BrightDice : public PXShuffleProvider {
 public:
  void shuffle(PXImageWrapper& image) override {
    auto step = fnd::ClassRegistry<PXFilter>::shared().make("PXBrightnessFilter");
    step->parameterValueContainer()->setFloatValue_forParameter(1.8f, PXSliderAdjustmentParameter);
    step->process(image);
    PXFilterManager::sharedSingleton().addShuffleFilter(step);
  }
};

// Brightness confirmed, the dice, undo, then the album: the album's file is
// what the screen shows.
TEST_F(ShareTest, TheAlbumFileIsWhatTheScreenShowsAfterDiceAndUndo) {
  for (std::string_view preset : PXShufflePresetPanelClassNames) {
    PXEditStackServices::shared().registerShuffleProvider(std::string(preset),
                                                          [] { return std::make_shared<BrightDice>(); });
  }
  openPhoto(makePhoto("rocket.jpg", 640, 427));
  addStep("PXBrightnessFilter", 1.3f);
  auto& bar = static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
  tap(*bar.actionBar()->controlButton());
  advanceBy(0.5);
  settle();
  const auto& buttons = *bar.foldingToolbarViewController()->bottomToolbarViewController();
  tap(*buttons.shuffleButton());
  finishRenders();
  ASSERT_TRUE(edits().isShuffleStaged());
  tap(*buttons.undoButton());
  finishRenders();
  settle();
  const auto screen = PXCoreDataManager::sharedSingleton().previewResultImage();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->getSize(), (gfx::Size{640, 427}));
  PXEditStackServices::shared().removeAllShuffleProviders();

  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  shareTo(*sheet, 0);
  const auto files = filesIn(album(), ".jpg");
  ASSERT_EQ(files.size(), 1u);
  const auto saved = gfx::decodeImageFile(files[0].string());
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(saved->pixelWidth(), 640);
  ASSERT_EQ(saved->pixelHeight(), 427);
  EXPECT_LT(effecttest::meanColourDifference(bytesOf(*saved), testsupport::pixelsOf(*screen)), 2.0);
}

// A rolled look is the last thing done: while it shows, undo takes back the
// look alone and redo brings it back, the confirmed steps kept as they are,
// with the buttons to match. (Undo took back the look and the last step
// together, and after a roll on a photo with no step it was greyed.)
TEST_F(ShareTest, UndoTakesBackARolledLookAloneAndRedoBringsItBack) {
  for (std::string_view preset : PXShufflePresetPanelClassNames) {
    PXEditStackServices::shared().registerShuffleProvider(std::string(preset),
                                                          [] { return std::make_shared<BrightDice>(); });
  }
  openPhoto(makePhoto("rocket.jpg", 640, 427));
  const auto& buttons = openEditButtons();
  auto shown = [&] { return root->topPreviewViewController()->previewView()->imageWrapper(); };
  auto expectButtons = [&](bool undo, bool redo) {
    EXPECT_EQ(buttons.undoButton()->isEnabled(), undo) << "undo";
    EXPECT_EQ(buttons.redoButton()->isEnabled(), redo) << "redo";
  };

  for (bool withAStep : {true, false}) {
    SCOPED_TRACE(withAStep ? "brightness confirmed, then the dice" : "the dice on the photo alone");
    edits().reset();
    finishRenders();
    if (withAStep) addStep("PXBrightnessFilter", 1.3f);
    const auto steps = edits().filterArray();
    const auto unrolled = PXCoreDataManager::sharedSingleton().previewResultImage();
    press(*buttons.shuffleButton());
    ASSERT_TRUE(edits().isShuffleStaged());
    const auto look = edits().shuffleImage();
    EXPECT_EQ(shown(), look);
    expectButtons(true, false);

    press(*buttons.undoButton());
    EXPECT_FALSE(edits().isShuffleStaged());
    EXPECT_EQ(edits().filterArray(), steps) << "the steps stay";
    EXPECT_EQ(shown(), unrolled) << "the screen shows the steps without the look";
    expectButtons(withAStep, true);

    press(*buttons.redoButton());
    ASSERT_TRUE(edits().isShuffleStaged());
    EXPECT_EQ(edits().shuffleImage(), look) << "the same look again";
    EXPECT_EQ(shown(), look);
    EXPECT_EQ(edits().filterArray(), steps);
    expectButtons(true, false);

    // Rolled twice: undo takes back the look showing, nothing else.
    press(*buttons.shuffleButton());
    ASSERT_TRUE(edits().isShuffleStaged());
    press(*buttons.undoButton());
    EXPECT_FALSE(edits().isShuffleStaged());
    EXPECT_EQ(edits().filterArray(), steps);
    EXPECT_EQ(shown(), unrolled);
  }

  // With the look undone, undoing the step goes on as before, and the look
  // is not brought back over a changed chain.
  press(*buttons.undoButton());
  EXPECT_EQ(edits().count(), 0u);
  addStep("PXBrightnessFilter", 1.3f);
  press(*buttons.shuffleButton());
  press(*buttons.undoButton());
  press(*buttons.undoButton());
  EXPECT_EQ(edits().count(), 0u) << "the step, after the look";
  press(*buttons.redoButton());
  EXPECT_EQ(edits().count(), 1u) << "redo brings the step back";
  EXPECT_FALSE(edits().isShuffleStaged()) << "not the look rolled on the chain before";
  PXEditStackServices::shared().removeAllShuffleProviders();
}

// A look rolled, then a tool opened and confirmed: the look is applied as
// the tool opens, so undo takes back the tool's step and the look stays;
// a look rolled, then exported: the export applies it too.
TEST_F(ShareTest, ARolledLookIsAppliedByAToolAndByAnExport) {
  for (std::string_view preset : PXShufflePresetPanelClassNames) {
    PXEditStackServices::shared().registerShuffleProvider(std::string(preset),
                                                          [] { return std::make_shared<BrightDice>(); });
  }
  openPhoto(makePhoto("rocket.jpg", 640, 427));
  edits().shuffle();
  finishRenders();
  ASSERT_TRUE(edits().isShuffleStaged());
  const size_t rolled = edits().shuffleFilterArray().size();
  auto panel = openTool<PXSlidersPanelViewController>("adjust", "contrast");
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(edits().isShuffleStaged());
  EXPECT_EQ(edits().count(), rolled) << "the look applied as the tool opens";
  slideFirstAndConfirm(*panel, 1.5);
  advanceBy(0.5);
  ASSERT_EQ(edits().count(), rolled + 1);
  edits().undo();
  finishRenders();
  EXPECT_EQ(edits().count(), rolled) << "the tool's step undone, the look kept";

  edits().shuffle();
  finishRenders();
  ASSERT_TRUE(edits().isShuffleStaged());
  const size_t before = edits().count() + edits().shuffleFilterArray().size();
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  shareTo(*sheet, 0);
  EXPECT_FALSE(edits().isShuffleStaged());
  EXPECT_EQ(edits().count(), before) << "the exported look is applied";
  EXPECT_FALSE(edits().hasUnsavedEdits());
  EXPECT_EQ(filesIn(album(), ".jpg").size(), 1u);
  PXEditStackServices::shared().removeAllShuffleProviders();
}

// A look rolled with the dice and shown, then Save as DIY Filter on the
// share sheet: the sheet saves what it would export, the look included (the
// button was greyed with the look alone, and the look was left out of the
// file beside steps).
TEST_F(ShareTest, SaveAsDIYFilterKeepsTheRolledLookTheSheetWouldExport) {
  for (std::string_view preset : PXShufflePresetPanelClassNames) {
    PXEditStackServices::shared().registerShuffleProvider(std::string(preset),
                                                          [] { return std::make_shared<BrightDice>(); });
  }
  openPhoto(makePhoto("rocket.jpg", 640, 427));
  for (bool withAStep : {false, true}) {
    SCOPED_TRACE(withAStep ? "a step and the look" : "the look alone");
    edits().reset();
    finishRenders();
    if (withAStep) addStep("PXContrastFilter", 1.2f);
    edits().shuffle();
    finishRenders();
    ASSERT_TRUE(edits().isShuffleStaged());
    const size_t rolled = edits().shuffleFilterArray().size();
    auto sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    tap(*sheet->saveButton());
    settle();
    auto prompt = ui::AlertView::visibleAlert();
    ASSERT_NE(prompt, nullptr);
    prompt->textField()->setText(withAStep ? "Both" : "Look");
    prompt->clickButtonAtIndex(1);
    settle();
    const auto saved = PXFilterIOManager::sharedSingleton().loadQTFFile(
        PXFilterIOManager::sharedSingleton().DIYFilterFilesPath() / (withAStep ? "Both.qtf" : "Look.qtf"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->getFiltersArray().size(), rolled + (withAStep ? 1 : 0));
    EXPECT_FALSE(edits().isShuffleStaged());
    EXPECT_EQ(edits().count(), rolled + (withAStep ? 1 : 0)) << "the saved look is applied, as an export applies it";
    sheet->hide();
    advanceBy(0.5);
    settle();
  }
  PXEditStackServices::shared().removeAllShuffleProviders();
}

// Closing the window or taking in another photo while the edit has steps
// neither saved nor shared asks first: a cancel keeps everything, a discard
// goes on. Once the edit is shared nothing is asked, until it changes again.
TEST_F(ShareTest, UnsavedStepsAreAskedAboutBeforeTheyGo) {
  const auto first = makePhoto("rocket.jpg", 640, 427);
  const auto second = makePhoto("chelsea.png", 612, 408);
  openPhoto(first);
  const auto toolbar = PXShellControllers::shared().topToolbarViewController();
  auto question = [&]() -> std::shared_ptr<ui::AlertView> {
    settle();
    auto alert = ui::AlertView::visibleAlert();
    if (!alert) return nullptr;
    EXPECT_EQ(alert->title(), "Discard Changes?");
    EXPECT_EQ(alert->numberOfButtons(), 2);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Cancel");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Discard");
    return alert;
  };
  auto answer = [&](ui::AlertView& alert, int button) {
    const gfx::Rect r = alert.buttonFrameInWindow(button);
    tapAt({r.midX(), r.midY()});
    settle();
  };
  auto takeIn = [&](const std::filesystem::path& path) {
    ASSERT_TRUE(openPhotoFile(path.string()));
    ASSERT_TRUE(dispatch::runUntil([&] { return !toolbar->isTakingPhoto() || ui::AlertView::visibleAlert(); }, 60));
    advanceBy(1.0);
  };

  openPhoto(second);
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr) << "nothing to lose: nothing asked";
  addStep("PXBrightnessFilter", 1.3f);
  addStep("PXContrastFilter", 1.4f);
  const auto photo = PXCoreDataManager::sharedSingleton().originalImage();
  const auto steps = edits().filterArray();

  // The window closed: asked; cancelled, all is kept.
  EXPECT_FALSE(app_->requestTermination());
  auto alert = question();
  ASSERT_NE(alert, nullptr) << "closing with unsaved steps asks";
  EXPECT_FALSE(app_->requestTermination()) << "a second close while asking";
  EXPECT_EQ(ui::AlertView::visibleAlert(), alert) << "asks nothing more";
  answer(*alert, 0);
  EXPECT_FALSE(app_->isTerminated());
  EXPECT_EQ(edits().filterArray(), steps);

  // Another photo: asked; cancelled, the edit and its photo stay.
  takeIn(first);
  alert = question();
  ASSERT_NE(alert, nullptr) << "another photo with unsaved steps asks";
  answer(*alert, 0);
  EXPECT_FALSE(toolbar->isTakingPhoto());
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().originalImage(), photo);
  EXPECT_EQ(edits().filterArray(), steps);
  // Discarded, the photo comes in.
  takeIn(first);
  alert = question();
  ASSERT_NE(alert, nullptr);
  answer(*alert, 1);
  ASSERT_TRUE(dispatch::runUntil([&] { return !toolbar->isTakingPhoto(); }, 60));
  advanceBy(1.0);
  EXPECT_NE(PXCoreDataManager::sharedSingleton().originalImage(), photo);
  EXPECT_EQ(edits().count(), 0u);

  // Saved to the album: nothing asked.
  addStep("PXBrightnessFilter", 1.3f);
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  shareTo(*sheet, 0);
  closeSheet(*sheet);
  ASSERT_EQ(filesIn(album(), ".jpg").size(), 1u);
  EXPECT_FALSE(edits().hasUnsavedEdits());
  takeIn(second);
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr) << "after an export nothing is asked";
  EXPECT_EQ(edits().count(), 0u);

  // Shared, then changed: asked again; discarded, the application ends.
  addStep("PXBrightnessFilter", 1.3f);
  sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  shareTo(*sheet, 3);
  closeSheet(*sheet);
  EXPECT_FALSE(edits().hasUnsavedEdits());
  edits().undo();
  finishRenders();
  addStep("PXContrastFilter", 1.2f);
  EXPECT_FALSE(app_->requestTermination());
  alert = question();
  ASSERT_NE(alert, nullptr) << "a step after the export asks again";
  answer(*alert, 1);
  EXPECT_TRUE(app_->isTerminated()) << "discarded, the window closes";
  dispatch::run();  // takes the quit the termination asked for
}

// Closing the window while a large export is on its way: the question
// answers at once (the busy indicator held back its buttons until the
// export had ended), and once the export is saved there is nothing left to
// lose, so the question goes and the close goes ahead (it went on calling
// the saved edits unsaved).
TEST_F(ShareTest, ClosingDuringAnExportAsksAtOnceAndTheSavedExportEndsTheQuestion) {
  openPhoto(makePhoto("rocket.jpg", 4000, 3000));
  addStep("PXBrightnessFilter", 1.3f);
  auto sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  // The export waits on its queue behind this block until the gate opens.
  std::promise<void> gate;
  filterQueue()->async([opened = gate.get_future().share()] { opened.wait(); });
  tap(*sheet->shareButtons().at(0));
  dispatch::runPending();
  ASSERT_TRUE(ActivityIndicator::isCurrentIndicatorShowing()) << "the export is on its way";
  auto answer = [&](int button) {
    const auto alert = ui::AlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Discard Changes?");
    const gfx::Rect r = alert->buttonFrameInWindow(button);
    tapAt({r.midX(), r.midY()});
    dispatch::runPending();
  };

  EXPECT_FALSE(app_->requestTermination());
  answer(0);
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr) << "Cancel answered while the export runs";
  EXPECT_FALSE(app_->isTerminated());
  EXPECT_TRUE(ActivityIndicator::isCurrentIndicatorShowing());

  EXPECT_FALSE(app_->requestTermination());
  ASSERT_NE(ui::AlertView::visibleAlert(), nullptr);
  gate.set_value();
  finishRenders();
  EXPECT_EQ(filesIn(album(), ".jpg").size(), 1u);
  EXPECT_FALSE(edits().hasUnsavedEdits());
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr) << "nothing is unsaved any more";
  ASSERT_TRUE(app_->isTerminated()) << "the close asked for goes ahead";
  dispatch::run();  // takes the quit the termination asked for
}

// What closing asks about is what differs from the saved export: undo then
// redo back to it, or a step moved away and back, leave nothing to lose;
// an undo alone, a move, or a new step in an undone one's place do. (Any
// change after the export asked, even one taken back.)
TEST_F(ShareTest, ClosingAsksOnlyWhenTheEditDiffersFromTheSavedExport) {
  openPhoto(makePhoto("rocket.jpg", 640, 427));
  addStep("PXBrightnessFilter", 1.3f);
  addStep("PXContrastFilter", 1.2f);
  auto save = [&] {
    auto sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    shareTo(*sheet, 0);
    closeSheet(*sheet);
  };
  save();
  ASSERT_EQ(filesIn(album(), ".jpg").size(), 1u);
  const auto& buttons = openEditButtons();
  // What the window's close asks, answered with Cancel: whether it asked.
  auto closeAsks = [&] {
    if (askBeforeClosingWindow([] { ADD_FAILURE() << "discarded"; }, [] {})) return false;
    const auto question = ui::AlertView::visibleAlert();
    EXPECT_NE(question, nullptr);
    if (!question) return false;
    EXPECT_EQ(question->message(), "The edits to this photo have not been saved or shared. They will be lost.");
    question->clickButtonAtIndex(0);
    settle();
    return true;
  };

  EXPECT_FALSE(closeAsks()) << "just saved";
  press(*buttons.undoButton());
  EXPECT_TRUE(closeAsks()) << "a step undone";
  press(*buttons.redoButton());
  EXPECT_FALSE(closeAsks()) << "undone and redone: what was saved";

  edits().moveFilterAtIndex_toIndex(1, 0);
  EXPECT_TRUE(closeAsks()) << "the steps in another order";
  edits().moveFilterAtIndex_toIndex(1, 0);
  EXPECT_FALSE(closeAsks()) << "moved back";

  press(*buttons.undoButton());
  addStep("PXContrastFilter", 1.2f);
  EXPECT_TRUE(closeAsks()) << "a new step where the saved one was";
  press(*buttons.undoButton());
  EXPECT_TRUE(closeAsks()) << "the saved step cannot come back: its redo is gone";

  // The menu folds.
  tap(*static_cast<PXTopPanelViewController&>(*root->topPanelViewController()).actionBar()->controlButton());
  advanceBy(0.5);
  save();
  EXPECT_TRUE(app_->requestTermination()) << "saved again: the window closes at once";
  dispatch::run();  // takes the quit the termination asked for
}

TEST_F(ShareTest, HeadlessWalkThroughShareAndSettings) {
  openPhoto(makePhoto("rocket.jpg", 2000, 1500));
  addStep("PXBrightnessFilter", 1.2f);
  auto& bar = static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
  auto openMenu = [&] {
    tap(*bar.actionBar()->controlButton());
    advanceBy(0.5);
    settle();
  };
  openMenu();
  const auto& toolbar = bar.foldingToolbarViewController()->topToolbarViewController();
  ASSERT_TRUE(toolbar->shareButton()->isEnabled());
  tap(*toolbar->shareButton());
  advanceBy(1.0);
  settle();
  auto sheet = childOfRoot<PXShareViewController>();
  ASSERT_NE(sheet, nullptr) << "the share button opens the sheet";

  selectSegment(*sheet, 1);
  shareTo(*sheet, 0);
  const auto files = filesIn(album(), ".jpg");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(toldWith("Saved to the album", files[0])) << "the saved file is told";
  const auto saved = gfx::decodeImageFile(files[0].string());
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->pixelWidth(), 1632);
  EXPECT_EQ(saved->pixelHeight(), 1224);

  shareTo(*sheet, 3);
  const auto posts = outbox("twitter");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["title"], "Developed in #Fotavia");
  const auto posted = gfx::decodeImageFile((fotaviaHome() / "Outbox" / "twitter" / posts[0]["image"].get<std::string>()).string());
  ASSERT_NE(posted, nullptr);
  EXPECT_EQ(posted->pixelWidth(), 1632);
  tap(*sheet->closeButton());
  advanceBy(0.5);
  settle();
  EXPECT_EQ(childOfRoot<PXShareViewController>(), nullptr);
  EXPECT_FALSE(social::SharingFramework::shared().isAuthorized(social::Service::Twitter)) << "the post signed nothing in";
  // A sign-in that took place, for the settings to offer its log-out.
  social::SharingFramework::shared().authorize(social::Service::Twitter);

  openMenu();
  tap(*toolbar->settingsButton());
  advanceBy(1.0);
  settle();
  auto settings = childOfRoot<PXSettingViewController>();
  ASSERT_NE(settings, nullptr) << "the settings button opens the settings";
  auto& table = *settings->tableView();
  table.layoutIfNeeded();
  ASSERT_EQ(table.numberOfRows(PXSettingViewController::kSharingServices), 1);
  ASSERT_NE(settings->saveOriginalSwitch(), nullptr);
  EXPECT_FALSE(settings->saveOriginalSwitch()->isOn());
  tap(*settings->saveOriginalSwitch());
  EXPECT_TRUE(fnd::UserDefaults::shared().getBool("SaveOriginal"));

  tap(*table.cellForRow({PXSettingViewController::kSharingServices, 0}));
  EXPECT_EQ(table.numberOfRows(PXSettingViewController::kSharingServices), 1) << "until the next turn";
  dispatch::runPending();
  EXPECT_EQ(table.numberOfRows(PXSettingViewController::kSharingServices), 0);
  EXPECT_FALSE(social::SharingFramework::shared().isAuthorized(social::Service::Twitter));

  settings->view()->layoutIfNeeded();
  tap(*settings->navigationBar()->rightButton());
  advanceBy(0.5);
  settle();
  EXPECT_EQ(childOfRoot<PXSettingViewController>(), nullptr);
  EXPECT_EQ(settings->view()->superview(), nullptr);
}

std::vector<uint8_t> pixelsOf(const std::shared_ptr<PXImageWrapper>& image) {
  const auto shown = image ? image->createUIImage(1) : nullptr;
  if (!shown) return {};
  const fnd::Data data = shown->copyPixels(gfx::PixelLayout::RGBX);
  return {data.begin(), data.end()};
}


// A large JPEG is shown first from a decode at the preview's size. Whatever
// renders before its full decode is done (an export at once) renders from
// the full photo, and once that decode is in, the preview and the history's
// thumbnail are byte for byte those of a photo decoded in full at intake.
TEST_F(ShareTest, APhotoShownFromAReducedDecodeRendersFromTheFullPhoto) {
  const auto path = makePhoto("rocket.jpg", 2000, 1500, 6);  // upright 1500 x 2000
  auto& core = PXCoreDataManager::sharedSingleton();
  const auto menu = PXShellControllers::shared().foldingToolbarViewController();
  ASSERT_NE(menu, nullptr);
  menu->view();  // makes the top toolbar
  const auto toolbar = menu->topToolbarViewController();
  auto takenIn = [&] { return dispatch::runUntil([&] { return !toolbar->isTakingPhoto(); }, 60); };
  auto exportNow = [&] {
    std::shared_ptr<gfx::Image> exported;
    edits().processImageSize_completionBlock({1500, 2000}, [&](std::shared_ptr<gfx::Image> image) { exported = image; });
    EXPECT_TRUE(dispatch::runUntil([&] { return exported != nullptr; }, 60));
    return exported;
  };

  // The reference: the same photo decoded in full and handed over, as the
  // camera hands its stills.
  toolbar->imagePickerController_didFinishPickingMediaWithInfo(
      nullptr, PXImagePickerInfo{gfx::decodeImageFile(path.string()), ""});
  ASSERT_TRUE(takenIn());
  ASSERT_EQ(core.pendingOriginalImage(), nullptr);
  const auto referencePreview = pixelsOf(core.previewResultImage());
  const auto referenceThumbnail = edits().originalImageHistoryPreviewIamge();
  const auto referenceExport = exportNow();
  ASSERT_FALSE(referencePreview.empty());
  ASSERT_NE(referenceThumbnail, nullptr);
  ASSERT_NE(referenceExport, nullptr);

  ASSERT_TRUE(openPhotoFile(path.string()));
  ASSERT_TRUE(takenIn());
  const auto pending = core.pendingOriginalImage();
  ASSERT_NE(pending, nullptr) << "shown from the reduced decode";
  EXPECT_FALSE(pending->isDone()) << "the full decode waits for the first frame";
  const auto shown = core.previewResultImage();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->getSize(), (gfx::Size{750, 1000}));

  const auto exported = exportNow();
  ASSERT_NE(exported, nullptr);
  EXPECT_EQ(bytesOf(*exported), bytesOf(*referenceExport)) << "the export renders from the full photo";
  EXPECT_EQ(core.pendingOriginalImage(), nullptr);
  ASSERT_NE(core.originalImage(), nullptr);
  EXPECT_EQ(core.originalImage()->getSize(), (gfx::Size{1500, 2000}));

  // The first frame drawn: the full decode's preview takes the reduced one's place.
  host_->renderFrame();
  ASSERT_TRUE(dispatch::runUntil([&] { return core.previewResultImage() != shown; }, 60));
  EXPECT_EQ(pixelsOf(core.previewResultImage()), referencePreview);
  ASSERT_NE(edits().originalImageHistoryPreviewIamge(), nullptr);
  EXPECT_EQ(bytesOf(*edits().originalImageHistoryPreviewIamge()), bytesOf(*referenceThumbnail));
}

// The command line's photo is read ahead while GL starts. The intake takes
// that read as the file (it is not read again: here it is gone by then) and
// its first look where it would make the same one; read ahead for another
// screen, it decodes again from the bytes read. Either way the photo and its
// history thumbnail look as the intake's own, first and once decoded in full.
TEST_F(ShareTest, APhotoReadAheadIsTakenInAsTheIntakeWouldReadIt) {
  const auto path = makePhoto("rocket.jpg", 2000, 1500, 6);  // upright 1500 x 2000
  auto& core = PXCoreDataManager::sharedSingleton();
  const auto menu = PXShellControllers::shared().foldingToolbarViewController();
  ASSERT_NE(menu, nullptr);
  menu->view();  // makes the top toolbar
  const auto toolbar = menu->topToolbarViewController();
  auto takeIn = [&](std::shared_ptr<const PXPhotoReadAhead> ahead) {
    ASSERT_TRUE(openPhotoFile(path.string(), std::move(ahead)));
    ASSERT_TRUE(dispatch::runUntil([&] { return !toolbar->isTakingPhoto(); }, 60));
  };
  auto fullyIn = [&] {
    const auto shown = core.previewResultImage();
    host_->renderFrame();  // the full decode begins
    return dispatch::runUntil([&] { return core.previewResultImage() != shown; }, 60);
  };

  takeIn(nullptr);
  ASSERT_NE(core.pendingOriginalImage(), nullptr);
  const auto firstLook = pixelsOf(core.previewResultImage());
  ASSERT_NE(edits().originalImageHistoryPreviewIamge(), nullptr);
  const auto firstThumbnail = bytesOf(*edits().originalImageHistoryPreviewIamge());
  ASSERT_TRUE(fullyIn());
  const auto fullLook = pixelsOf(core.previewResultImage());
  ASSERT_FALSE(firstLook.empty());

  const PXIntakeScreen screen = currentIntakeScreen();
  const PXIntakeScreen smaller{screen.scale, screen.width / 2, screen.height / 2};
  std::shared_ptr<const fnd::Data> bytes;
  int sideForScreen = 0;
  for (const bool forThisScreen : {true, false}) {
    SCOPED_TRACE(forThisScreen ? "read for this screen" : "read for a smaller one");
    const PXIntakeScreen readFor = forThisScreen ? screen : smaller;
    ASSERT_TRUE(std::filesystem::exists(path) || fnd::writeFileAtomically(path, *bytes));
    const auto ahead = readPhotoAhead(path.string(), readFor);
    ASSERT_NE(ahead, nullptr);
    ASSERT_NE(ahead->file, nullptr);
    ASSERT_NE(ahead->preview, nullptr);
    if (forThisScreen) sideForScreen = ahead->reducedSide;
    EXPECT_EQ(ahead->reducedSide < sideForScreen, !forThisScreen);
    bytes = ahead->file;
    std::filesystem::remove(path);

    takeIn(ahead);
    ASSERT_NE(core.pendingOriginalImage(), nullptr) << "shown from a reduced decode";
    EXPECT_EQ(pixelsOf(core.previewResultImage()), firstLook);
    ASSERT_NE(edits().originalImageHistoryPreviewIamge(), nullptr);
    EXPECT_EQ(bytesOf(*edits().originalImageHistoryPreviewIamge()), firstThumbnail);
    ASSERT_TRUE(fullyIn());
    EXPECT_EQ(pixelsOf(core.previewResultImage()), fullLook);
    ASSERT_NE(core.originalImage(), nullptr);
    EXPECT_EQ(core.originalImage()->getSize(), (gfx::Size{1500, 2000}));
  }
  EXPECT_EQ(readPhotoAhead(path.string(), screen)->file, nullptr) << "gone: left to the intake to tell";
}

// Another photo taken in while the last one's full decode runs: that decode,
// done later, replaces nothing of the new photo's.
TEST_F(ShareTest, AFullDecodeDoneAfterAnotherPhotoCameInChangesNothing) {
  const auto large = makePhoto("rocket.jpg", 2000, 1500);
  const auto small = makePhoto("chelsea.png", 612, 408);
  auto& core = PXCoreDataManager::sharedSingleton();
  auto takeIn = [&](const std::filesystem::path& path) {
    ASSERT_TRUE(openPhotoFile(path.string()));
    const auto toolbar = PXShellControllers::shared().topToolbarViewController();
    ASSERT_TRUE(dispatch::runUntil([&] { return !toolbar->isTakingPhoto(); }, 60));
  };

  takeIn(large);
  const auto pending = core.pendingOriginalImage();
  ASSERT_NE(pending, nullptr);
  host_->renderFrame();  // the full decode begins
  takeIn(small);
  const auto preview = core.previewResultImage();
  const auto thumbnail = edits().originalImageHistoryPreviewIamge();
  ASSERT_TRUE(dispatch::runUntil([&] { return pending->isDone(); }, 60));
  dispatch::globalQueue()->sync([] {});
  dispatch::runPending();
  ASSERT_NE(core.originalImage(), nullptr);
  EXPECT_EQ(core.originalImage()->getSize(), (gfx::Size{612, 408}));
  EXPECT_EQ(core.previewResultImage(), preview);
  EXPECT_EQ(edits().originalImageHistoryPreviewIamge(), thumbnail);
}

}  // namespace share_sheet_test
