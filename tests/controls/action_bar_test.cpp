/*
 * Drives action bars, their items, a slider and a toolbar in a test window, and checks layout,
 * touches, drawn pixels and marks. The fixture supplies named images and a recorder that notes
 * which item called back. Each test builds a bar, adds items, then taps or changes them and
 * compares frames, states or recorded names. Positions follow one running sum, item width plus the
 * spacing in force when the item was added, and most expected numbers can be worked out from it.
 * Delayed actions and animations run on the test's clock, so a test has to advance it before
 * looking at their results.
 */
#include "controls/action_bar.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <set>
#include <string>
#include <vector>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/text.h"
#include "tests/controls/controls_test_util.h"
#include "tests/platform/ui/ui_pixels.h"

namespace action_bar_test {

using controlstest::solidImage;

// Far enough down the window that a finger can be dragged 200 points up from a bar and still have
// a positive y: from about 520 to 320.
constexpr double kBarY = 500;

// The target for the bars' actions. It stores names in call order, so one comparison checks which
// items fired, how often and in what sequence.
struct Recorder {
  void up(PXActionBarItem& item) { ups.push_back(item.internalName()); }
  void down(PXActionBarItem& item) { downs.push_back(item.internalName()); }
  // A slider has no name to record here, so its calls are only counted.
  void slid(ui::Control&) { ++slides; }
  std::vector<std::string> ups;
  std::vector<std::string> downs;
  int slides = 0;
};

// A source of new marks held in memory. Touching a name removes it from the marked set, so the
// next componentIsNew for it answers false, while touched keeps the history.
class FakeMarks : public PXNewMarkSource {
 public:
  bool componentIsNew(const std::string& name) override { return marked.count(name) > 0; }
  void userTouchComponent(const std::string& name) override {
    touched.push_back(name);
    marked.erase(name);
  }
  std::set<std::string> marked;
  std::vector<std::string> touched;
};

// Stands for the screen behind an item and counts how often a refresh of the marks is passed on to
// it.
struct Opened : PXNewMarkUpdating {
  void updateNewMark() override { ++updates; }
  int updates = 0;
};

class ActionBarTest : public controlstest::ControlsTest {
 protected:
  // The images differ in size on purpose: a test can tell which name was looked up from the width
  // alone (8, 10 or 12), and the 16 x 8 mark gives the numbers in the mark positions.
  ActionBarTest() {
    bundle_.add("res_error", solidImage(8, 8, 0, 0, 255));
    bundle_.add("newmark", solidImage(16, 8, 255, 0, 0));
    bundle_.add("icon_channelmixer", solidImage(10, 10, 255, 0, 0));
    bundle_.add("channelmixer", solidImage(12, 12, 0, 255, 0));
  }

  // The bar is put into the window because the touch helpers work in window coordinates. Its
  // height of 60 leaves room for a 40-point button with a 20-point label row below.
  std::shared_ptr<PXActionBar> makeBar(double width, bool blur = false) {
    auto bar = blur ? PXActionBar::initWithFrame_blurEffect(gfx::makeRect(0, kBarY, width, 60), true)
                    : PXActionBar::initWithFrame(gfx::makeRect(0, kBarY, width, 60));
    window_->addSubview(bar);
    return bar;
  }
  std::shared_ptr<PXActionBarButtonItem> addButton(PXActionBar& bar, const std::string& name,
                                                   const std::string& label = "") {
    return bar.addButtonItemInternalName_displayName_action_target(name, label, &Recorder::up, recorder_);
  }
  // The name doubles as the display name, so these items carry a label, unlike those of addButton,
  // whose label is empty by default.
  std::shared_ptr<PXActionBarChooseListItem> addChoice(PXActionBar& bar, const std::string& name) {
    return bar.addChooseListItemInternalName_displayName_action_target(name, name, &Recorder::up, recorder_);
  }
  // The centre of a view in window coordinates.
  static gfx::Point centreOf(const ui::View& view) {
    return view.convertPointToView({view.bounds().midX(), view.bounds().midY()}, nullptr);
  }

