/*
 * Checks the slot clearing, the live counts, the finished test and the child-binding update of
 * batch instances, on instances laid out by hand in the guest heap. The fixture's helpers write
 * the slot array, the live-bit words and the bindings directly, so a test can set up states where
 * these disagree. The first two tests work on such hand-made instances and trees; the last goes
 * through the real create, set-source, update and delete calls, because it follows reference
 * counts. Instances point to child bindings, and each binding names a source and the instance that
 * runs it, which is the path the tree walks take.
 */
#include "game/render/effects/effect_instance.h"
#include "tests/game/scene/update_fixture.h"

namespace tarn::scene::test {
namespace {

class InstanceSlotsTest : public ParticleUpdateFixture {
 protected:
  // An instance of source with n zeroed slots and their live-bit words.
  uint32_t WithSlots(uint32_t source, int32_t n) {
    const uint32_t instance = Zeroed(sizeof(BatchInstance));
    BatchInstance& in = At<BatchInstance>(instance);
    in.source = source;
    in.slot_count = n;
    in.slots = Zeroed(uint32_t(n) * sizeof(BatchSlot));
    // One 32-bit word covers 32 slots, and the extra word covers the remainder: 40 slots give (40
    // >> 5) + 1 = 2 words, 4 slots give 1. A multiple of 32 gets one word more than its slots use.
    in.live_bits = Zeroed((uint32_t(n >> 5) + 1) * 4);
    return instance;
  }
  // Sets the live bit, raises the count and stores the state byte as three separate facts, so the
  // byte passed in may contradict the bit. The count goes up on every call without a look at the
  // bit, so mark a slot once only. Slot 33 lands in the second word (offset 4) as bit 1.
  void SetLive(uint32_t instance, uint32_t i, uint8_t flags) {
    BatchInstance& in = At<BatchInstance>(instance);
    orvix::be<uint32_t>& word = At<orvix::be<uint32_t>>(in.live_bits + (i >> 5) * 4);
    word = uint32_t(word) | (1u << (i & 31));
    in.live_count = in.live_count + 1;
    At<BatchSlot>(in.slots + i * sizeof(BatchSlot)).flags = flags;
  }
  uint32_t Slot(uint32_t instance, uint32_t i) { return At<BatchInstance>(instance).slots + i * sizeof(BatchSlot); }
  // Writes the binding straight into entry k and takes no reference on the source, so trees built
  // this way are no use for checking reference counts.
  uint32_t Bind(uint32_t parent, uint32_t k, uint32_t source, uint32_t child) {
    const uint32_t binding = Zeroed(sizeof(BatchBinding));
    At<BatchBinding>(binding) = {source, child, 0};
    At<BatchInstance>(parent).child_bindings[k] = binding;
    return binding;
  }
};

// Slots 1 and 33 are the ones killed; slots 5 and 6 are not live and serve only as holders of
// parent links, one to each killed slot. Both killed slots lose their bit and state byte, but only
// the link to slot 1, whose state byte had the live bit, is cut.
TEST_F(InstanceSlotsTest, KillingSlotsCutsTheLinksOfLiveOnes) {
  const uint32_t source = NewSource();
  const uint32_t instance = WithSlots(source, 40);
  SetLive(instance, 1, kSlotLive | kSlotFresh);
  SetLive(instance, 33, kSlotSpawned);  // live bit set, state byte without the live bit
  const uint32_t binding = Zeroed(sizeof(BatchBinding));
  At<BatchBinding>(binding) = {source, instance, 0};
  At<BatchInstance>(instance).root_binding = binding;
  At<BatchSlot>(Slot(instance, 5)).parent_slot = Slot(instance, 1);
  At<BatchSlot>(Slot(instance, 6)).parent_slot = Slot(instance, 33);
  render::ProcessDirtySlots(instance);
  EXPECT_EQ(int32_t(At<BatchInstance>(instance).live_count), 0);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(At<BatchInstance>(instance).live_bits)), 0u);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(At<BatchInstance>(instance).live_bits + 4)), 0u);
  EXPECT_EQ(At<BatchSlot>(Slot(instance, 1)).flags, 0);
  EXPECT_EQ(At<BatchSlot>(Slot(instance, 33)).flags, 0);
  EXPECT_EQ(uint32_t(At<BatchSlot>(Slot(instance, 5)).parent_slot), 0u) << "a live slot is unlinked";
  EXPECT_EQ(uint32_t(At<BatchSlot>(Slot(instance, 6)).parent_slot), Slot(instance, 33)) << "not without its live bit";

  // A live count of 0 touches no slot, whatever the bits say.
  SetLive(instance, 2, kSlotLive);
  // The count is cleared by hand while bit and state byte stay set, so the unchanged byte below
  // shows that the count alone decides whether slots are looked at.
  At<BatchInstance>(instance).live_count = 0;
  render::ProcessDirtySlots(instance);
  EXPECT_EQ(At<BatchSlot>(Slot(instance, 2)).flags, kSlotLive);
}

