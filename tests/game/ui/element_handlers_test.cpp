// The control's handler stack: references counted through push, clear and the control's end; the
// walk newest first up to the first handler that takes the event (a zero low byte takes nothing),
// disabled handlers skipped; and what a handler may do to the stack from inside its notification
// (push, clear, drop its own last reference, dispatch again) without the walk reading freed or
// moved storage, with re-entry bounded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"
#include "tests/support/log_capture.h"

namespace tarn::ui {

using core::GuestRef;

// A test handler: the answer its notifications give and what it does first.
enum HandlerTestAct : uint32_t { kActNone, kActPush, kActClear, kActDispatchAgain };
struct TestHandler {
  ElementHandler base;
  be<uint32_t> answer;
  be<uint32_t> act;
  be<uint32_t> other;  // the handler kActPush pushes
};
std::vector<std::string> g_handler_log;
uint32_t g_handler_depth = 0;

uint32_t HandlerTestDelete(uint32_t handler, uint32_t flags) {
  g_handler_log.push_back("delete " + std::to_string(handler));
  GuestRef<TestHandler>(handler).base.class_table = 0;  // a later call through it would fail
  if (flags & 1) orvix::console::GuestOperatorDelete(handler);
  return handler;
}
TARN_GUEST_FUNCTION(HandlerTestDelete);
uint32_t HandlerTestNotify(uint32_t handler, uint32_t control, uint32_t input) {
  TestHandler& h = GuestRef<TestHandler>(handler);
  g_handler_log.push_back(std::to_string(handler) + " " + std::to_string(input));
  switch (h.act) {
    case kActPush: {
      const uint32_t other = h.other;
      ElementRefAdd(other);
      ElementHandlerStackPush(control, other);
      break;
    }
    case kActClear: ElementHandlerStackClear(control); break;
    case kActDispatchAgain:
      ++g_handler_depth;
      ElementHandlerStackDispatch6(control, input + 1);
      break;
    default: break;
  }
  return GuestRef<TestHandler>(handler).answer;
}
TARN_GUEST_FUNCTION(HandlerTestNotify);
uint32_t HandlerTestEnter(uint32_t handler, uint32_t) {
  g_handler_log.push_back(std::to_string(handler) + " enter");
  return GuestRef<TestHandler>(handler).answer;
}
TARN_GUEST_FUNCTION(HandlerTestEnter);

namespace {

class ElementHandlersTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ElementControlTablesStaticInit();
    g_handler_log.clear();
    g_handler_depth = 0;
    table_ = MallocThunk(4 * kElementClassSlotCount);
    orvix::console::GuestMemset(table_, 0, 4 * kElementClassSlotCount);
    ElementClassTable& t = GuestRef<ElementClassTable>(table_);
    t.slots[0] = TARN_GUEST_ADDRESS(HandlerTestDelete);
    t.slots[2] = TARN_GUEST_ADDRESS(HandlerTestEnter);
    t.slots[6] = TARN_GUEST_ADDRESS(HandlerTestNotify);
    control_ = ElementCreateByKind(0, kElementKindButton);
    ASSERT_NE(control_, 0u);
  }
  void TearDown() override {
    if (control_ != 0) ElementCallSlot(control_, kLinkSlotDelete, uint32_t{1});
    orvix::console::GuestOperatorDelete(table_);
    ElementTreeTest::TearDown();
  }
  // A handler held by the caller's one reference.
  uint32_t Handler(uint32_t answer = 0, uint32_t act = kActNone, bool enabled = true) {
    const uint32_t h = MallocThunk(sizeof(TestHandler));
    GuestRef<TestHandler>(h) = TestHandler{{table_, 1, uint8_t(enabled ? 1 : 0), {}}, answer, act, 0};
    return h;
  }
  // Pushes the handler and keeps the caller's reference.
  void Push(uint32_t h) {
    ElementRefAdd(h);
    ASSERT_TRUE(ElementHandlerStackPush(control_, h));
  }
  static uint32_t CountOf(uint32_t h) { return GuestRef<ElementHandler>(h).count; }
  static std::string Id(uint32_t h) { return std::to_string(h); }
  uint32_t table_ = 0, control_ = 0;
};

TEST_F(ElementHandlersTest, TheWalkGoesNewestFirstToTheFirstHandlerThatTakesTheEvent) {
  EXPECT_EQ(ElementHandlerStackDispatch6(control_, 7), 0u) << "an empty stack";
  const uint32_t off1 = Handler(1, kActNone, false), off2 = Handler(1, kActNone, false);
  Push(off1);
  Push(off2);
  EXPECT_EQ(ElementHandlerStackDispatch6(control_, 7), 0u) << "all disabled";
  EXPECT_TRUE(g_handler_log.empty());
  ElementHandlerStackClear(control_);

  const uint32_t h1 = Handler(0), h2 = Handler(1), h3 = Handler(256);
  for (uint32_t h : {h1, h2, h3}) Push(h);
  EXPECT_EQ(ElementHandlerStackDispatch6(control_, 7), 1u);
  EXPECT_EQ(g_handler_log, (std::vector<std::string>{Id(h3) + " 7", Id(h2) + " 7"})) << "256 takes nothing; H1 not called";
  g_handler_log.clear();
  GuestRef<TestHandler>(h2).answer = 0;
  EXPECT_EQ(ElementHandlerStackDispatch6(control_, 8), 0u);
  EXPECT_EQ(g_handler_log, (std::vector<std::string>{Id(h3) + " 8", Id(h2) + " 8", Id(h1) + " 8"}));
  g_handler_log.clear();
  EXPECT_EQ(ElementHandlerStackDispatch2(control_), 0u);
  EXPECT_EQ(g_handler_log.size(), 3u) << "Enter reaches slot 2 without an argument";
  for (uint32_t h : {off1, off2, h1, h2, h3}) ElementRefRelease(h);
}

