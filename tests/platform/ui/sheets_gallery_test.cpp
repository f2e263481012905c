// The sheets' pieces as the screens will show them, each drawn by the
// headless host at scale 2 in a scene of its own and laid side by side in one
// picture held against tests/platform/ui/golden/sheets_gallery.png:
//   a grouped table with headers, a footer, disclosure rows and a switch under
//   a navigation bar; an editing table with Delete revealed and a row lifted;
//   the mail composer with a typed line; the share sheet; a text alert
//   pre-filled with a used name; an alert with a third button.
// FOTAVIA_UPDATE_GOLDEN=1 rewrites the golden (and fails, so that a new
// picture is looked at before it counts).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/codec.h"
#include "platform/mail/mail_composer.h"
#include "platform/ui/activity_sheet.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/blur_view.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/screen.h"
#include "platform/ui/switch.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/golden_picture.h"

namespace sheets_gallery_test {

// The scene size is in points. At scale 2 each shot takes 750 by 880 pixels in the stitched
// picture.
constexpr double kSceneWidth = 375;
constexpr double kSceneHeight = 440;
// Six scenes in three columns make two rows. Changing this moves the shots and so needs a new
// golden.
constexpr int kColumns = 3;
constexpr const char* kFont = "AvenirNextCondensed-Regular";

// Paints a square of the given colour with a disc of the same colour at 60 percent strength in its
// middle. The side is in pixels: with 140 the disc starts at 28 and is 84 wide, and the image
// matches a 70-point view at scale 2.
std::shared_ptr<gfx::Image> swatch(int side, double r, double g, double b) {
  auto context = gfx::BitmapContext::create(side, side, gfx::PixelLayout::RGBX);
  context->setFillColor(gfx::Color::rgb(r, g, b));
  context->fillRect(gfx::makeRect(0, 0, side, side));
  context->setFillColor(gfx::Color::rgb(r * 0.6, g * 0.6, b * 0.6));
  context->fillEllipseInRect(gfx::makeRect(side * 0.2, side * 0.2, side * 0.6, side * 0.6));
  return context->takeImage(2);
}

// Centres a label 300 points wide in a container of the full scene width, so its left edge is at
// 375 / 2 - 150 = 37.5. The footer flag picks grey text on up to two lines, and otherwise the text
// is white on a single line.
std::shared_ptr<ui::View> sectionLabel(const std::string& text, double height, double size, bool footer) {
  auto container = std::make_shared<ui::View>(gfx::makeRect(0, 0, kSceneWidth, height));
  auto label = std::make_shared<ui::Label>(gfx::makeRect(kSceneWidth / 2 - 150, 0, 300, height));
  label->setText(text);
  label->setFont(ui::Font::named(kFont, size));
  label->setTextColor(footer ? gfx::Color::rgb(0.45, 0.45, 0.45) : gfx::Color::white(1));
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setNumberOfLines(footer ? 2 : 1);
  container->addSubview(label);
  return container;
}

// Settings as its screen will build it.
class SettingsRows : public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  int numberOfSections(ui::TableView&) override { return 3; }
  // Gives one row each to sections 0 and 1 and two to section 2. The text lookup in cellForRow
  // depends on exactly these counts.
  int numberOfRows(ui::TableView&, int section) override { return section == 1 ? 1 : section == 0 ? 1 : 2; }
  std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath path) override {
    auto cell = table.dequeueReusableCell("Cell");
    // A cell is made only when the table has none to hand back. It carries the same identifier
    // that is asked for above, so that it can be found again later.
    if (!cell) cell = std::make_shared<ui::TableViewCell>("Cell");
    cell->textLabel()->setFont(ui::Font::named(kFont, 14));
    cell->textLabel()->setNumberOfLines(2);
    cell->textLabel()->setHighlightedTextColor(gfx::Color::white(0));
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
    if (path.section == 0) {
      cell->textLabel()->setText("Save Original");
      cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
      // Starts at 305 and is 60 wide, which leaves 10 points to the right edge of the scene.
      auto toggle = std::make_shared<ui::Switch>(gfx::makeRect(kSceneWidth - 70, 9, 60, 27));
      toggle->setOnTintColor(gfx::Color::rgb(1.0, 0.847, 0.0));
      toggle->setOn(true);
      cell->contentView()->addSubview(toggle);
    } else {
      cell->setAccessoryType(ui::TableViewCellAccessory::DisclosureIndicator);
      const char* texts[] = {"Logout from Twitter", "Please rate Fotavia in App Store, It's very important to us",
                             "Contact Us"};
      // Section 1 takes text 0, and section 2 takes 1 + row, that is texts 1 and 2. The index is
      // not checked, so a new row needs a new text.
      cell->textLabel()->setText(texts[path.section == 1 ? 0 : 1 + path.row]);
    }
    return cell;
  }
  double heightForHeader(ui::TableView&, int) override { return 50; }
  // Section 1 alone has a footer. The 60 here has to agree with the height given to the label in
  // viewForFooter, as the 50 above does with the one in viewForHeader.
  double heightForFooter(ui::TableView&, int section) override { return section == 1 ? 60 : 0; }
  std::shared_ptr<ui::View> viewForHeader(ui::TableView&, int section) override {
    // Indexed by section, so it needs one title for each section that numberOfSections reports.
    const char* titles[] = {"General", "Sharing Services", "Links"};
    return sectionLabel(titles[section], 50, 18, false);
  }
  std::shared_ptr<ui::View> viewForFooter(ui::TableView&, int section) override {
    if (section != 1) return nullptr;
    return sectionLabel("You can logout from sharing services at here if you've actived them in share menu.", 60, 14,
                        true);
  }
};

