/*
 * Checks a pool of prioritised state layers through the records that scripted state functions
 * leave behind. SetUp creates the pool and an object whose ten functions each record 100 plus
 * their own number, then binds three handler slots to it, so a push or pop shows up as the numbers
 * of the leave and enter states it ran. Push adds a layer, Take reads and empties the records, and
 * Stack and FreeLayers walk the links between the pool's layers. The object's component set holds
 * the address of its handler record, which goes stale when the pool is initialised again or
 * replaced.
 */
#include "game/app/script_runtime.h"
#include "game/script/state_layers.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/heap.h"
#include "game/script/component_set.h"
#include "game/script/script_vm.h"
#include "tests/support/script_thread_fixture.h"

namespace tarn::script {
namespace {

using test::ScriptedObject;
using tools::ScriptAssembler;
using Records = std::vector<uint32_t>;

// Handler slots of the tests: {state value, enter state, leave state}.
constexpr uint8_t kSlotStates[3][3] = {{7, 1, 2}, {8, 3, 4}, {9, 5, 6}};

// The expected numbers follow from kSlotStates: slot 0 enters with 101 and leaves with 102, slot 1
// uses 103 and 104, slot 2 uses 105 and 106.
class StateLayersTest : public test::ScriptThreadTest {
 protected:
  void SetUp() override {
    ScriptThreadTest::SetUp();
    *g_state_layer_pool = StateLayerPoolCreate();
    ASSERT_NE(pool(), 0u);
    std::vector<ScriptAssembler> functions;
    for (uint8_t s = 0; s < 10; ++s) {
      ScriptAssembler a;
      a.FunctionHead(0);
      Record(a, uint16_t(100 + s));
      End(a, s);
      functions.push_back(a);
    }
    o_ = NewScripted(functions, {0, 0});
    // The three slots name the same class and so drive the same script entry; they differ in the
    // state value and in the states they run.
    for (uint32_t k = 0; k < 3; ++k) {
      StateHandlerBind(pool(), o_.object, o_.descriptor, k, kSlotStates[k][0], kSlotStates[k][1], kSlotStates[k][2]);
    }
  }
  uint32_t pool() { return *g_state_layer_pool; }
  StateLayerPool& Pool() { return At<StateLayerPool>(pool()); }
  // Looked up through the set on each call, so it follows a new binding. A reference kept across a
  // collection would point at the old place.
  StateHandlerRecord& Handler() { return At<StateHandlerRecord>(Set(o_.set).pool_record); }
  uint8_t State() { return Entry(o_.set, 0).state; }

  void Push(uint32_t k, uint8_t priority, uint16_t id, uint32_t value_a = 0) {
    StateLayerPush(pool(), o_.object, k, priority, value_a, 0, 0, 0.0f, 0.0f, id, 0, 0);
  }
  Records Take() {
    // Copies before clearing, so that each expectation covers just what ran since the last Take.
    Records r = records();
    records().clear();
    return r;
  }
  // The layer ids from the top down.
  std::vector<uint16_t> Stack() {
    std::vector<uint16_t> ids;
    // An index outside the layer array ends the walk, so kNoLayer in an empty handler gives an
    // empty list.
    for (uint16_t at = Handler().top; at < kStateLayerCount; at = Pool().layers[at].below) {
      ids.push_back(Pool().layers[at].layer_id);
    }
    return ids;
  }
  uint32_t FreeLayers() {
    uint32_t n = 0;
    // Free layers are chained through the same below field as stacked ones, so a layer can be in
    // one list at a time. A lost layer shows as a count under kStateLayerCount once the stacks are
    // empty.
    for (uint16_t at = Pool().free_layer; at < kStateLayerCount; at = Pool().layers[at].below) ++n;
    return n;
  }

