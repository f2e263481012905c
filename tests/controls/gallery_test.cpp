// The controls gallery: every control in its states on one screen, drawn by
// the headless host at scale 2 and held against a golden picture. The
// picture is also what a reviewer opens to see the controls
// (tests/controls/golden/controls_gallery.png). FOTAVIA_UPDATE_GOLDEN=1
// rewrites it from the current drawing (and fails, so that a new picture is
// looked at before it counts).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <fstream>
#include <string>

#include "controls/action_bar.h"
#include "controls/choosable_item_group.h"
#include "controls/curve_tool.h"
#include "controls/expandable_group.h"
#include "controls/slider.h"
#include "controls/two_thumb_slider.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/codec.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/image_named.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/golden_picture.h"

namespace gallery_test {

constexpr double kWidth = 375;
// In points; the last row ends at 1348. A new row needs more height here, which also changes the
// size of the golden picture.
constexpr double kHeight = 1362;

// Actions that do nothing, one for each signature in use: action bar items report a
// PXActionBarItem, while the slider in a bar and the toolbar items report a ui::Control.
struct Target {
  void item(PXActionBarItem&) {}
  void control(ui::Control&) {}
};

class GalleryMarks : public PXNewMarkSource {
 public:
  // The answer depends on the name alone and touches are ignored, so the mark cannot vanish while
  // the picture is being set up. Other controls that use cam_timer_3 would get the same answer if
  // they ask.
  bool componentIsNew(const std::string& name) override { return name == "cam_timer_3"; }
  void userTouchComponent(const std::string&) override {}
};

class GalleryTest : public EngineGLTest {
 protected:
  GalleryTest() : screen_(ui::ScreenProfile{{kWidth, kHeight}, 2, 2}) {
    // Images cached by an earlier test may come from another bundle or scale, and work it left on
    // the main queue could still run, so both are cleared before a control is built.
    ui::clearImageCache();
    dispatch::runPending();
  }
  ~GalleryTest() override {
    // The mark source is shared by the whole process, so it must not outlast the test. Work still
    // queued then runs while the virtual clock and the screen override are in place, since members
    // are destroyed only after this body.
    setNewMarkSource({});
    dispatch::runPending();
  }

  std::shared_ptr<ui::Label> caption(ui::View& root, const std::string& text, double y) {
    // `y` is the top edge in the coordinates of `root`. Positions in the gallery are written out
    // by hand, so a block that grows needs the ones below it moved.
    auto label = std::make_shared<ui::Label>(gfx::makeRect(10, y, kWidth - 20, 14));
    label->setText(text);
    label->setFont(ui::Font::named("AvenirNextCondensed-Regular", 11));
    label->setTextColor(gfx::Color::white(0.55));
    root.addSubview(label);
    return label;
  }