  controlstest::ScopedBundle bundle_;
  // The tests' own strong reference to the target; one test drops it to see what a bar does when
  // the target is gone.
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

// The control button takes 0 to 48 and the items follow at 48, 96, 144 and 192. The fourth ends at
// 240, within the 270 points left beside the 50 kept for the control button, so there is no strip
// yet.
TEST_F(ActionBarTest, ItemsFollowOneAnotherAndOverflowIntoAStrip) {
  auto bar = makeBar(320);
  bar->setButtonDimension({48, 60});
  bar->setItemInterval(0);
  auto control = bar->addControlButtonInternalName_action_target("menu", &Recorder::up, recorder_);
  EXPECT_EQ(control->frame(), gfx::makeRect(0, 0, 48, 60));
  std::vector<std::shared_ptr<PXActionBarButtonItem>> items;
  for (int i = 0; i < 4; ++i) items.push_back(addButton(*bar, "i" + std::to_string(i)));
  EXPECT_EQ(bar->scrollView(), nullptr);
  EXPECT_DOUBLE_EQ(items[3]->frame().minX(), 192);

  // 288 > 320 - 50: the fifth item moves all five into the strip.
  items.push_back(addButton(*bar, "i4"));
  // The strip starts at 50, right of the control button, and its items count from its own left
  // edge: the first moves from 48 in the bar to 0 in the strip.
  auto strip = bar->scrollView();
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->frame(), gfx::makeRect(50, 0, 270, 60));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(items[i]->superview(), bar->containerView());
    EXPECT_DOUBLE_EQ(items[i]->frame().minX(), 48.0 * i) << i;
  }
  // The control button is left out of the move, so it stays put while the strip scrolls.
  EXPECT_EQ(control->superview(), bar->contentView());
  EXPECT_DOUBLE_EQ(control->frame().minX(), 0);

  // Later items go straight into the strip and widen it.
  items.push_back(addButton(*bar, "i5"));
  EXPECT_DOUBLE_EQ(items[5]->frame().minX(), 240);
  // Six items of 48 with no spacing make 288, wider than the 270-point strip, so there is
  // something to scroll.
  EXPECT_EQ(strip->contentSize(), (gfx::Size{288, 60}));
  EXPECT_EQ(bar->containerView()->frame(), gfx::makeRect(0, 0, 288, 60));

  // Items in the strip still take taps where they are shown.
  tap(centreOf(*items[2]));
  EXPECT_EQ(recorder_->ups, std::vector<std::string>{"i2"});
}

TEST_F(ActionBarTest, ABarFilledExactlyToItsWidthDoesNotOverflow) {
  // Without a control button the first item stands at 5: 5 + 2 x (40 + 8) = 101.
  auto bar = makeBar(101);
  addButton(*bar, "a");
  addButton(*bar, "b");
  EXPECT_DOUBLE_EQ(bar->nextCtrlXPos(), 101);
  EXPECT_EQ(bar->scrollView(), nullptr);
  // A third item would run to 5 + 3 x 48 = 149, past 101. With no control button the strip begins
  // at 5, where the first item stood, and not at 50.
  addButton(*bar, "c");
  ASSERT_NE(bar->scrollView(), nullptr);
  EXPECT_DOUBLE_EQ(bar->scrollView()->frame().minX(), 5);
  EXPECT_DOUBLE_EQ(bar->scrollView()->frame().width(), 101);
}

// Six items need 6 x 48 = 288 points in a bar of 200, which leaves 88 to scroll; the 80-point drag
// stays within that.
TEST_F(ActionBarTest, DraggingTheStripTakesTheTouchFromTheItem) {
  auto bar = makeBar(200);
  std::vector<std::shared_ptr<PXActionBarButtonItem>> items;
  for (int i = 0; i < 6; ++i) items.push_back(addButton(*bar, "i" + std::to_string(i)));
  auto strip = bar->scrollView();
  ASSERT_NE(strip, nullptr);
  const gfx::Point start = centreOf(*items[2]);
  down(start);
  EXPECT_TRUE(items[2]->isHighlighted());
  // The finger moves in steps of 10 so that the strip sees a drag under way, after the item has
  // already taken the touch and lit up.
  for (int step = 1; step <= 8; ++step) move({start.x - 10.0 * step, start.y});
  up({start.x - 80, start.y});
  EXPECT_GT(strip->contentOffset().x, 0);
  // An item normally fires on release wherever the finger is, so an empty list shows that the
  // strip cancelled its touch and did not merely outrun it.
  EXPECT_TRUE(recorder_->ups.empty());
  EXPECT_FALSE(items[2]->isHighlighted());
}