  ScriptedObject o_;
};

TEST_F(StateLayersTest, BindingFindsTheEntryOfTheClass) {
  EXPECT_EQ(Handler().owner, o_.object);
  EXPECT_EQ(Handler().top, kNoLayer);
  // Slots 0, 1 and 2 are bound, one bit each: 1 + 2 + 4 = 7.
  EXPECT_EQ(Handler().slot_mask, 0x7u);
  EXPECT_EQ(Handler().slots[1].entry, 0);
  EXPECT_EQ(Handler().slots[1].enter_state, 3);
  Set(o_.set).entry_mask = 0x2;  // entry 0 is gone: the next entry of the class
  StateHandlerBind(pool(), o_.object, o_.descriptor, 4, 1, 2, 3);
  EXPECT_EQ(Handler().slots[4].entry, 1);
  StateHandlerBind(pool(), o_.object, NewClass(8), 5, 1, 2, 3);
  EXPECT_EQ(Handler().slots[5].entry, 2) << "no component of the class: the entry count";
  EXPECT_EQ(Pool().free_handler, 1) << "one record per object";
}

TEST_F(StateLayersTest, PushesRunTheStatesOfTheLayersThatLeaveAndTakeTheTop) {
  Push(0, 0, 10);
  EXPECT_EQ(Take(), (Records{101})) << "a base on an empty stack is entered";
  EXPECT_EQ(State(), 7);
  Push(1, 0, 11);
  EXPECT_EQ(Take(), (Records{102, 103})) << "a second base replaces the first in place";
  EXPECT_EQ(Stack(), (std::vector<uint16_t>{11}));
  EXPECT_EQ(Handler().depth, 1);
  EXPECT_EQ(State(), 8);

  // Makes slot 0 the base again: 10 replaces 11, and Take throws away the records 104 and 101.
  Push(0, 0, 10);
  Take();
  Push(1, 5, 20);
  EXPECT_EQ(Take(), (Records{102, 103})) << "the base leaves, the higher layer enters";
  EXPECT_EQ(State(), 8);
  // Priority 3 is below the top's 5 but above the base's 0, so the stack becomes 20, 30, 10.
  Push(2, 3, 30);
  EXPECT_EQ(Take(), Records{}) << "a lower layer is linked under the top and runs nothing";
  Push(2, 5, 40);
  EXPECT_EQ(Take(), Records{}) << "the same priority as the top takes it without states";
  EXPECT_EQ(Stack(), (std::vector<uint16_t>{40, 20, 30, 10}));
  EXPECT_EQ(Handler().depth, 4);

  // The result is the distance from the top, 0 for 40 and 1 for 30. The base, an unknown id and an
  // object without a handler record give the same 3, so the result can't tell them apart.
  EXPECT_EQ(StateLayerFind(o_.object, 40), 0u);
  EXPECT_EQ(StateLayerFind(o_.object, 30), 1u);
  EXPECT_EQ(StateLayerFind(o_.object, 10), 3u) << "the base is never compared";
  EXPECT_EQ(StateLayerFind(o_.object, 99), 3u);
  EXPECT_EQ(StateLayerFind(NewGameObject(ComponentSetCreate(1)), 40), 3u) << "no handler record";
}

TEST_F(StateLayersTest, PopsLeaveTheTopAndEnterTheNewTop) {
  Push(0, 0, 10);
  Push(1, 5, 20);
  Take();
  const uint32_t free_before = FreeLayers();
  Entry(o_.set, 0).entry_word = 3;  // a waiting thread holds a scratch slot
  Entry(o_.set, 0).slot_byte = 0x10;
  StateLayerPop(pool(), o_.object);
  // Slot 1 leaves with 104 before slot 0 is entered again with 101.
  EXPECT_EQ(Take(), (Records{104, 101}));
  EXPECT_EQ(State(), 7);
  EXPECT_EQ(Entry(o_.set, 0).entry_word, kEntryNotWaiting) << "the popped layer's entry gives its slot back";
  EXPECT_EQ(Entry(o_.set, 0).slot_byte & 0xF0, 0xF0);
  EXPECT_EQ(FreeLayers(), free_before + 1);
  EXPECT_EQ(Handler().depth, 1);

  // Slot 0's leave state would have recorded 102 here.
  StateLayerPop(pool(), o_.object);
  EXPECT_EQ(Take(), Records{}) << "popping the base runs nothing";
  EXPECT_EQ(Handler().top, kNoLayer);
  StateLayerPop(pool(), o_.object);
  StateLayerPopToBase(pool(), o_.object);
  EXPECT_EQ(Take(), Records{}) << "an empty stack is left alone";
  EXPECT_EQ(FreeLayers(), kStateLayerCount);
}

TEST_F(StateLayersTest, PopToBaseRunsOnlyTheTopsLeaveAndTheBasesEnter) {
  // From the top the stack is 40, 30, 20, 10. Layers 30 and 20 go without running: 30 would have
  // left with 106, and 20 shares slot 1 with 40, so its states would show as a further 103 or 104.
  Push(0, 0, 10);
  Push(1, 3, 20);
  Push(2, 4, 30);
  Push(1, 5, 40);
  Take();
  StateLayerPopToBase(pool(), o_.object);
  EXPECT_EQ(Take(), (Records{104, 101}));
  EXPECT_EQ(Stack(), (std::vector<uint16_t>{10}));
  EXPECT_EQ(Handler().depth, 1);
  EXPECT_EQ(FreeLayers(), kStateLayerCount - 1) << "the three layers above the base are free";
  EXPECT_EQ(State(), 7);
}

TEST_F(StateLayersTest, RefusedPushesWriteNothing) {
  Push(1, 5, 20);
  EXPECT_EQ(Take(), Records{});
  EXPECT_EQ(Handler().top, kNoLayer) << "a layer above a missing base is refused";
  EXPECT_EQ(Handler().depth, 0);
  EXPECT_EQ(FreeLayers(), kStateLayerCount);
  StateLayerPush(pool(), NewGameObject(ComponentSetCreate(1)), 0, 0, 0, 0, 0, 0.0f, 0.0f, 1, 0, 0);
  // kHandlerSlotCount is the first slot number out of range. Priority 0 rules out the missing base
  // as the reason for the refusal.
  Push(kHandlerSlotCount, 0, 1);
  EXPECT_EQ(FreeLayers(), kStateLayerCount) << "an unbound object and a slot past 14";

  Push(0, 0, 10);
  Take();
  Pool().free_layer = kNoLayer;  // every layer record in use
  Push(1, 5, 20);
  // The push has to find a free layer before the base leaves; otherwise 102 would show here and
  // the base would have been left with nothing to take its place.
  EXPECT_EQ(Take(), Records{});
  EXPECT_EQ(Stack(), (std::vector<uint16_t>{10}));

  // Initialising rebuilds both free lists from index 0, although a handler and a layer were still
  // in use and the layer list had been cut off.
  StatePoolInit(pool());
  for (const StateHandlerRecord& h : Pool().handlers) ASSERT_EQ(h.flags & kRecordInUse, 0);
  EXPECT_EQ(Pool().free_handler, 0);
  EXPECT_EQ(FreeLayers(), kStateLayerCount);
}

TEST_F(StateLayersTest, FreeingARecordThatIsNotInUseLeavesTheFreeListsWhole) {
  // A set that still names its record after the pool was initialised again, or frees it twice,
  // may not put the record (or a layer) on a free list a second time: it would link to itself
  // and hand the same record to two objects.
  Push(0, 0, 10);
  const uint32_t record = Set(o_.set).pool_record;
  StatePoolInit(pool());
  PoolRecordFree(pool(), record);
  EXPECT_EQ(Pool().free_handler, 0);
  // An unused handler keeps the index of the next free record in slot_mask, as an unused layer
  // does in below. Record 0 still names 1; a second free would make it name 0, itself.
  EXPECT_EQ(uint32_t(Pool().handlers[0].slot_mask), 1u);
  EXPECT_EQ(Pool().free_layer, 0);
  EXPECT_EQ(Pool().layers[0].below, 1);

  // Drops the stale address, so that the bind takes a record from the rebuilt free list.
  Set(o_.set).pool_record = 0;
  StateHandlerBind(pool(), o_.object, o_.descriptor, 0, 7, 1, 2);
  const uint32_t bound = Set(o_.set).pool_record;
  PoolRecordFree(pool(), bound);
  PoolRecordFree(pool(), bound);
  // It takes two binds to expose a broken list: a head that links to itself hands out the same
  // record both times.
  const uint32_t a = ComponentSetCreate(1);
  const uint32_t b = ComponentSetCreate(1);
  StateHandlerBind(pool(), NewGameObject(a), o_.descriptor, 0, 7, 1, 2);
  StateHandlerBind(pool(), NewGameObject(b), o_.descriptor, 0, 7, 1, 2);
  EXPECT_NE(Set(a).pool_record, Set(b).pool_record);
}

TEST_F(StateLayersTest, CollectorRelocatesOwnersAndLayerValues) {
  // Occupies space below the second pool, which can then slide down once the gap is freed.
  const uint32_t gap = core::NewLocked(150000);
  ASSERT_NE(gap, 0u);
  *g_state_layer_pool = StateLayerPoolCreate();
  const uint32_t old_pool = pool();
  const uint32_t owner = NewObject(1, 32);
  const uint32_t value = NewObject(2, 32);
  Set(o_.set).pool_record = 0;
  StateHandlerBind(pool(), o_.object, o_.descriptor, 0, 7, 1, 2);
  // Gives the record an owner whose address can change. Push still works, as the record is found
  // through the set of o_.
  Handler().owner = owner;
  Push(0, 0, 10, value);
  const uint16_t layer = Handler().top;
  // A plain number next to a relocated field has to come through unchanged.
  Pool().layers[layer].value_b = 1234;
  core::HeapFreeLocked(gap);

  SetRoots([] { app::ScriptRuntimeRelocate(); });
  core::GcCollect();

  ASSERT_LT(pool(), old_pool);
  // Ids 1 and 2 prove that the addresses lead to the same objects after the move. The layer number
  // needs no update, being an index into the pool.
  EXPECT_EQ(At<test::FixtureObject>(Pool().handlers[0].owner).id, 1u);
  EXPECT_EQ(At<test::FixtureObject>(Pool().layers[layer].value_a).id, 2u);
  EXPECT_EQ(uint32_t(Pool().layers[layer].value_b), 1234u);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::script