  // Declared before the screen so that virtual time is in force first and is taken away last.
  dispatch::ScopedVirtualClock clock_;
  ui::ScopedScreenOverride screen_;
  std::shared_ptr<Target> target_ = std::make_shared<Target>();
};

void addSliders(ui::View& root, double y) {
  // Continuous, with the default marked and the stretch to the value lit.
  auto attracting = PXSlider::initWithFrame(gfx::makeRect(20, y + 15, 160, 40));
  // The limits are set before the value in these sliders, so 45 meets the range -100 to 100
  // however the slider treats values outside its limits. It lies at (45 + 100) / 200 = 72.5% of
  // the track, with the default at 50%.
  attracting->setMinimumValue(-100);
  attracting->setMaximumValue(100);
  attracting->setDefaultValue(0);
  attracting->setDisplayMinimumValue(-100);
  attracting->setDisplayMaximumValue(100);
  attracting->setDisplayAsFloat(false);
  attracting->setValue(45);
  root.addSubview(attracting);

  // Discrete and normal entries.
  auto stepped = PXSlider::initWithFrame(gfx::makeRect(195, y + 15, 160, 40));
  // The two kinds of entry meet twice, between 2 and 4 and between 8 and 16, so the picture holds
  // a change in each direction.
  stepped->setValuesArray({{1, kPXSliderDiscreteValue},
                           {2, kPXSliderDiscreteValue},
                           {4, kPXSliderNormalValue},
                           {8, kPXSliderNormalValue},
                           {16, kPXSliderDiscreteValue}});
  stepped->setDisplayMinimumValue(1);
  stepped->setDisplayMaximumValue(16);
  stepped->setValue(4);
  root.addSubview(stepped);

  auto disabled = PXSlider::initWithFrame(gfx::makeRect(20, y + 75, 160, 40));
  disabled->setMinimumValue(0);
  disabled->setMaximumValue(1);
  // A value away from both ends and the middle leaves track to be drawn on either side of the
  // disabled thumb.
  disabled->setValue(0.3);
  disabled->setEnabled(false);
  root.addSubview(disabled);

  auto manual = PXSlider::initWithFrame(gfx::makeRect(195, y + 75, 160, 40));
  manual->setMinimumValue(0);
  manual->setMaximumValue(1);
  // The text is given by the caller and has nothing to do with the value 0.7, which still places
  // the thumb.
  manual->setManualSetDisplayText(true);
  manual->setDisplayTextString("1/125 s");
  manual->setValue(0.7);
  root.addSubview(manual);
}

// A swatch of one colour with a light rim, as panels show colour choices.
std::shared_ptr<gfx::Image> swatch(double r, double g, double b) {
  // The size is in pixels; taken at scale 2 below, the image measures 32 x 32 points.
  auto context = gfx::BitmapContext::create(64, 64, gfx::PixelLayout::RGBAPremultiplied);
  context->setFillColor(gfx::Color::rgb(r, g, b));
  context->fillEllipseInRect(gfx::makeRect(2, 2, 60, 60));
  context->setStrokeColor(gfx::Color::white(1, 0.8));
  context->setLineWidth(2);
  // The rim is drawn along a radius of 29 with a width of 2, so it covers radii 28 to 30 and ends
  // flush with the disc, whose radius is 30.
  context->strokeEllipseInRect(gfx::makeRect(3, 3, 58, 58));
  return context->takeImage(2);
}

std::shared_ptr<PXChoosableItemGroup> addItemGroup(ui::View& root, const gfx::Rect& frame, PXChoosingStyle style,
                                                   bool multi) {
  auto group = PXChoosableItemGroup::initWithFrame(frame);
  group->setRowCount(2);
  group->setColCount(3);
  // Multiple choice has to be on before the choices are made, or the second one could replace the
  // first.
  group->setMultiChoosable(multi);
  group->setChoosingStyle(style);
  group->setChoosingBorderColor(gfx::Color::rgb(1.0, 0.62, 0.1));
  const double colours[5][3] = {{0.9, 0.3, 0.3}, {0.3, 0.8, 0.4}, {0.3, 0.5, 0.95}, {0.95, 0.85, 0.3}, {0.7, 0.4, 0.9}};
  // Five swatches and the item without an icon fill the 2 x 3 grid, with tags 0 to 5 in the order
  // of adding.
  for (int i = 0; i < 5; ++i) group->addChoosableItem_tag(swatch(colours[i][0], colours[i][1], colours[i][2]), i);
  group->addChoosableItem_tag(nullptr, 5);  // no icon: the stand-in
  group->chooseItemByTag(1);
  // Choosing goes by tag, so it comes after the items are added. Tags 1 and 3 fall in different
  // rows.
  if (multi) group->chooseItemByTag(3);
  root.addSubview(group);
  return group;
}

// One test draws the whole gallery because one picture holds it. The order matters: build the
// views, give one field the focus, lay out and draw, put the fingers down, let the animations end,
// and only then take the picture.
TEST_F(GalleryTest, EveryControlInItsStatesMatchesTheGolden) {
  auto marks = std::make_shared<GalleryMarks>();
  // Set before the bars are built, so that an item may ask about its mark as early as its own
  // creation. `marks` stays alive to the end of the test.
  setNewMarkSource(marks);

  auto window = std::make_shared<ui::Window>(gfx::makeRect(0, 0, kWidth, kHeight));
  auto root = std::make_shared<ui::View>(gfx::makeRect(0, 0, kWidth, kHeight));
  root->setBackgroundColor(gfx::Color::rgb(0.24, 0.25, 0.27));
  window->addSubview(root);

  // Sliders: continuous with a default, values array, disabled, manual text.
  caption(*root, "PXSlider", 4);
  addSliders(*root, 20);

  // Action bars: push buttons normal, pressed, disabled and marked new.
  caption(*root, "PXActionBar: buttons (normal, pressed, disabled, new), selectable items (mark types 0-4)", 150);
  auto buttons = PXActionBar::initWithFrame(gfx::makeRect(0, 166, kWidth, 60));
  root->addSubview(buttons);
  buttons->addButtonItemInternalName_displayName_action_target("cam_timer", "Timer", &Target::item, target_);
  // The add call returns the new item, which is how one button gets a state of its own.
  // Highlighting it shows the pressed look without a finger.
  buttons->addButtonItemInternalName_displayName_action_target("cam_flash_on", "Pressed", &Target::item, target_)
      ->setHighlighted(true);
  buttons->addButtonItemInternalName_displayName_action_target("cam_flash_off", "Disabled", &Target::item, target_)
      ->setEnabled(false);
  // This is the name GalleryMarks reports as new.
  buttons->addButtonItemInternalName_displayName_action_target("cam_timer_3", "New", &Target::item, target_);
  buttons->addButtonItemInternalName_displayName_action_target("cam_timer_5", "", &Target::item, target_);
  buttons->addButtonItemInternalName_displayName_action_target("missingIcon", "Missing", &Target::item, target_);

  // Selectable items of every mark type, each chosen, on a blur background.
  auto choices = PXActionBar::initWithFrame_blurEffect(gfx::makeRect(0, 232, kWidth, 60), true);
  root->addSubview(choices);
  choices->setChoosingMarkColor(gfx::Color::rgb(1.0, 0.62, 0.1));
  const char* names[] = {"cam_timer_7", "cam_flash_auto", "cam_flash_on", "cam_timer_10", "cam_flash_torch"};
  // The type also indexes `names`, so a sixth mark type needs a sixth name, or the loop reads past
  // the array.
  for (int type = 0; type < 5; ++type) {
    auto item = choices->addChooseListItemInternalName_displayName_choosingMarkType_action_target(
        names[type], "Type " + std::to_string(type), PXChoosingMarkType(type), &Target::item, target_);
    // For a choose-list item highlighting means chosen, whereas for the push buttons above it
    // means pressed.
    item->setHighlighted(true);
  }
  // Neither this item nor the next is highlighted, so they show how items with a mark type look
  // while not chosen.
  auto unchosen = choices->addChooseListItemInternalName_displayName_choosingMarkType_action_target(
      "cam_timer", "Off", kPXChoosingMarkTypeEllipse, &Target::item, target_);
  auto disabledChoice = choices->addChooseListItemInternalName_displayName_choosingMarkType_action_target(
      "cam_flash_off", "Disabled", kPXChoosingMarkTypeFill, &Target::item, target_);
  disabledChoice->setEnabled(false);

  // An overflowing bar: the control button stays, the rest scrolls.
  caption(*root, "PXActionBar overflowing into its strip beside the control button; PXToolbar", 298);
  auto overflowing = PXActionBar::initWithFrame(gfx::makeRect(0, 314, kWidth, 40));
  root->addSubview(overflowing);
  overflowing->addControlButtonInternalName_action_target("cam_flash_auto", &Target::item, target_);
  // These eight buttons and the 120-point slider are there to outgrow the 375 points of the bar.
  // With fewer items they might fit, and the picture would no longer show the overflow.
  for (const char* name : {"cam_timer", "cam_timer_3", "cam_timer_5", "cam_timer_7", "cam_timer_10", "cam_flash_on",
                           "cam_flash_off", "cam_flash_torch"}) {
    overflowing->addButtonItemInternalName_displayName_action_target(name, "", &Target::item, target_);
  }
  // In order: width 120, range 0 to 1, value 0.5, shown as a float, display range 0 to 1.
  overflowing->addSliderWidth_rangeMin_rangeMax_value_displayAsFloat_displayMinimumValue_displayMaximumValue_action_target(
      120, 0, 1, 0.5f, true, 0, 1, &Target::control, target_);

  auto toolbar = PXToolbar::initWithFrame(gfx::makeRect(0, 360, kWidth, 40));
  root->addSubview(toolbar);
  toolbar->addItemInternalName_displayName_action_target("camera", "", &Target::control, target_);
  toolbar->addItemInternalName_displayName_action_target("photo", "", &Target::control, target_)->setSelected(true);
  // It has the same icon as the first item, so the disabled look can be compared directly with the
  // normal one.
  toolbar->addItemInternalName_displayName_action_target("camera", "", &Target::control, target_)->setEnabled(false);

  // Two-thumb slider.
  caption(*root, "PXTwoThumbSlider", 410);
  auto tones = PXTwoThumbSlider::initWithFrame(gfx::makeRect(50, 440, 275, 60));
  tones->setThumbImage(ui::imageNamed("slider_thumb"));
  tones->setMinimumValue(0);
  tones->setMaximumValue(255);
  tones->setDisplayMaximumValue(255);
  tones->setDisplayAsFloat(false);
  // Each thumb has an upper limit of its own besides that of the slider, and all are raised to 255
  // before the values are set. The thumbs then stand at one and two thirds of the range, 85 apart
  // and so well clear of the minimum interval of 20.
  tones->setThumb1MaximumValue(255);
  tones->setThumb2MaximumValue(255);
  tones->setThumbMinimumInterval(20);
  tones->setThumb1Value(85);
  tones->setThumb2Value(170);
  root->addSubview(tones);

  // Item groups: mark image (one item under the finger), ellipse, rectangle.
  caption(*root, "PXChoosableItemGroup: mark image (pressed item), ellipse (multiple), rectangle", 512);
  // Kept because a finger is put on this group later; the other two need no further handling.
  auto marked = addItemGroup(*root, gfx::makeRect(5, 530, 118, 80), kPXChoosingStyleMarkImage, false);
  addItemGroup(*root, gfx::makeRect(128, 530, 118, 80), kPXChoosingStyleEllipse, true);
  addItemGroup(*root, gfx::makeRect(251, 530, 118, 80), kPXChoosingStyleRectangle, false);

  // Expandable groups collapsed, expanded upward (the timer) and to the right.
  caption(*root, "PXExpandableGroup collapsed, expanded up and right; PXValueLayer; PXLineView", 618);
  // The frames given are the collapsed ones. Four items take 190 points, so the group at x 70
  // grows from 800-840 to 650-840, and the space above it must stay free. The rightward one
  // reaches from x 125 to 315.
  auto collapsed = PXExpandableGroup::initWithCollapseFrame_expandDirection(gfx::makeRect(15, 800, 40, 40),
                                                                            kPXExpandDirectionUp);
  auto upward = PXExpandableGroup::initWithCollapseFrame_expandDirection(gfx::makeRect(70, 800, 40, 40),
                                                                         kPXExpandDirectionUp);
  // Both groups get the same items, so the picture shows one group closed beside its open form.
  for (const char* name : {"cam_timer", "cam_timer_3", "cam_timer_5", "cam_timer_10"}) {
    collapsed->addItem(name);
    upward->addItem(name);
  }
  collapsed->setCurrentItem("cam_timer_3");
  upward->setCurrentItem("cam_timer_5");
  auto rightward = PXExpandableGroup::initWithCollapseFrame_expandDirection(gfx::makeRect(125, 640, 40, 40),
                                                                            kPXExpandDirectionRight);
  for (const char* name : {"cam_flash_auto", "cam_flash_on", "cam_flash_off", "cam_flash_torch"}) {
    rightward->addItem(name);
  }
  rightward->setCurrentItem("cam_flash_on");
  for (const auto& group : {collapsed, upward, rightward}) root->addSubview(group);
  // This only starts the animation. The frame takes its full size at once, but the items arrive
  // when the clock is advanced further down.
  upward->expand();
  rightward->expand();

  auto scale = std::make_shared<PXValueLayer>(gfx::makeRect(125, 700, 230, 9));
  scale->setMinValue(-3);
  scale->setMaxValue(3);
  // (1 + 3) / 6 puts the tick two thirds of the way along.
  scale->setValue(1);
  root->addSubview(scale);
  auto separator = std::make_shared<PXLineView>(gfx::makeRect(125, 730, 230, 10));
  root->addSubview(separator);

  // The curve editor: four channels, red edited, a point held.
  caption(*root, "PXCurveTool editing the red curve, a point held", 872);
  auto curves = PXCurveTool::initWithFrame(gfx::makeRect(45, 905, 300, 280));
  // Each channel gets a different shape so that the curves do not hide one another. The lists
  // start at x 0 and finish at x 255, and blue has nothing but those two end points.
  curves->setInteractablePoints_ofCurveChannel({{0, 20}, {90, 70}, {180, 210}, {255, 240}}, PXCurveChannelAll);
  curves->setInteractablePoints_ofCurveChannel({{0, 0}, {60, 40}, {140, 170}, {255, 255}}, PXCurveChannelRed);
  curves->setInteractablePoints_ofCurveChannel({{0, 0}, {128, 150}, {255, 230}}, PXCurveChannelGreen);
  curves->setInteractablePoints_ofCurveChannel({{0, 30}, {255, 255}}, PXCurveChannelBlue);
  // Red is made current before the touch below, which has to find a point of the red curve.
  curves->setCurrentCurveChannel(PXCurveChannelRed);
  root->addSubview(curves);

  // Segmented controls: titles, images, none selected, disabled; text fields
  // with the focus (the caret after the last letter) and without.
  caption(*root, "ui::SegmentedControl (titles, images, none, disabled); ui::TextField (focused, not)", 1218);
  const gfx::Color segmentTint = gfx::Color::rgb(0.17255, 0.79608, 1.0);
  const ui::Font segmentFont = ui::Font::named("AvenirNextCondensed-Regular", 13);
  auto titles = ui::SegmentedControl::initWithTitles({"Line", "Dot"});
  titles->setFrame(gfx::makeRect(10, 1236, 170, 30));
  titles->setSelectedSegmentIndex(0);
  auto images = ui::SegmentedControl::initWithItems({{"", ui::imageNamed("cam_flash_auto")},
                                                     {"", ui::imageNamed("cam_flash_on")},
                                                     {"", ui::imageNamed("cam_flash_off")}});
  images->setFrame(gfx::makeRect(195, 1236, 170, 30));
  images->setSelectedSegmentIndex(1);
  // No index is set on this one, which is how it shows the state without a selection.
  auto none = ui::SegmentedControl::initWithTitles({"Facula 1", "Facula 2", "Glow"});
  none->setFrame(gfx::makeRect(10, 1276, 170, 30));
  auto disabledSegments = ui::SegmentedControl::initWithTitles({"Add", "Screen"});
  disabledSegments->setFrame(gfx::makeRect(195, 1276, 170, 30));
  // Selected as well as disabled, so the picture also covers the look of a chosen segment that
  // cannot be used.
  disabledSegments->setSelectedSegmentIndex(1);
  disabledSegments->setEnabled(false);
  // Tint and font are shared, so the four controls differ only in content and state.
  for (const auto& control : {titles, images, none, disabledSegments}) {
    control->setTintColor(segmentTint);
    control->setTitleFont(segmentFont);
    root->addSubview(control);
  }
  auto typed = std::make_shared<ui::TextField>(gfx::makeRect(10, 1318, 170, 30));
  // The last letter takes two bytes in UTF-8, so the caret is seen standing after a letter longer
  // than one byte.
  typed->setText("Caf\u00e9");
  root->addSubview(typed);
  auto prefilled = std::make_shared<ui::TextField>(gfx::makeRect(195, 1318, 170, 30));
  prefilled->setText("Pre-filled name");
  root->addSubview(prefilled);

  window->makeKeyAndVisible();
  // The window is made key first, then the field asks for the focus. Without the focus there would
  // be no caret to compare, so the test stops here.
  ASSERT_TRUE(typed->becomeFirstResponder());
  // The curve tool looks for touches on the curve as it was last drawn, so a first drawing must
  // come before the fingers.
  window->layoutAndDisplayIfNeeded();
  // The plot begins 20 points from the left and its zero line lies at 270 with y pointing up, so
  // curve point (140, 170) is at (160, 100) in the tool. That is the third red point. The touch is
  // never ended, which keeps the point held, and finger 1 leaves finger 0 free for the swatch.
  window->handleTouch(1, ui::TouchPhase::Began, curves->convertPointToView({20 + 140, 270 - 170}, nullptr));
  // A finger rests on the first swatch of the first group.
  const gfx::Point pressed = marked->convertPointToView({20, 20}, nullptr);
  // The finger is on tag 0 while tag 1 is the chosen one, so the pressed and chosen looks appear
  // side by side.
  window->handleTouch(0, ui::TouchPhase::Began, pressed);
  // Carries the expanding groups past their end. On the virtual clock the picture is taken at the
  // same moment in each run.
  clock_->advance(PXExpandableGroup::kAnimationDuration + 0.05);
  auto host = ui::HeadlessHost::create(uiGLContext());
  host->setWindow(window);
  auto shot = host->screenshot();
  // Fatal checks, since the code below dereferences the picture. At scale 2 it must measure 750 x
  // 2724 pixels.
  ASSERT_NE(shot, nullptr);
  ASSERT_EQ(shot->pixelWidth(), int(kWidth * 2));
  ASSERT_EQ(shot->pixelHeight(), int(kHeight * 2));

  const std::filesystem::path golden = std::filesystem::path(FOTAVIA_CONTROLS_GOLDEN_DIR) / "controls_gallery.png";
  const fnd::Data png = gfx::encodePNG(*shot);
  {
    // Written before the comparison, so the current drawing is there to look at when the
    // comparison fails. The path is relative to the working directory.
    std::filesystem::create_directories("gallery-out");
    std::ofstream("gallery-out/controls_gallery.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  }
  // Antialiased edges may move by a shade between drivers; the picture may not.
  EXPECT_TRUE(testsupport::matchesGoldenPicture(*shot, golden, {.tolerance = 16, .offShare = 1.0 / 500}))
      << "see gallery-out/controls_gallery.png";
}

}  // namespace
