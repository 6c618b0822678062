/*
 * Covers three jobs of the presenter: working out where the guest picture lands in the target,
 * passing pictures from refresh to paint through a mailbox of slots, and running UI drawers in
 * order. The first is a static calculation checked by table. The other two use a TestPresenter
 * that the fixture builds anew for each test, where Refresh fills a slot and Consume reports which
 * slot a paint would read.
 */
#include "orvix/ui/presenter.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tests/ui/support/test_graphics_system.h"

namespace orvix::ui {
namespace {

using Flow = Presenter::GuestOutputPaintFlow;
using Effect = Presenter::GuestOutputPaintEffect;

// One row of the paint table. When steps is 0 there is nothing to paint, and the columns after it
// are not compared.
struct FlowCase {
  const char* name;
  uint32_t screen_width, screen_height;
  uint32_t target_width, target_height;
  uint32_t max_width, max_height;
  bool is_8bpc;
  bool dither;
  uint32_t steps;
  int32_t x, y;
  uint32_t width, height;
  Effect effect;
};

TEST(PaintFlow, LetterboxesTheGuestAspectIntoTheTarget) {
  // The picture keeps its aspect and is centred. For 640x480 in 1920x1080 the height is the limit:
  // 1080 * 4 / 3 = 1440 wide, and the spare 480 columns leave 240 on the left. In a target one
  // pixel high, 16:9 gives 1.78, rounded to 2 wide, at x = (3000 - 2) / 2 = 1499.
  const FlowCase cases[] = {
      {"same aspect", 1280, 720, 1920, 1080, 1920, 1080, true, true, 1, 0, 0, 1920, 1080, Effect::kBilinear},
      {"pillarbox 4:3", 640, 480, 1920, 1080, 1920, 1080, true, true, 1, 240, 0, 1440, 1080, Effect::kBilinear},
      {"letterbox 16:9 in 4:3", 1280, 720, 1024, 768, 1024, 768, true, false, 1, 0, 96, 1024, 576, Effect::kBilinear},
      {"capped by the maximum", 1280, 720, 1920, 1080, 1280, 720, true, false, 1, 320, 180, 1280, 720,
       Effect::kBilinear},
      {"dither for finer pictures", 1280, 720, 1280, 720, 1280, 720, false, true, 1, 0, 0, 1280, 720,
       Effect::kBilinearDither},
      {"no dither when off", 1280, 720, 1280, 720, 1280, 720, false, false, 1, 0, 0, 1280, 720, Effect::kBilinear},
      {"empty target", 1280, 720, 0, 720, 0, 720, true, false, 0, 0, 0, 0, 0, Effect::kBilinear},
      {"no guest screen", 0, 0, 1280, 720, 1280, 720, true, false, 0, 0, 0, 0, 0, Effect::kBilinear},
      {"one pixel high target", 1280, 720, 3000, 1, 3000, 1, true, false, 1, 1499, 0, 2, 1, Effect::kBilinear},
  };
  for (const FlowCase& c : cases) {
    // Both size pairs get the same numbers, so a row describes a picture whose two sizes agree.
    Presenter::GuestOutputProperties properties{c.screen_width, c.screen_height, c.screen_width, c.screen_height,
                                                c.is_8bpc};
    Presenter::GuestOutputPaintConfig config{c.dither};
    const Flow flow = Presenter::GetGuestOutputPaintFlow(properties, c.target_width, c.target_height, c.max_width,
                                                         c.max_height, config);
    ASSERT_EQ(flow.step_count, c.steps) << c.name;
    if (!flow.step_count) continue;
    EXPECT_EQ(flow.output_x, c.x) << c.name;
    EXPECT_EQ(flow.output_y, c.y) << c.name;
    EXPECT_EQ(flow.steps[0].width, c.width) << c.name;
    EXPECT_EQ(flow.steps[0].height, c.height) << c.name;
    EXPECT_EQ(flow.steps[0].effect, c.effect) << c.name;
  }
}

class MailboxTest : public ::testing::Test {
 protected:
  // The callback's result decides whether the refresh counts; passing false acts out a renderer
  // that could not produce the picture.
  bool Refresh(bool succeed = true) {
    return presenter_.RefreshGuestOutput(1280, 720, 1280, 720, [succeed](Presenter::GuestOutputRefreshContext& c) {
      c.is_8bpc_out_ref() = true;
      return succeed;
    });
  }
  uint32_t Consume() {
    // Starting from the no-slot value lets the caller tell an empty mailbox from slot 0.
    uint32_t index = Presenter::kNoMailboxIndex;
    Presenter::GuestOutputProperties properties;
    // The lock ends with this function, so callers may compare the returned index but must not
    // treat the slot as still held.
    auto lock = presenter_.ConsumeGuestOutput(index, &properties, nullptr);
    EXPECT_TRUE(lock.owns_lock());
    if (index != Presenter::kNoMailboxIndex) {
      // Refresh sets this flag, so seeing it here shows that the properties travel with their
      // slot.
      EXPECT_TRUE(properties.is_8bpc);
    }
    return index;
  }

