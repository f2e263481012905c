/*
 * Checks the named-image loader and the simple views (image view, button, spinner, progress bar
 * and blur view) by their state and by the pixels they draw. Named images come from a temporary
 * bundle directory whose test images differ in pixel size, so the size tells which file was read.
 * Buttons get their touches through a window and note their events in a list. Drawn views are
 * looked at in pixels at scale 2, so a point at x in a view is pixel 2x. The spinner is followed
 * along the test clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/blur_view.h"
#include "platform/ui/button.h"
#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "tests/support/scoped_env.h"
#include "tests/platform/ui/ui_pixels.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/test_support.h"

namespace basic_views_test {

using gfx::makeRect;
using ui::TouchPhase;

// A w x h pixel image of one opaque colour.
std::shared_ptr<gfx::Image> solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, double scale = 1,
                                  gfx::Orientation orientation = gfx::Orientation::Up) {
  std::vector<uint8_t> px;
  // Rows are packed, w x 4 bytes each, with alpha at 255. The size in points is the pixel size
  // over the scale: 20 x 40 pixels at scale 2 make 10 x 20 points.
  for (int i = 0; i < w * h; ++i) px.insert(px.end(), {r, g, b, 255});
  return gfx::Image::createFromPixels(px.data(), size_t(w) * 4, w, h, gfx::PixelLayout::RGBAStraight, scale,
                                      orientation);
}

// ---- Named images

class ImageNamedTest : public uitest::UiTest {
 protected:
  ImageNamedTest() : bundleEnv_("FOTAVIA_BUNDLE", bundle_.path().string()) {
    // The cache outlives a test, so it is emptied before the files are written and again in the
    // destructor: another test's images could otherwise answer to the same names.
    ui::clearImageCache();
    writePng("thumb.png", solid(2, 2, 255, 0, 0));
    writePng("thumb@2x.png", solid(4, 4, 0, 255, 0));
    writePng("thumb@3x.png", solid(6, 6, 0, 0, 255));
    writePng("only3@3x.png", solid(9, 3, 0, 0, 255));
    writePng("plain.png", solid(5, 5, 255, 0, 0));
    std::ofstream(bundle_.path() / "broken@2x.png") << "not an image";
  }
  ~ImageNamedTest() override { ui::clearImageCache(); }

  void writePng(const std::string& name, const std::shared_ptr<gfx::Image>& image) {
    const fnd::Data bytes = gfx::encodePNG(*image);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // for whoever reads it next. Opening truncates, which lets a test replace an image under the
    // same name.
    std::ofstream(bundle_.path() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // Must stay above bundleEnv_: members are made in this order, and the variable takes its value
  // from this directory's path. They go in reverse, the variable's scope before the directory.
  testsupport::TempDir bundle_;
  ScopedEnv bundleEnv_;
};

TEST_F(ImageNamedTest, PicksTheFileOfTheScreenScaleThenTheOther) {
  struct Case {
    const char* name;
    double screenScale;
    int pixelWidth;
    double imageScale;
  };
  // Name, screen scale, then the pixel width and the scale of the image found. The file for the
  // screen's scale wins; only3 has no file but @3x, so a screen of scale 1 or 2 gets its 9 pixels
  // at scale 3; plain has no suffix and counts as scale 1 on both screens.
  const Case cases[] = {
      {"thumb", 2, 4, 2},  {"thumb", 3, 6, 3},  {"thumb", 1, 2, 1},  {"thumb.png", 3, 6, 3},
      {"only3", 2, 9, 3},  {"only3", 1, 9, 3},  {"plain", 2, 5, 1},  {"plain", 3, 5, 1},
  };
  for (const Case& c : cases) {
    ui::ScopedScreenOverride screen(ui::ScreenProfile{{375, 667}, c.screenScale, c.screenScale});
    auto image = ui::imageNamed(c.name);
    ASSERT_NE(image, nullptr) << c.name << " @" << c.screenScale;
    EXPECT_EQ(image->pixelWidth(), c.pixelWidth) << c.name << " @" << c.screenScale;
    EXPECT_EQ(image->scale(), c.imageScale) << c.name << " @" << c.screenScale;
  }
  // Whichever file it came from, the image has one size in points.
  EXPECT_EQ(ui::imageNamed("thumb")->size(), (gfx::Size{2, 2}));
}

TEST_F(ImageNamedTest, CachesByNameUntilCleared) {
  auto first = ui::imageNamed("thumb");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ui::imageNamed("thumb"), first);
  EXPECT_EQ(ui::imageNamed("thumb.png"), first);
  {
    // Another screen scale is another entry, and the first stays.
    ui::ScopedScreenOverride screen(ui::ScreenProfile{{375, 667}, 3, 3});
    EXPECT_EQ(ui::imageNamed("thumb")->scale(), 3);
  }
  EXPECT_EQ(ui::imageNamed("thumb"), first);
  // A file replaced on disk is seen only after the cache is cleared.
  writePng("thumb@2x.png", solid(8, 8, 0, 255, 0));
  EXPECT_EQ(ui::imageNamed("thumb"), first);
  ui::clearImageCache();
  auto fresh = ui::imageNamed("thumb");
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, first);
  EXPECT_EQ(fresh->pixelWidth(), 8);
}

TEST_F(ImageNamedTest, MissingBrokenAndRefusedNamesGiveNullWithOneLine) {
  // The first name has no file, the second a file that does not decode, and the next two contain a
  // path, which is refused. A capture for each name keeps the count to that name's one line.
  for (const char* name : {"res_error", "broken", "../thumb", "icons/thumb", ""}) {
    fnd::LogCapture log;
    EXPECT_EQ(ui::imageNamed(name), nullptr) << name;
    EXPECT_EQ(log.count(), 1u) << name;
  }
  // A miss is not remembered: the image is found once it exists.
  writePng("res_error@2x.png", solid(2, 2, 1, 2, 3));
  EXPECT_NE(ui::imageNamed("res_error"), nullptr);
}

TEST_F(ImageNamedTest, TheFirstOfSeveralNamesIsFoundQuietly) {
  {
    fnd::LogCapture log;
    // The miss on the first name logs nothing as long as a later name is found; one line comes
    // only when none is. The two pointers are equal because both calls get the cached image.
    EXPECT_EQ(ui::firstImageNamed({"icon_thumb", "thumb"}), ui::imageNamed("thumb"));
    EXPECT_EQ(log.count(), 0u);
  }
  fnd::LogCapture log;
  EXPECT_EQ(ui::firstImageNamed({"icon_missing", "missing"}), nullptr);
  EXPECT_EQ(log.count(), 1u);
}

// ---- Image views

class ImageViewTest : public uitest::UiTest {};

TEST_F(ImageViewTest, ContentModesPlaceTheImage) {
  // 10 x 20 points in a 40 x 40 view.
  auto image = solid(20, 40, 255, 0, 0, 2);
  struct Case {
    ui::ContentMode mode;
    gfx::Rect rect;
  };
  // Worked out for 10 x 20 points in 40 x 40: the fit grows by the smaller of 40/10 and 40/20, to
  // 20 x 40, and stands at x = (40 - 20) / 2 = 10. Centred, the image keeps its size and starts at
  // (15, 10).
  for (const Case& c : {Case{ui::ContentMode::ScaleToFill, makeRect(0, 0, 40, 40)},
                        Case{ui::ContentMode::ScaleAspectFit, makeRect(10, 0, 20, 40)},
                        Case{ui::ContentMode::Center, makeRect(15, 10, 10, 20)}}) {
    auto view = std::make_shared<ui::ImageView>(makeRect(0, 0, 40, 40));
    view->setImage(image);
    view->setContentMode(c.mode);
    EXPECT_EQ(view->imageRect(), c.rect) << int(c.mode);
    // Probed in pixels (scale 2): red inside the rectangle, clear outside.
    const uitest::Pixels p = uitest::drawn(*view);
    ASSERT_EQ(p.width, 80);
    const auto [left, right] = p.inkColumns(128);
    const auto [top, bottom] = p.inkRows(128);
    EXPECT_EQ(left, int(c.rect.minX() * 2)) << int(c.mode);
    EXPECT_EQ(right, int(c.rect.maxX() * 2) - 1) << int(c.mode);
    EXPECT_EQ(top, int(c.rect.minY() * 2)) << int(c.mode);
    EXPECT_EQ(bottom, int(c.rect.maxY() * 2) - 1) << int(c.mode);
    EXPECT_EQ(p.at(40, 40)[0], 255);
  }
}

TEST_F(ImageViewTest, TakesTheImageSizeAndShowsItTurned) {
  // Two pixels side by side, red then blue, meant to be turned a quarter
  // clockwise: shown one above the other, red on top.
  std::vector<uint8_t> px = {255, 0, 0, 255, 0, 0, 255, 255};
  auto turned = gfx::Image::createFromPixels(px.data(), 8, 2, 1, gfx::PixelLayout::RGBAStraight, 1,
                                             gfx::Orientation::Right);
  auto view = std::make_shared<ui::ImageView>(turned);
  // The stored pixels are 2 x 1; the orientation swaps the sides, so the view made from the image
  // is 1 x 2 points and draws as 2 x 4 pixels.
  EXPECT_EQ(view->frame(), makeRect(0, 0, 1, 2));
  const uitest::Pixels p = uitest::drawn(*view);
  ASSERT_EQ(p.width, 2);
  ASSERT_EQ(p.height, 4);
  EXPECT_EQ(p.at(1, 0)[0], 255);
  EXPECT_EQ(p.at(1, 0)[2], 0);
  EXPECT_EQ(p.at(1, 3)[0], 0);
  EXPECT_EQ(p.at(1, 3)[2], 255);

  view->setImage(nullptr);
  EXPECT_EQ(view->sizeThatFits({50, 50}), (gfx::Size{0, 0}));
  EXPECT_FALSE(view->isUserInteractionEnabled());
}

// ---- Buttons

class ButtonTest : public uitest::UiTest {
 protected:
  // The members below are initialised before this body runs. Each control event adds its name to
  // events, so a test can check both which came and in what order.
  ButtonTest() {
    window->addSubview(button);
    button->addAction([this](ui::Control&) { events.push_back("down"); }, ui::ControlEvent::TouchDown);
    button->addAction([this](ui::Control&) { events.push_back("up inside"); }, ui::ControlEvent::TouchUpInside);
    button->addAction([this](ui::Control&) { events.push_back("up outside"); }, ui::ControlEvent::TouchUpOutside);
    button->addAction([this](ui::Control&) { events.push_back("cancel"); }, ui::ControlEvent::TouchCancel);
    button->setImage(normal, ui::ControlState::Normal);
    button->setImage(down, ui::ControlState::Highlighted);
    button->setImage(chosen, ui::ControlState::Selected);
    button->setImage(off, ui::ControlState::Disabled);
  }

  // Each state has an image object of its own, and the tests compare pointers. At 20 pixels and
  // scale 2 an image is 10 points wide, which the layout test counts on.
  std::shared_ptr<gfx::Image> normal = solid(20, 20, 255, 255, 255, 2);
  std::shared_ptr<gfx::Image> down = solid(20, 20, 128, 128, 128, 2);
  std::shared_ptr<gfx::Image> chosen = solid(20, 20, 255, 216, 0, 2);
  std::shared_ptr<gfx::Image> off = solid(20, 20, 60, 60, 60, 2);
  std::shared_ptr<ui::Window> window = makeWindow();
  // Covers x 10 to 70 and y 10 to 50 in the window, so (30, 30) and (40, 30) are on it and (200,
  // 200) is well off.
  std::shared_ptr<ui::Button> button = std::make_shared<ui::Button>(makeRect(10, 10, 60, 40));
  std::vector<std::string> events;
};

TEST_F(ButtonTest, ImageFollowsHighlightWhileTheFingerIsOnIt) {
  EXPECT_EQ(button->imageView()->image(), normal);
  window->handleTouch(0, TouchPhase::Began, {30, 30});
  EXPECT_EQ(button->state(), ui::ControlState::Highlighted);
  EXPECT_EQ(button->imageView()->image(), down);
  // Sliding off takes the highlight away but does not end the touch: sliding back brings it on
  // again, and the list at the end holds neither a second down nor a cancel.
  window->handleTouch(0, TouchPhase::Moved, {200, 200});
  EXPECT_EQ(button->imageView()->image(), normal);
  window->handleTouch(0, TouchPhase::Moved, {40, 30});
  EXPECT_EQ(button->imageView()->image(), down);
  window->handleTouch(0, TouchPhase::Ended, {40, 30});
  EXPECT_EQ(button->imageView()->image(), normal);
  EXPECT_EQ(events, (std::vector<std::string>{"down", "up inside"}));
}

TEST_F(ButtonTest, StatesPickTheirImagesWithFallbacks) {
  struct Case {
    bool selected, enabled, highlighted;
    std::shared_ptr<gfx::Image>* expected;
  };
  // Disabled wins over selected, and so does highlighted. The last column points at the fixture's
  // members, so a row names the state whose image must show.
  const Case cases[] = {
      {false, true, false, &normal}, {false, true, true, &down},  {true, true, false, &chosen},
      {true, true, true, &down},     {false, false, false, &off}, {true, false, false, &off},
  };
  for (const Case& c : cases) {
    button->setSelected(c.selected);
    button->setEnabled(c.enabled);
    button->setHighlighted(c.highlighted);
    EXPECT_EQ(button->currentImage(), *c.expected) << c.selected << c.enabled << c.highlighted;
    EXPECT_EQ(button->imageView()->image(), *c.expected) << c.selected << c.enabled << c.highlighted;
  }
  // A state without an image of its own shows the normal one.
  button->setHighlighted(false);
  button->setEnabled(true);
  button->setSelected(false);
  button->setImage(nullptr, ui::ControlState::Highlighted);
  button->setHighlighted(true);
  EXPECT_EQ(button->currentImage(), normal);

  // Disabled, it takes no touch at all.
  button->setHighlighted(false);
  button->setEnabled(false);
  uitest::tap(*window, {30, 30});
  EXPECT_TRUE(events.empty());
}

TEST_F(ButtonTest, ImageAndTitleStandCentredSideBySide) {
  button->setTitle("Save", ui::ControlState::Normal);
  button->setTitleColor({1, 0.847, 0, 1}, ui::ControlState::Highlighted);
  button->layoutIfNeeded();
  const double titleWidth = button->titleLabel()->sizeThatFits({}).width;
  const gfx::Rect image = button->imageView()->frame();
  const gfx::Rect title = button->titleLabel()->frame();
  EXPECT_EQ(image.size, (gfx::Size{10, 10}));
  // The pair is centred in the 60-point width: for a title 24 points wide, the image would start
  // at 30 - 34 / 2 = 13 and the title at 23.
  EXPECT_DOUBLE_EQ(image.minX(), 30 - (10 + titleWidth) / 2);
  EXPECT_DOUBLE_EQ(title.minX(), image.maxX());
  EXPECT_DOUBLE_EQ(image.midY(), 20);
  EXPECT_DOUBLE_EQ(title.midY(), 20);
  EXPECT_EQ(button->sizeThatFits({}).width, 10 + titleWidth);

  EXPECT_EQ(button->titleLabel()->textColor(), gfx::Color::white(1));
  button->setHighlighted(true);
  EXPECT_EQ(button->titleLabel()->text(), "Save");
  EXPECT_EQ(button->titleLabel()->textColor(), (gfx::Color{1, 0.847, 0, 1}));
  // Touches on the title reach the button.
  button->setHighlighted(false);
  // The title's frame is in the button's coordinates and the tap in the window's, hence the 10
  // added for the button's origin.
  uitest::tap(*window, {10 + title.midX(), 10 + title.midY()});
  EXPECT_EQ(events, (std::vector<std::string>{"down", "up inside"}));
}

// A button that sets its images in its constructor, before a shared_ptr owns
// it: they show once it is laid out.
class PresetButton : public ui::Button {
 public:
  explicit PresetButton(std::shared_ptr<gfx::Image> image) : Button(makeRect(0, 0, 40, 40)) {
    setImage(std::move(image), ui::ControlState::Normal);
    setTitle("Go", ui::ControlState::Normal);
  }
};

TEST_F(ButtonTest, ASubclassMaySetItsContentWhileBeingMade) {
  fnd::LogCapture log;
  auto preset = std::make_shared<PresetButton>(normal);
  window->addSubview(preset);
  // The layout pass is what the checks below wait for: after it both subviews belong to the
  // button, image view first. The empty log shows that setting content before then raised no
  // complaint.
  window->layoutAndDisplayIfNeeded();
  EXPECT_EQ(preset->imageView()->superview(), preset);
  EXPECT_EQ(preset->titleLabel()->superview(), preset);
  EXPECT_EQ(preset->subviews().front(), preset->imageView());
  EXPECT_FALSE(preset->imageView()->isHidden());
  EXPECT_EQ(log.count(), 0u);
}

// ---- Spinner, progress, blur

class IndicatorTest : public uitest::UiTest {};

TEST_F(IndicatorTest, SpinnerTurnsWithTheClock) {
  auto window = makeWindow();
  auto spinner = std::make_shared<ui::ActivityIndicatorView>();
  window->addSubview(spinner);
  EXPECT_EQ(spinner->frame(), makeRect(0, 0, 37, 37));
  EXPECT_TRUE(spinner->isHidden());

  spinner->startAnimating();
  EXPECT_FALSE(spinner->isHidden());
  const uitest::Pixels start = uitest::drawn(*spinner);
  struct Step {
    double time;
    int spoke;
  };
  // Twelve spokes and one turn a second: the leading spoke is the whole part of time x 12, modulo
  // 12. At 1.25 s that is 15, so spoke 3; at 1/24 s it is 0.5, so still spoke 0.
  for (const Step& s : {Step{1.0 / 24, 0}, Step{1.0 / 12, 1}, Step{0.5, 6}, Step{11.0 / 12, 11}, Step{1.0, 0},
                        Step{1.25, 3}}) {
    advanceTo(s.time);
    EXPECT_EQ(spinner->leadingSpoke(), s.spoke) << s.time;
  }
  // What is drawn turns with it.
  const uint64_t generation = spinner->contentsGeneration();
  EXPECT_TRUE(spinner->needsDisplay());
  const uitest::Pixels turned = uitest::drawn(*spinner);
  EXPECT_GT(spinner->contentsGeneration(), generation);
  EXPECT_NE(turned.rgba, start.rgba);

  // Out of the window it rests; back in, it turns again.
  spinner->removeFromSuperview();
  advanceTo(1.5);
  EXPECT_EQ(spinner->leadingSpoke(), 3);
  window->addSubview(spinner);
  advanceTo(1.6);
  // Taken from the clock and not from where it rested: 1.6 x 12 = 19.2, less one turn, is spoke 7.
  // Going on from spoke 3 for 0.1 s would give 4.
  EXPECT_EQ(spinner->leadingSpoke(), 7);

  spinner->stopAnimating();
  EXPECT_TRUE(spinner->isHidden());
  advanceTo(2.0);
  EXPECT_EQ(spinner->leadingSpoke(), 7);
}

TEST_F(IndicatorTest, ProgressFillsFromTheLeft) {
  auto bar = std::make_shared<ui::ProgressView>();
  EXPECT_EQ(bar->frame().height(), ui::ProgressView::kHeight);
  bar->setFrame(makeRect(0, 0, 100, ui::ProgressView::kHeight));
  bar->setProgressTintColor({1, 0, 0, 1});
  bar->setTrackTintColor({0, 0, 1, 1});
  bar->setProgress(0.25);
  const uitest::Pixels p = uitest::drawn(*bar);
  // A quarter of 100 points is 25, or 50 pixels: column 40 is filled and column 60 is track.
  EXPECT_EQ(p.at(40, 1)[0], 255);
  EXPECT_EQ(p.at(60, 1)[2], 255);
  for (double value : {2.0, -1.0, std::nan("")}) {
    bar->setProgress(value);
    // NaN is not greater than 1, so it expects 0 as -1 does; 2 is brought down to 1.
    EXPECT_EQ(bar->progress(), value > 1 ? 1.0 : 0.0) << value;
  }
}

TEST_F(IndicatorTest, BlurViewIsADarkTintWithAContentViewThatFollowsItsSize) {
  auto blur = std::make_shared<ui::BlurView>(ui::BlurStyle::Dark, makeRect(0, 0, 100, 60));
  auto content = blur->contentView();
  EXPECT_EQ(content->frame(), makeRect(0, 0, 100, 60));
  blur->setFrame(makeRect(0, 0, 200, 40));
  EXPECT_EQ(content->frame(), makeRect(0, 0, 200, 40));
  EXPECT_GT(blur->blurRadius(), 0);

  const uitest::Pixels p = uitest::drawn(*blur);
  const uint8_t* px = p.at(10, 10);
  EXPECT_NEAR(px[3], 0.73 * 255, 1);
  EXPECT_LT(px[0], 40);
}

}  // namespace