// Compares the two ways a touch can end: a release fires the up action even far outside the item,
// a cancel does not. The down action fires at once in both cases.
TEST_F(ActionBarTest, ButtonItemFiresOnReleaseAnywhereAndNotOnCancel) {
  auto bar = makeBar(320);
  auto item = bar->addButtonItemInternalName_displayName_downAction_upAction_target("compare", "", &Recorder::down,
                                                                                    &Recorder::up, recorder_);
  const gfx::Point inside = centreOf(*item);
  down(inside);
  EXPECT_EQ(recorder_->downs, std::vector<std::string>{"compare"});
  EXPECT_TRUE(item->isHighlighted());
  move({inside.x + 200, inside.y - 200});
  up({inside.x + 200, inside.y - 200});
  EXPECT_EQ(recorder_->ups, std::vector<std::string>{"compare"});
  // Highlighted a little longer than the finger.
  EXPECT_TRUE(item->isHighlighted());
  advance(PXActionBarButtonItem::kUnhighlightDelay);
  EXPECT_FALSE(item->isHighlighted());

  // The second press adds a down but no up, hence two downs against one up. After a cancel the
  // highlight goes at once, without the delay that follows a release.
  down(inside);
  cancel(inside);
  EXPECT_EQ(recorder_->ups.size(), 1u);
  EXPECT_EQ(recorder_->downs.size(), 2u);
  EXPECT_FALSE(item->isHighlighted());

  // An action whose target has gone is not performed.
  recorder_.reset();
  // With the recorder gone there is nothing left to compare; the tap and the second of clock time,
  // long enough for a late action, just have to pass without calling into it.
  tap(inside);
  advance(1);
}

// Follows the bar's single current item through touches and through calls by name. A touch chooses
// at once and reports after a delay; a call by name chooses and reports nothing.
TEST_F(ActionBarTest, ChoosingItemsByTouchAndByName) {
  auto bar = makeBar(375);
  auto a = addChoice(*bar, "a");
  auto b = addChoice(*bar, "b");
  auto multi = addChoice(*bar, "m");
  // From here on this item keeps its own chosen state, apart from the bar's current item.
  multi->setMultiChoosable(true);

  tap(centreOf(*a));
  EXPECT_TRUE(a->isChosen());
  EXPECT_EQ(bar->currentItem(), a);
  EXPECT_TRUE(recorder_->ups.empty());  // the action follows a moment later
  advance(PXActionBarChooseListItem::kActionDelay);
  EXPECT_EQ(recorder_->ups, std::vector<std::string>{"a"});

  // The current item again: still chosen, and the action fires again.
  tap(centreOf(*a));
  advance(PXActionBarChooseListItem::kActionDelay);
  EXPECT_TRUE(a->isChosen());
  EXPECT_EQ(recorder_->ups, (std::vector<std::string>{"a", "a"}));

  // Choosing b also clears a, since the bar has one current item at a time.
  tap(centreOf(*b));
  EXPECT_FALSE(a->isChosen());
  EXPECT_TRUE(b->isChosen());

  // A multi-choosable item toggles itself and leaves the current item alone.
  tap(centreOf(*multi));
  EXPECT_TRUE(multi->isChosen());
  tap(centreOf(*multi));
  EXPECT_FALSE(multi->isChosen());
  EXPECT_EQ(bar->currentItem(), b);
  advance(1);
  // The delayed actions of b and of both taps on m have run by now, in the order of the taps. The
  // tap that unchose m reports just as the one that chose it.
  EXPECT_EQ(recorder_->ups, (std::vector<std::string>{"a", "a", "b", "m", "m"}));

  bar->setCurrentItem("a");
  EXPECT_TRUE(a->isChosen());
  EXPECT_FALSE(b->isChosen());
  // An unknown name changes nothing: a stays current and chosen, where clearing the choice would
  // have been the other possible outcome.
  bar->setCurrentItem("nothing");
  EXPECT_EQ(bar->currentItem(), a);
  EXPECT_EQ(bar->getChooseListItem("b"), b);
  EXPECT_EQ(bar->getChooseListItem("nothing"), nullptr);
  bar->unchooseCurrentItem();
  EXPECT_FALSE(a->isChosen());
  EXPECT_EQ(bar->currentItem(), nullptr);
  EXPECT_EQ(recorder_->ups.size(), 5u);  // choosing by name fires nothing
}