// The history's rows.
class HistoryRows : public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  // The names and colours in cellForRow are indexed by row and hold five entries each, so all
  // three have to change together.
  int numberOfRows(ui::TableView&, int) override { return 5; }
  std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath path) override {
    auto cell = table.dequeueReusableCell("Cell");
    // The subviews are added only when a cell is made. A reused cell already has them, and adding
    // them on each call would pile up copies.
    if (!cell) {
      cell = std::make_shared<ui::TableViewCell>("Cell");
      auto thumbnail = std::make_shared<ui::ImageView>(gfx::makeRect(50, 5, 70, 70));
      thumbnail->setTag(100);
      cell->contentView()->addSubview(thumbnail);
      auto label = std::make_shared<ui::Label>(gfx::makeRect(175, 0, 150, 80));
      label->setTag(102);
      label->setFont(ui::Font::named(kFont, 14));
      label->setTextColor(gfx::Color::white(0.7));
      cell->contentView()->addSubview(label);
    }
    const char* names[] = {"Original Photo", "Brightness", "Curves", "Vignette", "Copy of \"Sunset\""};
    const double colours[][3] = {{0.8, 0.5, 0.3}, {0.9, 0.8, 0.4}, {0.3, 0.6, 0.9}, {0.4, 0.8, 0.5}, {0.8, 0.4, 0.8}};
    const auto& c = colours[path.row];
    // The cast is unchecked and relies on tag 100 belonging to the image view added above, just as
    // 102 belongs to the label. Change a tag in both places.
    std::static_pointer_cast<ui::ImageView>(cell->contentView()->viewWithTag(100))
        ->setImage(swatch(140, c[0], c[1], c[2]));
    std::static_pointer_cast<ui::Label>(cell->contentView()->viewWithTag(102))->setText(names[path.row]);
    cell->setSelectionStyle(path.row == 0 ? ui::TableViewCellSelectionStyle::None
                                          : ui::TableViewCellSelectionStyle::Default);
    return cell;
  }
  // Row 0 can be neither deleted nor moved, so the history scene works on rows 1 and 4.
  bool canEditRow(ui::TableView&, ui::IndexPath path) override { return path.row > 0; }
  bool canMoveRow(ui::TableView&, ui::IndexPath path) override { return path.row > 0; }
  // Holds the 70-point thumbnail with 5 points above and below it.
  double heightForRow(ui::TableView&, ui::IndexPath) override { return 80; }
};

// Each call of scene() appends one shot to shots_, and stitched() lays them out in that order, so
// the order of the calls decides where a scene stands in the golden. The virtual clock is declared
// before the screen override and the shots, so it is set up first and goes last.
class SheetsGalleryTest : public EngineGLTest {
 protected:
  // The body runs once the members exist, so work already queued on the main loop is carried out
  // under the virtual clock and the overridden screen, before the first scene.
  SheetsGalleryTest() : screen_(ui::ScreenProfile{{kSceneWidth, kSceneHeight}, 2, 2}) { dispatch::runPending(); }
  // The body runs before the members are destroyed, so work left over from the scenes still finds
  // the virtual clock and the screen override in place.
  ~SheetsGalleryTest() override { dispatch::runPending(); }