TEST_F(ElementHandlersTest, PushClearAndTheControlsEndCountTheReferences) {
  // A handler held only by the by-value argument: the stack's entry takes that reference over.
  const uint32_t only = Handler();
  ASSERT_TRUE(ElementHandlerStackPush(control_, only));
  EXPECT_EQ(CountOf(only), 1u);
  // Pushed twice: two entries, two references, called twice.
  const uint32_t twice = Handler();
  Push(twice);
  Push(twice);
  EXPECT_EQ(CountOf(twice), 3u);
  EXPECT_EQ(ElementHandlerStackCount(control_), 3u);
  ElementHandlerStackDispatch6(control_, 1);
  EXPECT_EQ(g_handler_log, (std::vector<std::string>{Id(twice) + " 1", Id(twice) + " 1", Id(only) + " 1"}));
  g_handler_log.clear();
  ElementHandlerStackClear(control_);
  EXPECT_EQ(ElementHandlerStackCount(control_), 0u);
  EXPECT_EQ(CountOf(twice), 1u) << "the caller's reference is left";
  EXPECT_EQ(g_handler_log, (std::vector<std::string>{"delete " + Id(only)})) << "the stack held its last";
  g_handler_log.clear();
  Push(twice);
  ElementCallSlot(control_, kLinkSlotDelete, uint32_t{1});
  control_ = 0;
  EXPECT_EQ(CountOf(twice), 1u) << "the control's end releases its entries";
  ElementRefRelease(twice);
  EXPECT_EQ(g_handler_log, (std::vector<std::string>{"delete " + Id(twice)}));
}

// Each case: what the newest handler (N) does inside its notification; the older one (O) answers
// 0. The calls and the deletions in their order.
TEST_F(ElementHandlersTest, AHandlerMayChangeTheStackDuringTheWalk) {
  struct Case {
    const char* name;
    uint32_t act;
    bool keep_reference;  // the test keeps a reference of N
  };
  for (const Case& c : {Case{"pushes another: not called by this walk", kActPush, true},
                        Case{"clears the stack: the older entry is skipped", kActClear, true},
                        Case{"clears its own last reference: deleted after the walk", kActClear, false}}) {
    SCOPED_TRACE(c.name);
    g_handler_log.clear();
    const uint32_t older = Handler(), newest = Handler(0, c.act), pushed = Handler();
    GuestRef<TestHandler>(newest).other = pushed;
    Push(older);
    if (c.keep_reference) {
      Push(newest);
    } else {
      ASSERT_TRUE(ElementHandlerStackPush(control_, newest));  // the stack holds its only reference
    }
    EXPECT_EQ(ElementHandlerStackDispatch6(control_, 5), 0u);
    std::vector<std::string> expected{Id(newest) + " 5"};
    if (c.act == kActPush) {
      expected.push_back(Id(older) + " 5");
      EXPECT_EQ(ElementHandlerStackCount(control_), 3u);
      EXPECT_EQ(CountOf(pushed), 2u);
    } else if (!c.keep_reference) {
      expected.push_back("delete " + Id(newest));
    }
    EXPECT_EQ(g_handler_log, expected);
    ElementHandlerStackClear(control_);
    for (uint32_t h : {older, pushed}) ElementRefRelease(h);
    if (c.keep_reference) ElementRefRelease(newest);
  }
}

TEST_F(ElementHandlersTest, ADispatchFromInsideANotificationIsBounded) {
  const uint32_t again = Handler(0, kActDispatchAgain);
  Push(again);
  EXPECT_EQ(ElementHandlerStackDispatch6(control_, 0), 0u);
  EXPECT_EQ(g_handler_log.size(), kHandlerDispatchDepthLimit) << "one call per allowed level";
  EXPECT_EQ(g_handler_log.back(), Id(again) + " " + std::to_string(kHandlerDispatchDepthLimit - 1));
  // The bound is per walk in progress: a later dispatch runs again.
  g_handler_log.clear();
  GuestRef<TestHandler>(again).act = kActNone;
  EXPECT_EQ(ElementHandlerStackDispatch6(control_, 0), 0u);
  EXPECT_EQ(g_handler_log.size(), 1u);
  ElementRefRelease(again);
}

TEST_F(ElementHandlersTest, HandlersThatAllDispatchAgainCallABoundedNumberAndLogOnce) {
  // Four handlers that each dispatch again would make 4^8 calls under the depth bound alone.
  std::vector<uint32_t> handlers;
  for (int i = 0; i < 4; ++i) {
    handlers.push_back(Handler(0, kActDispatchAgain));
    Push(handlers.back());
  }
  orvix::test::LogCapture log;
  EXPECT_EQ(ElementHandlerStackDispatch6(control_, 0), 0u);
  EXPECT_EQ(g_handler_log.size(), kHandlerWalkCallLimit);
  EXPECT_EQ(log.Count("refused"), 1u) << "one line for the whole walk";
  // A later outermost walk has its whole budget again.
  g_handler_log.clear();
  for (const uint32_t h : handlers) GuestRef<TestHandler>(h).act = kActNone;
  EXPECT_EQ(ElementHandlerStackDispatch6(control_, 0), 0u);
  EXPECT_EQ(g_handler_log.size(), handlers.size());
  for (const uint32_t h : handlers) ElementRefRelease(h);
}

}  // namespace
}  // namespace tarn::ui