// Choosing by name has to bring an item that lies outside the strip's visible part on screen. The
// clock is moved on before each check because the scrolling is animated.
TEST_F(ActionBarTest, ChoosingAnItemScrollsItIntoView) {
  auto bar = makeBar(200);
  std::vector<std::shared_ptr<PXActionBarChooseListItem>> items;
  for (int i = 0; i < 8; ++i) items.push_back(addChoice(*bar, "c" + std::to_string(i)));
  auto strip = bar->scrollView();
  ASSERT_NE(strip, nullptr);
  bar->setCurrentItem("c7");
  advance(1);
  // Scrolled just far enough to show the last item whole.
  EXPECT_DOUBLE_EQ(strip->contentOffset().x, items[7]->frame().maxX() - strip->bounds().width());
  bar->scrollToBeginning();
  advance(1);
  EXPECT_DOUBLE_EQ(strip->contentOffset().x, 0);
}

// An item is as wide as its label plus 10, but at least as wide as the button. A label adds a
// 20-point row under the 40-point icon area, which makes the height 60.
TEST_F(ActionBarTest, LabelsSizeTheItem) {
  auto bar = makeBar(375);
  auto plain = addButton(*bar, "plain");
  EXPECT_EQ(plain->bounds().size, (gfx::Size{40, 40}));
  EXPECT_EQ(plain->label(), nullptr);

  auto labelled = addButton(*bar, "x", "Highlights and Shadows");
  const double text = ui::measureText("Highlights and Shadows", labelled->label()->font()).width;
  EXPECT_DOUBLE_EQ(labelled->bounds().width(), text + 10);
  EXPECT_DOUBLE_EQ(labelled->bounds().height(), 60);
  EXPECT_EQ(labelled->label()->frame(), gfx::makeRect(0, 40, text + 10, 20));
  auto narrow = addButton(*bar, "y", "A");
  // A short label leaves the width at 40 and is centred in it, padding included: a text of 6
  // points would give a label 16 wide, starting at 12.
  const double narrowText = ui::measureText("A", narrow->label()->font()).width + 10;
  EXPECT_DOUBLE_EQ(narrow->bounds().width(), 40);
  EXPECT_DOUBLE_EQ(narrow->label()->frame().minX(), (40 - narrowText) / 2);

  EXPECT_EQ(labelled->label()->textColor(), gfx::Color::white(0.7));
  labelled->setHighlighted(true);
  EXPECT_EQ(labelled->label()->textColor(), gfx::Color::white(1));
  labelled->setHighlighted(false);
  // The highlight is taken off first, so that the colour read next is the disabled one alone.
  labelled->setEnabled(false);
  EXPECT_EQ(labelled->label()->textColor(), gfx::Color::white(0.3));

  const gfx::Color mark = gfx::Color::rgb(1, 0.5, 0);
  bar->setChoosingMarkColor(mark);
  auto outlined = bar->addChooseListItemInternalName_displayName_choosingMarkType_action_target(
      "o", "Outlined", kPXChoosingMarkTypeRectangle, &Recorder::up, recorder_);
  // For this mark type the highlighted label takes the bar's mark colour instead of the full white
  // of a plain button.
  outlined->setHighlighted(true);
  EXPECT_EQ(outlined->label()->textColor(), mark);
  const double width = outlined->bounds().width();
  // An ordinary choose item keeps its width when renamed; only the label changes, to the bare text
  // width without the 10 points of padding, centred again. The dynamic items below resize instead.
  outlined->setDisplayName("O");
  const double shown = ui::measureText("O", outlined->label()->font()).width;
  EXPECT_EQ(outlined->label()->frame(), gfx::makeRect((width - shown) / 2, 40, shown, 20));
  EXPECT_EQ(outlined->label()->text(), "O");
  EXPECT_DOUBLE_EQ(outlined->bounds().width(), width);
}