  // Builds a scene in a fresh window, lets `settle` seconds pass and keeps
  // what the host draws.
  void scene(const std::function<void(ui::Window&)>& build, double settle = 0.5) {
    auto window = std::make_shared<ui::Window>(gfx::makeRect(0, 0, kSceneWidth, kSceneHeight));
    // Fills the window with an opaque grey first, so that whatever build adds lies on top of it
    // and the blur views have something beneath them.
    auto backdrop = std::make_shared<ui::View>(window->bounds());
    backdrop->setBackgroundColor(gfx::Color::rgb(0.24, 0.25, 0.27));
    window->addSubview(backdrop);
    // The window becomes key before build runs, so typed text and alerts sent from build come
    // after that.
    window->makeKeyAndVisible();
    build(*window);
    // The layout comes before the clock moves, so the settle time is spent on views that already
    // have their frames.
    window->layoutAndDisplayIfNeeded();
    // This moves the virtual clock, so no real time is spent waiting and the animations reach the
    // same point on each run.
    clock_->advance(settle);
    auto host = ui::HeadlessHost::create(uiGLContext());
    host->setWindow(window);
    auto shot = host->screenshot();
    // A failure here returns from scene() only, and the test itself goes on. The shot is then not
    // stored, and the later ones move up one place in the picture.
    ASSERT_NE(shot, nullptr);
    shots_.push_back(shot);
    // The history scene leaves a finger down on purpose. Cancelling after the shot ends that drag
    // before the next scene starts.
    window->cancelAllTouches();
  }

  std::shared_ptr<gfx::Image> stitched() {
    const int w = int(kSceneWidth * 2), h = int(kSceneHeight * 2);
    // Rounds up, so a last row that is not full still gets its space: six shots give (6 + 2) / 3 =
    // 2 rows, and seven would give 3.
    const int rows = int((shots_.size() + kColumns - 1) / kColumns);
    // The gaps of 4 pixels lie between shots only and not around them. Six shots make 750 * 3 + 8
    // = 2258 by 880 * 2 + 4 = 1764 pixels.
    auto context = gfx::BitmapContext::create(w * kColumns + 4 * (kColumns - 1), h * rows + 4 * (rows - 1),
                                              gfx::PixelLayout::RGBX);
    // White remains visible in the gaps and in any place of the last row that has no shot.
    context->setFillColor(gfx::Color::white(1));
    context->fillRect(gfx::makeRect(0, 0, context->width(), context->height()));
    for (size_t i = 0; i < shots_.size(); ++i) {
      // Shots fill a row from the left before the next one begins. Shot 4 lands in column 1 of row
      // 1, at x = 754 and y = 884.
      const int x = int(i % kColumns) * (w + 4), y = int(i / kColumns) * (h + 4);
      context->drawImage(gfx::makeRect(x, y, w, h), *shots_[i]);
    }
    return context->takeImage();
  }

  dispatch::ScopedVirtualClock clock_;
  ui::ScopedScreenOverride screen_;
  std::vector<std::shared_ptr<gfx::Image>> shots_;
};

