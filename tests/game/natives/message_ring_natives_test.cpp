// The record-argument natives through the VM's native call: queued events of the running object's
// set in an id range over a wrapped ring, ids missing from an object's state layers (top, lower,
// base and none), the countdown's wrap, and records and objects that cannot be read.
#include "game/natives/message_ring_natives.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/script/component_set.h"
#include "game/script/event_queue.h"
#include "game/script/script_vm.h"
#include "game/script/state_layers.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using orvix::be;

// The queue and the set are held as guest addresses, 0 meaning none, and are reached through At.
// Each test starts with an empty component set installed as the VM's running set, so an event
// counts as the running object's when its target equals set_.
class MessageRingNativesTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    queue_ = script::EventQueueCreate();
    ASSERT_NE(queue_, 0u);
    *script::g_event_queue = queue_;
    set_ = NewZeroed(sizeof(script::ComponentSet));
    At<script::ScriptVm>(vm_).self_set = set_;
  }
  // The layer pool's global is cleared here as well, because one test installs a pool that SetUp
  // knows nothing of.
  void TearDown() override {
    *script::g_event_queue = 0;
    *script::g_state_layer_pool = 0;
    NativeTest::TearDown();
  }
  script::EventQueue& Q() { return At<script::EventQueue>(queue_); }
  // Events at ring index first on, in order, the ring's head there and its tail after them.
  void Ring(uint32_t first, const std::vector<std::pair<uint32_t, uint16_t>>& events) {
    // Only the listed slots are written. The ring reads as empty when head equals tail, so an
    // empty list, or one that fills every slot, would leave nothing queued.
    Q().read_index = first;
    uint32_t i = first;
    for (const auto& [target, id] : events) {
      Q().events[i].target = target;
      Q().events[i].event_id = id;
      i = (i + 1) & script::kEventRingMask;
    }
    Q().write_index = i;
  }
  // Builds an argument record of consecutive big-endian guest words and returns its address.
  uint32_t Words(const std::vector<uint32_t>& words) {
    const uint32_t r = NewZeroed(uint32_t(4 * words.size()));
    for (size_t i = 0; i < words.size(); ++i) At<be<uint32_t>>(r + 4 * uint32_t(i)) = words[i];
    return r;
  }
  // The bounds travel as the low halves of two words whose high halves are junk. For lo = -5 the
  // word is 0xABCDFFFB, so the native must drop 0xABCD and sign-extend 0xFFFB.
  uint32_t InRange(int16_t lo, int16_t hi) {
    return Call(TARN_GUEST_ADDRESS(NativeHasQueuedMessageInRange), {0u, Words({uint32_t(0xABCD0000u | uint16_t(lo)),
                                                                              uint32_t(0x12340000u | uint16_t(hi))})});
  }

  uint32_t queue_ = 0;
  uint32_t set_ = 0;
};

TEST_F(MessageRingNativesTest, QueuedEventsOfTheRunningSetAreFoundByIdRangeOverTheWrap) {
  EXPECT_EQ(InRange(-100, 100), 0u) << "an empty ring";
  const uint32_t other = NewZeroed(sizeof(script::ComponentSet));
  // From 510 the four events land in slots 510, 511, 0 and 1, which leaves the tail at 2.
  Ring(510, {{other, 7}, {set_, script::kEventRemoved}, {set_, uint16_t(-5)}, {set_, 300}});
  EXPECT_EQ(Q().write_index, 2u);
  struct Case {
    int16_t lo, hi;
    uint32_t want;
  };
  // Id 7 is queued only for the other set, so 7..7 finds nothing. Id -5 is stored as 0xFFFB and
  // matches -6..-4 only when compared as signed. The reversed range 10..-10 matches nothing.
  for (const Case c : {Case{7, 7, 0}, Case{-5, -5, 1}, Case{-6, -4, 1}, Case{300, 300, 1}, Case{-1, -1, 0},
                       Case{301, 400, 0}, Case{10, -10, 0}}) {
    SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
    EXPECT_EQ(InRange(c.lo, c.hi), c.want);
  }
  // The range -10..400 covers both -5 and 300, so the 0 can come only from the missing set.
  At<script::ScriptVm>(vm_).self_set = 0;
  EXPECT_EQ(InRange(-10, 400), 0u) << "no running object";
  At<script::ScriptVm>(vm_).self_set = set_;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeHasQueuedMessageInRange), {0u, 0u}), 0u);
  // The second word of a record at 0xFFFFFFFC would lie past the end of the 32-bit address space.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeHasQueuedMessageInRange), {0u, 0xFFFFFFFCu}), 0u);
  Q().write_index = 0xFFFFFFFFu;  // a tail past the ring is taken in its low bits: 511
  // The head is still 510, and that entry belongs to the other set.
  EXPECT_EQ(InRange(-5, 300), 0u) << "only entry 510 lies before the tail";
  // 0x1FFFF masks to 511, so the walk visits 511, 0 and 1, where 300 sits.
  Q().read_index = 0x1FF00u | 511u;
  Q().write_index = 2;
  EXPECT_EQ(InRange(300, 300), 1u) << "a head past the ring is taken in its low bits too";
}