// Runs the same rename once in a bar with room and once in one that overflows. Three items of 66
// need at least 5 + 2 x 74 + 66 = 219 points, which fits 375 but not 150, so the second pass has a
// strip.
TEST_F(ActionBarTest, ARenamedDynamicItemResizesAndMovesTheItemsAfterIt) {
  for (const bool overflowing : {false, true}) {
    auto bar = makeBar(overflowing ? 150 : 375);
    bar->setButtonDimension({66, 66});
    auto add = [&](const std::string& name) {
      return bar->addDynamicChooseListItemInternalName_displayName_action_target(name, name, &Recorder::up,
                                                                                recorder_);
    };
    auto first = add("A");
    auto second = add("B");
    auto third = add("C");
    const double secondX = second->frame().minX();
    const double thirdX = third->frame().minX();
    const std::string longName = "A much longer name";
    const double grown = ui::measureText(longName, second->label()->font()).width + 10;
    // Guards the test itself: if the long name fitted into 66 points, the item would not grow and
    // the checks after it would prove nothing.
    ASSERT_GT(grown, 66);
    second->setDisplayName(longName);
    EXPECT_DOUBLE_EQ(second->frame().width(), grown) << overflowing;
    EXPECT_EQ(second->label()->frame(), gfx::makeRect(0, 66, grown, 20));
    EXPECT_DOUBLE_EQ(second->frame().minX(), secondX);
    // Items behind the renamed one move by the growth alone: if it became 120 wide, the third
    // would move 54 to the right. The one before it stays at 5, or at 0 within a strip.
    EXPECT_DOUBLE_EQ(third->frame().minX(), thirdX + grown - 66);
    EXPECT_DOUBLE_EQ(first->frame().minX(), overflowing ? 0 : 5);
    // The strip's content has to grow with the item, or its last part could not be scrolled to.
    if (bar->scrollView()) { EXPECT_DOUBLE_EQ(bar->scrollView()->contentSize().width, bar->nextCtrlXPos()); }
    second->setDisplayName("B");
    EXPECT_DOUBLE_EQ(second->frame().width(), 66) << "never narrower than the button";
    EXPECT_DOUBLE_EQ(third->frame().minX(), thirdX);
  }
}

// Both kinds get the same mixed-case name and find different images, because a button tries the
// bare name first and a choose item the one with the prefix. A name with no image falls back to
// the error image.
TEST_F(ActionBarTest, IconsAreLookedUpInTheOrderOfTheItemKind) {
  auto bar = makeBar(375);
  auto button = addButton(*bar, "channelMixer");
  auto choice = addChoice(*bar, "channelMixer");
  auto missing = addButton(*bar, "nothingLikeIt");
  auto dynamic = bar->addDynamicChooseListItemInternalName_displayName_action_target("dyn", "Dyn", &Recorder::up,
                                                                                    recorder_);
  ASSERT_TRUE(button->image() && choice->image() && missing->image());
  EXPECT_DOUBLE_EQ(button->image()->size().width, 12);   // "channelmixer" first
  EXPECT_DOUBLE_EQ(choice->image()->size().width, 10);   // "icon_channelmixer" first
  EXPECT_DOUBLE_EQ(missing->image()->size().width, 8);   // "res_error"
  // A dynamic item gets no fallback either; it stays without an image until one is set on it.
  EXPECT_EQ(dynamic->image(), nullptr);
}