TEST_F(SheetsGalleryTest, TheSheetsPiecesMatchTheGolden) {
  // Settings: navigation bar and a grouped table.
  auto settings = std::make_shared<SettingsRows>();
  // The rows object is created outside the lambda, so it lives on while the scene is laid out and
  // drawn, after the lambda has returned.
  scene([&](ui::Window& window) {
    auto blur = std::make_shared<ui::BlurView>(ui::BlurStyle::Dark, window.bounds());
    window.addSubview(blur);
    auto bar = std::make_shared<ui::NavigationBar>(gfx::makeRect(0, 0, kSceneWidth, ui::NavigationBar::kHeight));
    bar->setTitleFont(ui::Font::named(kFont, 20));
    auto item = std::make_shared<ui::NavigationItem>("Settings");
    item->setRightBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done));
    bar->setItem(item);
    blur->contentView()->addSubview(bar);
    // Begins 44 points down and takes the remaining 396 points of the scene.
    auto table = std::make_shared<ui::TableView>(gfx::makeRect(0, 44, kSceneWidth, kSceneHeight - 44),
                                                 ui::TableViewStyle::Grouped);
    table->setSeparatorColor(gfx::Color::rgb(0.2, 0.2, 0.2));
    table->setDataSource(settings);
    table->setDelegate(settings);
    blur->contentView()->addSubview(table);
    table->reloadData();
    // Selects "Contact Us" without animation, so the picture also shows a row in its selected
    // state.
    table->selectRow({2, 1}, false);
  });

  // History: editing, Delete revealed on one row, another lifted by its grip.
  auto history = std::make_shared<HistoryRows>();
  scene([&](ui::Window& window) {
    auto blur = std::make_shared<ui::BlurView>(ui::BlurStyle::Dark, window.bounds());
    window.addSubview(blur);
    auto table = std::make_shared<ui::TableView>(gfx::makeRect(0, 20, kSceneWidth, 400));
    table->setSeparatorColor(gfx::Color::rgb(0.2, 0.2, 0.2));
    table->setDataSource(history);
    table->setDelegate(history);
    table->setEditing(true);
    table->setAllowsSelectionDuringEditing(true);
    blur->contentView()->addSubview(table);
    table->reloadData();
    // The cells' control frames are read just below, so the layout has to run now and not only
    // later in scene().
    window.layoutAndDisplayIfNeeded();
    // Takes a pointer to one of the cell's frame getters and returns the centre of that frame in
    // the window. The cell is dereferenced without a check, so the row must be visible; five rows
    // of 80 points just fill the table's 400.
    auto at = [&](int row, gfx::Rect (ui::TableViewCell::*part)() const) {
      auto cell = table->cellForRow({0, row});
      const gfx::Rect r = ((*cell).*part)();
      return cell->convertPointToView({r.midX(), r.midY()}, nullptr);
    };
    const gfx::Point grip = at(4, &ui::TableViewCell::reorderControlFrame);
    const gfx::Point del = at(1, &ui::TableViewCell::deleteControlFrame);
    // Lifts row 4 and leaves the finger down, so the row is still in the air when the shot is
    // taken. Its middle is near 360 in the table, and 100 points up is 260, which lies in row 3
    // (240 to 320).
    window.handleTouch(1, ui::TouchPhase::Began, grip);
    window.handleTouch(1, ui::TouchPhase::Moved, {grip.x, grip.y - 60});
    window.handleTouch(1, ui::TouchPhase::Moved, {grip.x, grip.y - 100});
    EXPECT_EQ(table->movingRowTarget(), (ui::IndexPath{0, 3}));
    // Uses touch 0 while touch 1 still holds the lifted row, so both states appear in the same
    // shot.
    window.handleTouch(0, ui::TouchPhase::Began, del);
    window.handleTouch(0, ui::TouchPhase::Ended, del);
    EXPECT_TRUE(table->cellForRow({0, 1})->showsDeleteConfirmation());
  });

  // The mail composer.
  auto composer = std::make_shared<mail::MailComposeViewController>();
  // The recipients, subject and body are set before the scene asks for the controller's view.
  composer->setToRecipients({"support@fotavia.example"});
  composer->setSubject("About Fotavia Lite v1.0");
  composer->setMessageBody("Hello,\nthe curves panel is lovely, and I would like one more preset.", false);
  scene([&](ui::Window& window) {
    // The view is placed in the window directly and not presented by a controller, so its frame
    // has to be set here.
    auto view = composer->view();
    view->setFrame(window.bounds());
    window.addSubview(view);
    // Sent to the window without naming a field, so the view has to be in the window already, and
    // the text goes where the composer takes its input.
    window.handleText("Thanks, Ana");
  });

  // The share sheet over a photo.
  auto sheet = std::make_shared<ui::ActivitySheet>(swatch(300, 0.35, 0.6, 0.85));
  scene([&](ui::Window& window) {
    auto photo = std::make_shared<ui::ImageView>(gfx::makeRect(0, 0, kSceneWidth, kSceneHeight));
    photo->setImage(swatch(200, 0.9, 0.6, 0.3));
    window.addSubview(photo);
    auto view = sheet->view();
    view->setFrame(window.bounds());
    window.addSubview(view);
  });

  // Alerts over the editor's grey: a pre-filled name, then three buttons.
  std::shared_ptr<ui::AlertView> alert;
  // The alert is kept in a variable outside the lambda because it must still be reachable after
  // the shot, to be dismissed.
  scene([&](ui::Window&) {
    alert = std::make_shared<ui::AlertView>("Save", "Curve name \"Sunset\" has been used.", "Cancel", "Save", nullptr);
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    alert->textField()->setText("Sunset");
    ASSERT_TRUE(alert->show());
  });
  // Dismisses the first alert through button 0 once its shot is taken. Otherwise it would still be
  // up when the next scene shows its own.
  alert->clickButtonAtIndex(0);
  scene([&](ui::Window&) {
    alert = std::make_shared<ui::AlertView>("Overwrite", "Do you want to overwrite curve \"Sunset\"?", "Cancel",
                                            "Overwrite", nullptr);
    // Adds to the two buttons named in the constructor and comes before show(), so the alert is
    // laid out with all three.
    alert->addButtonWithTitle("Save as new curve");
    alert->setReturnButtonIndex(0);  // as the curve panel asks it: Return keeps the saved curve
    ASSERT_TRUE(alert->show());
  });
  // Ends the second alert too, so the test does not leave one on the screen.
  alert->clickButtonAtIndex(0);

  auto picture = stitched();
  const std::filesystem::path golden = std::filesystem::path(FOTAVIA_UI_GOLDEN_DIR) / "sheets_gallery.png";
  const fnd::Data png = gfx::encodePNG(*picture);
  // The picture is written before the comparison and whatever its result, so it is there to look
  // at after a failure. The path is relative to the working directory, and an existing directory
  // is no error.
  std::filesystem::create_directories("gallery-out");
  std::ofstream("gallery-out/sheets_gallery.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  // Antialiased edges may move by a shade between drivers; the picture may not.
  EXPECT_TRUE(testsupport::matchesGoldenPicture(*picture, golden, {.tolerance = 16, .offShare = 1.0 / 500}))
      << "see gallery-out/sheets_gallery.png";
}

}  // namespace
