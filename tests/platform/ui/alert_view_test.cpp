#include "platform/ui/alert_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/ui/application.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

class Counting : public ui::View {
 public:
  using View::View;
  void touchesBegan(const ui::TouchSet&, const ui::Event&) override { ++began; }
  int began = 0;
};

class AlertViewTest : public uitest::UiTest {};

TEST_F(AlertViewTest, TheAlertTakesEveryTouchUntilAButtonAnswersItOnce) {
  auto window = makeWindow();
  auto below = std::make_shared<Counting>(window->bounds());
  below->setUserInteractionEnabled(true);
  window->addSubview(below);

  std::vector<int> answers;
  auto alert = std::make_shared<ui::AlertView>("Reset Edit History", "Are you sure you want to reset edit history?",
                                               "No", "Yes", [&](ui::AlertView&, int index) { answers.push_back(index); });
  ASSERT_TRUE(alert->show());
  EXPECT_EQ(ui::AlertView::visibleAlert(), alert);
  EXPECT_EQ(alert->frame(), window->bounds());
  ASSERT_EQ(alert->numberOfButtons(), 2);

  uitest::tap(*window, {20, 20});  // on the veil
  EXPECT_EQ(below->began, 0);
  EXPECT_TRUE(answers.empty());

  const gfx::Rect yes = alert->buttonFrameInWindow(1);
  const gfx::Rect no = alert->buttonFrameInWindow(0);
  EXPECT_LT(no.maxX(), yes.midX()) << "the cancel button stands first";
  uitest::tap(*window, {yes.midX(), yes.midY()});
  EXPECT_EQ(answers, std::vector<int>{1});
  EXPECT_FALSE(alert->isVisible());
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);

  uitest::tap(*window, {yes.midX(), yes.midY()});
  alert->clickButtonAtIndex(0);
  EXPECT_EQ(answers, std::vector<int>{1}) << "an answered alert answers nothing more";
  EXPECT_EQ(below->began, 1) << "touches reach the screen again";
}

TEST_F(AlertViewTest, OneButtonAndNoWindow) {
  auto window = makeWindow();
  int calls = 0;
  auto notice = std::make_shared<ui::AlertView>("Cannot Open Photo", "Not a photo.", "OK", "",
                                                [&](ui::AlertView&, int index) { calls += 1 + index; });
  ASSERT_TRUE(notice->show());
  EXPECT_EQ(notice->numberOfButtons(), 1);
  notice->clickButtonAtIndex(1);  // no such button
  EXPECT_EQ(calls, 0);
  notice->clickButtonAtIndex(0);
  EXPECT_EQ(calls, 1);

  ui::Application::shared().setKeyWindow(nullptr);
  fnd::LogCapture log;
  auto lost = std::make_shared<ui::AlertView>("Title", "Message", "OK", "", nullptr);
  EXPECT_FALSE(lost->show());
  EXPECT_EQ(log.countContaining("no window"), 1u);
}

}  // namespace