TEST_F(InstanceSlotsTest, TheTreeTestsWalkTheChildInstances) {
  const uint32_t running = NewSource();
  const uint32_t burst = NewSource();
  At<BatchSource>(burst).flags = 0x1;  // burst only
  const uint32_t root = WithSlots(burst, 4), child = WithSlots(running, 4), grandchild = WithSlots(burst, 4);
  // Entry 7 is used with entries 0 to 6 left null, so the walk has to step over empty entries and
  // not stop at the first one.
  Bind(root, 7, running, child);
  Bind(child, 0, burst, grandchild);
  SetLive(root, 0, kSlotLive);
  SetLive(child, 1, kSlotLive);
  SetLive(child, 2, kSlotLive);
  SetLive(grandchild, 3, kSlotLive);
  // 1 slot in the root, 2 in the child and 1 in the grandchild.
  EXPECT_EQ(render::BatchInstanceLiveCount(root), 4u);
  EXPECT_EQ(render::BatchInstanceLiveCount(grandchild), 1u);
  EXPECT_EQ(render::BatchInstanceTreeFinished(root), 0u) << "the child is a running emitter";
  At<BatchInstance>(child).stopped = 1;
  // The tree counts as finished although its four slots are still marked live: the result depends
  // on whether an instance can still emit, not on what is left alive.
  EXPECT_EQ(render::BatchInstanceTreeFinished(root), 1u);
  At<BatchInstance>(child).stopped = 0;
  At<BatchSource>(running).slot_count = 0;
  EXPECT_EQ(render::BatchInstanceTreeFinished(root), 1u) << "a source without slots emits nothing";
  // The root's own slot is still counted, so the total falls from 4 to 1.
  At<BatchInstance>(root).source = 0;
  EXPECT_EQ(render::BatchInstanceLiveCount(root), 1u) << "without a source the children are not counted";
}

TEST_F(InstanceSlotsTest, ChildBindingsFollowTheSourcesEntries) {
  const uint32_t a = NewSource(), b = NewSource(), parent_source = NewSource();
  // These references belong to the test. They keep each source's count at 1 once the bindings let
  // go, which is the value the checks below look for.
  for (uint32_t s : {a, b, parent_source}) render::BatchSourceAddRef(s);
  At<BatchSource>(parent_source).child_emitters[1].source = a;
  const uint32_t binding = BatchBindingCreate(0);
  BatchBindingSetSource(binding, parent_source);
  const uint32_t instance = At<BatchBinding>(binding).instance;
  // The update makes the child binding at the same index as the source's entry, here 1, and the
  // later updates compare against that entry again.
  render::BatchBindingsUpdate(instance);
  const uint32_t child = At<BatchInstance>(instance).child_bindings[1];
  ASSERT_NE(child, 0u);
  EXPECT_EQ(uint32_t(At<BatchBinding>(child).source), a);
  At<BatchSource>(parent_source).child_emitters[1].source = b;
  render::BatchBindingsUpdate(instance);
  EXPECT_EQ(uint32_t(At<BatchInstance>(instance).child_bindings[1]), child) << "the binding is kept";
  EXPECT_EQ(uint32_t(At<BatchBinding>(child).source), b) << "and given the new source";
  // Back to the test's own reference: changing the binding's source released the old one.
  EXPECT_EQ(uint32_t(At<BatchSource>(a).ref_count), 1u);
  At<BatchSource>(parent_source).child_emitters[1].source = 0;
  render::BatchBindingsUpdate(instance);
  EXPECT_EQ(uint32_t(At<BatchInstance>(instance).child_bindings[1]), 0u);
  EXPECT_EQ(uint32_t(At<BatchSource>(b).ref_count), 1u) << "the deleted binding released its source";
  BatchBindingDelete(binding);
  EXPECT_EQ(uint32_t(At<BatchSource>(parent_source).ref_count), 1u);
}

}  // namespace
}  // namespace tarn::scene::test