TEST_F(MessageRingNativesTest, AnIdIsAbsentUnlessALayerAboveTheBaseCarriesIt) {
  const uint32_t pool = script::StateLayerPoolCreate();
  ASSERT_NE(pool, 0u);
  *script::g_state_layer_pool = pool;
  script::StateLayerPool& p = At<script::StateLayerPool>(pool);
  // Layers 40 (top), 30, then the base 10.
  p.handlers[0].top = 5;
  p.layers[5].priority = 2;
  p.layers[5].layer_id = 40;
  p.layers[5].below = 6;
  p.layers[6].priority = 1;
  p.layers[6].layer_id = 30;
  p.layers[6].below = 7;
  p.layers[7].priority = script::kBasePriority;
  p.layers[7].layer_id = 10;
  p.layers[7].below = script::kNoLayer;
  // The set refers to its handler by a guest address inside the pool, here that of handlers[0],
  // whose chain runs 5, 6, 7.
  At<script::ComponentSet>(set_).pool_record = pool + uint32_t(offsetof(script::StateLayerPool, handlers));
  const uint32_t object = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kExtension);
  Extension(object).component_set = set_;
  // Without the extension bit this object offers no component set to search, so every id counts as
  // absent.
  const uint32_t bare = NewObject(objects::ObjectTypeBits::kPlaced);
  struct Case {
    uint32_t object, id, want;
  };
  // 0x10000 | 30 finds layer 30 because only the id's low half counts. Id 10 is carried by the
  // base layer alone and is still absent, as is any id asked of an unreadable object.
  for (const Case c : {Case{object, 40, 0}, Case{object, 0x10000u | 30, 0}, Case{object, 10, 1}, Case{object, 99, 1},
                       Case{bare, 40, 1}, Case{0, 40, 1}, Case{0xFFFFFFF0u, 40, 1}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.object << " id " << c.id);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIdAbsent), {0u, Words({c.object, c.id})}), c.want);
    // This variant takes the id from the third word. Were 0xFF in the second word used instead, id
    // 40 would wrongly come out absent.
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIdAbsentB), {0u, Words({c.object, 0xFFu, c.id})}), c.want);
  }
  // An unreadable record answers 0, unlike an unreadable object named by a good record, which
  // answers 1.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIdAbsent), {0u, 0u}), 0u) << "no record";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIdAbsentB), {0u, 0xFFFFFFF8u}), 0u);
}

TEST_F(MessageRingNativesTest, TheCountdownStoresOneLessAndAnswersWhetherItWasZero) {
  const uint32_t counter = Words({1});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeCountDown), {0u, counter}), 0u);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(counter)), 0u);
  // The answer reflects the value before the decrement: 1 becomes 0 and answers 0, then 0 wraps to
  // 0xFFFFFFFF and answers 1.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeCountDown), {0u, counter}), 1u);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(counter)), 0xFFFFFFFFu);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeCountDown), {0u, 0u}), 0u);
}

}  // namespace
}  // namespace tarn::natives