// Draws one item of each mark type and reads single pixels. The 20-point icon is centred in a
// 30-point item, and a point is two pixels, so pixel 2 lies outside the icon and pixel 30 in its
// middle.
TEST_F(ActionBarTest, MarkTypesDrawTheChosenItem) {
  bundle_.add("swatch", solidImage(20, 20, 0, 255, 0));
  auto bar = makeBar(375);
  bar->setButtonDimension({30, 30});
  bar->setChoosingMarkColor(gfx::Color::rgb(1, 0, 0));
  auto add = [&](PXChoosingMarkType type) {
    auto item = bar->addChooseListItemInternalName_displayName_choosingMarkType_action_target("swatch", "", type,
                                                                                            &Recorder::up, recorder_);
    // The mark is drawn for a highlighted item, so no touch or choice is needed to see it.
    item->setHighlighted(true);
    return item;
  };
  // At scale 2: the icon covers pixels 10..49 of the 60-pixel item.
  const auto rgba = [](const uitest::Pixels& p, int x, int y) {
    const uint8_t* px = p.at(x, y);
    return std::vector<int>{px[0], px[1], px[2], px[3]};
  };
  // Type 0 shows only the label: no icon, even chosen.
  EXPECT_EQ(uitest::drawn(*add(kPXChoosingMarkTypeLabelOnly)).inkColumns().first, -1);
  // Type 1 fills the whole item with the mark colour, the icon on top.
  const uitest::Pixels fill = uitest::drawn(*add(kPXChoosingMarkTypeFill));
  EXPECT_EQ(rgba(fill, 2, 2), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(rgba(fill, 30, 30), (std::vector<int>{0, 255, 0, 255}));
  // Type 2: an outline 1.5 points outside the icon, the mark colour inside
  // a black rim.
  const uitest::Pixels outline = uitest::drawn(*add(kPXChoosingMarkTypeRectangle));
  // The icon starts at pixel 10 and 1.5 points are 3 pixels, so the coloured line runs through
  // pixel 7. Pixel 4 is its black rim, and the corner at pixel 2 stays clear.
  EXPECT_EQ(rgba(outline, 7, 30), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(rgba(outline, 4, 30), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(rgba(outline, 2, 2)[3], 0);
  // Type 4: the icon in the mark colour, as strong as the icon is bright
  // (green's luminance, about 0.59).
  const std::vector<int> tinted = rgba(uitest::drawn(*add(kPXChoosingMarkTypeTint)), 30, 30);
  // 0.59 x 255 is about 150. The colour is premultiplied, so a pure red of that strength has a red
  // value equal to its alpha.
  EXPECT_NEAR(tinted[3], 150, 2);
  EXPECT_EQ(tinted[0], tinted[3]);
  EXPECT_EQ(tinted[1] + tinted[2], 0);
  // Disabled: the icon at alpha 0.3 and no mark.
  auto disabled = add(kPXChoosingMarkTypeFill);
  // The item is still highlighted here; being disabled wins, and the fill that type 1 would draw
  // is left out.
  disabled->setEnabled(false);
  const uitest::Pixels faint = uitest::drawn(*disabled);
  EXPECT_EQ(rgba(faint, 2, 2)[3], 0);
  // 0.3 x 255 is 76.5, hence 77 with one step of tolerance.
  EXPECT_NEAR(rgba(faint, 30, 30)[3], 77, 1);
}

// Checks the tint on the two extremes: white becomes the full mark colour, and black, though
// opaque in the icon, becomes fully transparent. Pixel size and scale must carry over, or the
// tinted icon would be drawn at another size.
TEST_F(ActionBarTest, TintedIconTakesTheMarkColourThroughTheIconsBrightness) {
  auto bar = makeBar(375);
  bar->setChoosingMarkColor(gfx::Color::rgb(1, 0, 0));
  auto item = addChoice(*bar, "t");
  const uint8_t pixels[] = {255, 255, 255, 255, 0, 0, 0, 255};  // white, black
  auto icon = gfx::Image::createFromPixels(pixels, 8, 2, 1, gfx::PixelLayout::RGBAStraight, 2);
  auto tinted = item->createTintColorImage(*icon);
  ASSERT_TRUE(tinted);
  EXPECT_EQ(tinted->pixelWidth(), 2);
  EXPECT_DOUBLE_EQ(tinted->scale(), 2);
  const fnd::Data rgba = tinted->copyPixels(gfx::PixelLayout::RGBAPremultiplied);
  EXPECT_EQ(std::vector<int>(rgba.begin(), rgba.end()), (std::vector<int>{255, 0, 0, 255, 0, 0, 0, 0}));
}

// Takes a mark through its life: shown for a marked name, placed according to the label, cleared
// after a touch, and gone when there is no source.
TEST_F(ActionBarTest, NewMarksFollowTheMarkedNames) {
  auto marks = std::make_shared<FakeMarks>();
  marks->marked = {"fresh", "freshLabelled"};
  // Set before any item is added: the items show their marks straight away, without a call to
  // updateNewMark.
  setNewMarkSource(marks);
  auto bar = makeBar(375);
  auto fresh = addButton(*bar, "fresh");
  auto labelled = addButton(*bar, "freshLabelled", "Fresh");
  auto old = addButton(*bar, "old");
  ASSERT_TRUE(fresh->hasNewMark());
  ASSERT_TRUE(labelled->hasNewMark());
  EXPECT_FALSE(old->hasNewMark());
  // Under the icon without a label; with one, on the icon's upper right
  // corner, inside the item and clear of the label.
  const auto markOf = [](const PXActionBarItem& item) {
    for (const auto& view : item.subviews()) {
      if (std::dynamic_pointer_cast<ui::ImageView>(view)) return view->frame();
    }
    return gfx::Rect{};
  };
  EXPECT_EQ(markOf(*fresh), gfx::makeRect(12, 28, 16, 8));
  const gfx::Rect label = labelled->label()->frame();
  ASSERT_NE(labelled->image(), nullptr);
  const gfx::Size icon = labelled->image()->size();
  const double width = labelled->bounds().width();
  const gfx::Rect mark = markOf(*labelled);
  // The mark is centred on the icon's right edge and then held inside the item. For an item 40
  // wide with the 8-point error icon, x is (40 + 8) / 2 - 8 = 16 and y is (40 - 8) / 2 - 2 = 14,
  // so it ends at 22, above the label at 40.
  EXPECT_EQ(mark, gfx::makeRect(std::clamp((width + icon.width) / 2 - 8, 0.0, width - 16),
                                std::max(0.0, (labelled->buttonDimension().height - icon.height) / 2 - 2), 16, 8));
  EXPECT_LE(mark.maxY(), label.minY());

  // A dynamic item's mark moves to the corner of the thumbnail it is given.
  marks->marked.insert("thumb");
  bar->setButtonDimension({66, 66});
  auto thumbed = bar->addDynamicChooseListItemInternalName_displayName_action_target("thumb", "Thumb", &Recorder::up,
                                                                                    recorder_);
  ASSERT_TRUE(thumbed->hasNewMark());
  thumbed->setImage(solidImage(60, 60, 0, 0, 255));
  // By the same rule x would be (66 + 60) / 2 - 8 = 55, but the mark would then stick out, so it
  // is held at 66 - 16 = 50; y is (66 - 60) / 2 - 2 = 1.
  EXPECT_EQ(markOf(*thumbed), gfx::makeRect(66 - 16, 1, 16, 8)) << "at the corner, inside the item";

  auto opened = std::make_shared<Opened>();
  fresh->setNextLevelViewController(opened);
  // The touch reports the name to the source, which forgets it; the mark is checked after the bar
  // has been told to ask again.
  tap(centreOf(*fresh));
  EXPECT_EQ(marks->touched, std::vector<std::string>{"fresh"});
  bar->updateNewMark();
  EXPECT_FALSE(fresh->hasNewMark());
  EXPECT_TRUE(labelled->hasNewMark());
  // The refresh also reaches the screen set behind the item, one time over the tap and the update
  // together.
  EXPECT_EQ(opened->updates, 1);
  setNewMarkSource({});
  bar->updateNewMark();
  // The name is still in the fake's set, so it is the absent source that takes the mark away.
  EXPECT_FALSE(labelled->hasNewMark());
}

// Each item keeps the spacing it was added with. Here a stands at 5, b at 53 with 20 behind it,
// and c at 53 + 40 + 20 = 113.
TEST_F(ActionBarTest, RemovingAnItemClosesTheGapByItsOwnSpacing) {
  auto bar = makeBar(375);
  auto a = addButton(*bar, "a");
  bar->setItemInterval(20);
  auto b = addButton(*bar, "b");
  bar->setItemInterval(8);
  auto c = addButton(*bar, "c");
  ASSERT_DOUBLE_EQ(c->frame().minX(), 113);
  // Removing b takes out its 40 points and its own 20, not the bar's present 8: c goes from 113 to
  // 53, and the next free position from 161 to 101.
  bar->removeItem(b);
  EXPECT_DOUBLE_EQ(c->frame().minX(), 53);
  EXPECT_DOUBLE_EQ(a->frame().minX(), 5);
  EXPECT_DOUBLE_EQ(bar->nextCtrlXPos(), 101);
  // The layout is already final while the removed view is still in the bar, so the view tree must
  // not be used to count the items during the animation.
  EXPECT_EQ(b->superview(), bar->contentView());  // leaves when the animation ends
  advance(PXActionBar::kRemoveDuration + 0.01);
  EXPECT_EQ(b->superview(), nullptr);
  auto d = addButton(*bar, "d");
  EXPECT_DOUBLE_EQ(d->frame().minX(), 101);
}

// The same removal inside a strip, in a blurred bar, whose content view is a view apart from the
// bar itself. One item less is 48 points less: 288 becomes 240, and the third item moves from 96
// to 48.
TEST_F(ActionBarTest, RemovingFromTheStripShrinksItsContent) {
  auto bar = makeBar(200, /*blur=*/true);
  std::vector<std::shared_ptr<PXActionBarButtonItem>> items;
  for (int i = 0; i < 6; ++i) items.push_back(addButton(*bar, "i" + std::to_string(i)));
  auto strip = bar->scrollView();
  ASSERT_NE(strip, nullptr);
  EXPECT_NE(bar->contentView().get(), bar.get());
  EXPECT_DOUBLE_EQ(strip->contentSize().width, 288);
  bar->removeItem(items[1]);
  EXPECT_DOUBLE_EQ(strip->contentSize().width, 240);
  EXPECT_DOUBLE_EQ(items[2]->frame().minX(), 48);
  advance(1);
  EXPECT_EQ(items[1]->superview(), nullptr);
}

TEST_F(ActionBarTest, SliderItemStandsCentredAndReportsTheEndOfADrag) {
  auto bar = makeBar(375);
  auto slider =
      bar->addSliderWidth_rangeMin_rangeMax_value_displayAsFloat_displayMinimumValue_displayMaximumValue_action_target(
          200, 0, 1, 0.25f, false, 0, 100, &Recorder::slid, recorder_);
  // The slider is 40 high in a bar of 60, so it is centred at y = 10; x is the usual first
  // position of 5.
  EXPECT_EQ(slider->frame(), gfx::makeRect(5, 10, 200, 40));
  EXPECT_DOUBLE_EQ(slider->defaultValue(), 0.25);
  EXPECT_DOUBLE_EQ(slider->value(), 0.25);
  // The mask leaves other events out of the comparison; these three must have a handler.
  EXPECT_EQ(slider->allControlEvents() & (ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside |
                                          ui::ControlEvent::ValueChanged),
            ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside | ui::ControlEvent::ValueChanged);
  // A change of value is handled but not passed to the target, so the recorder hears of a drag
  // when the finger lifts and not at each step.
  slider->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
  EXPECT_EQ(recorder_->slides, 0);
  slider->sendActionsForControlEvents(ui::ControlEvent::TouchUpOutside);
  EXPECT_EQ(recorder_->slides, 1);
}

// The toolbar sizes a button by its image and spaces the buttons by 8: the first covers 5 to 35,
// the second starts at 35 + 8 = 43. The name's suffix picks the image for each state, and
// highlighted and selected share one.
TEST_F(ActionBarTest, ToolbarButtonsShowTheirStateImages) {
  bundle_.add("shot_normal", solidImage(30, 20, 200, 200, 200));
  bundle_.add("shot_down", solidImage(30, 20, 100, 100, 100));
  bundle_.add("shot_disable", solidImage(30, 20, 50, 50, 50));
  auto toolbar = PXToolbar::initWithFrame(gfx::makeRect(0, 100, 375, 40));
  window_->addSubview(toolbar);
  int taps = 0;
  // Counts into the test's own variable by reference, so taps is declared before the target and
  // outlives it.
  struct Target {
    explicit Target(int& n) : count(n) {}
    void hit(ui::Control&) { ++count; }
    int& count;
  };
  auto target = std::make_shared<Target>(taps);
  auto first = toolbar->addItemInternalName_displayName_action_target("shot", "Shot", &Target::hit, target);
  auto second = toolbar->addItemInternalName_displayName_action_target("shot", "", &Target::hit, target);
  EXPECT_EQ(first->frame(), gfx::makeRect(5, 0, 30, 20));
  EXPECT_DOUBLE_EQ(second->frame().minX(), 43);
  EXPECT_EQ(first->image(ui::ControlState::Highlighted), ui::imageNamed("shot_down"));
  EXPECT_EQ(first->image(ui::ControlState::Selected), ui::imageNamed("shot_down"));
  EXPECT_EQ(first->image(ui::ControlState::Disabled), ui::imageNamed("shot_disable"));
  // In the toolbar, which starts at y = 100, this is the point (20, 10), inside the first button
  // alone. Both buttons share the target, so a count of one also shows that the second did not
  // fire.
  tap({20, 110});
  EXPECT_EQ(taps, 1);
}

}  // namespace