  test::TestPresenter presenter_{std::make_shared<test::CallLog>(), [](bool, bool) {}};
};

TEST_F(MailboxTest, BeforeAnyRefreshThereIsNothingToRead) { EXPECT_EQ(Consume(), Presenter::kNoMailboxIndex); }

TEST_F(MailboxTest, ReadersGetTheNewestAndRefreshesNeverWriteWhatAReaderMayHold) {
  ASSERT_TRUE(Refresh());
  uint32_t shown = Consume();
  ASSERT_EQ(shown, presenter_.last_refreshed_slot());
  EXPECT_EQ(Consume(), shown);  // nothing new: the same slot again
  // Collects the slots that were written, to prove at the end that the whole mailbox takes part.
  // Since shown, first and second must all differ in a round, at least three slots are needed.
  std::set<uint32_t> used{shown};
  for (int i = 0; i < 10; ++i) {
    // Two refreshes before the next paint: neither may write the slot the last paint read, and
    // the second spares the first, the newest.
    ASSERT_TRUE(Refresh());
    const uint32_t first = presenter_.last_refreshed_slot();
    ASSERT_TRUE(Refresh());
    const uint32_t second = presenter_.last_refreshed_slot();
    EXPECT_NE(first, shown);
    EXPECT_NE(second, shown);
    EXPECT_NE(second, first);
    used.insert({first, second});
    shown = Consume();
    EXPECT_EQ(shown, second);
  }
  EXPECT_EQ(used.size(), Presenter::kGuestOutputMailboxSize);
}

TEST_F(MailboxTest, AFailedRefreshKeepsTheOldPicture) {
  ASSERT_TRUE(Refresh());
  const uint32_t shown = Consume();
  EXPECT_FALSE(Refresh(false));
  EXPECT_EQ(Consume(), shown);
}

// Records its id when drawn. It keeps a reference to the vector, which must outlive it.
class OrderDrawer final : public UIDrawer {
 public:
  OrderDrawer(std::vector<int>& order, int id) : order_(order), id_(id) {}
  void Draw(UIDrawContext&) override { order_.push_back(id_); }

 private:
  std::vector<int>& order_;
  int id_;
};

TEST_F(MailboxTest, UIDrawersRunByZOrderThenByArrival) {
  std::vector<int> order;
  OrderDrawer a(order, 1), b(order, 2), c(order, 3), d(order, 4);
  presenter_.AddUIDrawerFromUIThread(&a, 64);
  presenter_.AddUIDrawerFromUIThread(&b, 0);
  presenter_.AddUIDrawerFromUIThread(&c, 64);
  presenter_.AddUIDrawerFromUIThread(&d, 10);
  UIDrawContext context(presenter_, 16, 16);
  presenter_.ExecuteUIDrawersFromUIThread(context);
  // Lower z-orders run first: 0 gives 2, 10 gives 4, then the two at 64 follow in the order they
  // were added, 1 before 3.
  EXPECT_EQ(order, (std::vector<int>{2, 4, 1, 3}));
  presenter_.RemoveUIDrawerFromUIThread(&a);
  order.clear();
  presenter_.ExecuteUIDrawersFromUIThread(context);
  EXPECT_EQ(order, (std::vector<int>{2, 4, 3}));
}

}  // namespace
}  // namespace orvix::ui
