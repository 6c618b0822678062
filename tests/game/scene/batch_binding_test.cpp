/*
 * Checks how a batch binding owns its instance, its source and the child bindings below it. The
 * tests create a binding, give it a source and refresh it, which builds a child for a source's
 * child emitter; deleting the top binding must then give back the references and blocks. Reference
 * counts and the heap's used bytes serve as the measure, so a test takes its own references before
 * the first reading. Further tests move a tree with the collector, cut parent links, remove a
 * binding from the renderer's lists and read a source id from a stream.
 */
#include <algorithm>
#include <vector>

#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/renderer.h"
#include "game/render/scene_bindings.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "orvix/registration/module.h"
#include "tests/game/scene/update_fixture.h"
#include "tests/support/directory_block.h"

namespace tarn::scene::test {
namespace {

class BatchBindingTest : public ParticleUpdateFixture {
 protected:
  // The summary record is allocated before the first reading and then kept, so it counts in every
  // reading and the difference between two readings is due to what ran between them.
  uint32_t UsedBytes() {
    if (summary_ == 0) summary_ = core::NewLocked(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }
  uint32_t summary_ = 0;
};

TEST_F(BatchBindingTest, ABindingTreeIsBuiltFromItsSourceAndGivenBack) {
  UsedBytes();
  const uint32_t child_source = NewSource();
  const uint32_t source = NewSource();
  // Index 3 rather than 0, so that the check on child_bindings[3] below shows that a child keeps
  // the index of its emitter entry.
  At<BatchSource>(source).child_emitters[3].source = child_source;
  render::BatchSourceAddRef(child_source);  // the entry's own reference
  render::BatchSourceAddRef(source);        // the test's
  const uint32_t before = UsedBytes();

  // Creation makes the instance along with the binding and links it back through root_binding.
  // Setting the source reaches both, which is why the count goes from 1 to 3.
  const uint32_t binding = BatchBindingCreate(0);
  ASSERT_NE(binding, 0u);
  const uint32_t instance = At<BatchBinding>(binding).instance;
  ASSERT_NE(instance, 0u);
  EXPECT_EQ(uint32_t(At<BatchInstance>(instance).root_binding), binding);
  BatchBindingSetSource(binding, source);
  EXPECT_EQ(uint32_t(At<BatchSource>(source).ref_count), 3u) << "the test, the binding and its instance";
  BatchBindingSetSource(binding, source);
  EXPECT_EQ(uint32_t(At<BatchSource>(source).ref_count), 3u) << "the same source changes nothing";

  // The child tree appears here, with the refresh.
  BatchBindingRefresh(binding);
  const uint32_t child = At<BatchInstance>(instance).child_bindings[3];
  ASSERT_NE(child, 0u);
  EXPECT_EQ(uint32_t(At<BatchBinding>(child).source), child_source);
  const uint32_t child_instance = At<BatchBinding>(child).instance;
  // The child's instance names the top instance as its root.
  EXPECT_EQ(uint32_t(At<BatchInstance>(child_instance).root_instance), instance);
  EXPECT_EQ(uint32_t(At<BatchInstance>(child_instance).source), child_source);

  BatchBindingDelete(binding);
  // From 3 back to 1: the binding and its instance have let go and the test's reference is left.
  // The child source likewise keeps the one reference of the entry that names it.
  EXPECT_EQ(uint32_t(At<BatchSource>(source).ref_count), 1u);
  EXPECT_EQ(uint32_t(At<BatchSource>(child_source).ref_count), 1u);
  EXPECT_EQ(UsedBytes(), before) << "every binding and instance block is back";
}

TEST_F(BatchBindingTest, ASourceThatIsItsOwnChildStopsAtTheDepthLimit) {
  const uint32_t source = NewSource();
  At<BatchSource>(source).child_emitters[0].source = source;
  // Two references are taken, one for the test and one for the entry in which the source names
  // itself.
  render::BatchSourceAddRef(source);
  render::BatchSourceAddRef(source);
  const uint32_t before = UsedBytes();
  const uint32_t binding = BatchBindingCreate(0);
  BatchBindingSetSource(binding, source);
  BatchBindingRefresh(binding);
  uint32_t depth = 0;
  // Counts the bindings down the chain of first children, the top one included, and ends at an
  // instance without a child. A limit of n thus gives n + 1: the top binding and n levels below
  // it.
  for (uint32_t b = binding; b != 0; ++depth) {
    b = At<BatchInstance>(At<BatchBinding>(b).instance).child_bindings[0];
  }
  EXPECT_EQ(depth, kBindingTreeDepthLimit + 1);
  // The walk over this deepest possible tree has to return as well, and it reports the tree as not
  // finished.
  EXPECT_EQ(render::BatchInstanceTreeFinished(At<BatchBinding>(binding).instance), 0u);
  BatchBindingDelete(binding);
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(BatchBindingTest, RefreshMakesAMissingInstance) {
  const uint32_t source = NewSource();
  render::BatchSourceAddRef(source);
  // A binding put together by hand, with a source but no instance, which BatchBindingCreate does
  // not leave behind.
  const uint32_t binding = Zeroed(sizeof(BatchBinding));
  At<BatchBinding>(binding).source = source;
  // The source was stored directly and not through BatchBindingSetSource, so the binding's own
  // reference is taken here. Deleting the binding gives it back, and the count ends at the test's
  // 1.
  render::BatchSourceAddRef(source);
  BatchBindingRefresh(binding);
  const uint32_t instance = At<BatchBinding>(binding).instance;
  ASSERT_NE(instance, 0u);
  EXPECT_EQ(uint32_t(At<BatchInstance>(instance).source), source);
  // A top instance names no root, unlike the child instance in the first test.
  EXPECT_EQ(uint32_t(At<BatchInstance>(instance).root_instance), 0u);
  BatchBindingDelete(binding);
  EXPECT_EQ(uint32_t(At<BatchSource>(source).ref_count), 1u);
}

TEST_F(BatchBindingTest, TheCollectorKeepsAndMovesABindingTree) {
  const uint32_t child_source = NewSource();
  const uint32_t source = NewSource();
  At<BatchSource>(source).child_emitters[0].source = child_source;
  // The reference of the emitter entry. The test takes none on the parent source, which lives
  // through the binding and its instance.
  render::BatchSourceAddRef(child_source);
  const uint32_t gap = Zeroed(4096);  // freed below, so that the collector moves what follows
  const uint32_t binding = BatchBindingCreate(0);
  BatchBindingSetSource(binding, source);
  BatchBindingRefresh(binding);
  uint32_t kept = binding;
  core::HeapFreeLocked(gap);
  // A nonzero answer is the binding's new address and replaces the old one before marking, so the
  // mark goes to where the binding is now. Zero leaves the address as it is.
  SetRoots([&] {
    if (const uint32_t moved = core::GcRelocatePointer(kept, 0); moved != 0) kept = moved;
    GcMarkBatchBinding(kept);
  });
  core::GcCollect();
  EXPECT_NE(kept, binding) << "the binding moved into the gap";
  // From here on addresses are read again starting from kept, since the ones taken before the
  // collection may be out of date.
  const uint32_t instance = At<BatchBinding>(kept).instance;
  EXPECT_EQ(uint32_t(At<BatchInstance>(instance).root_binding), kept);
  const uint32_t child = At<BatchInstance>(instance).child_bindings[0];
  ASSERT_NE(child, 0u);
  const uint32_t moved_child_source = At<BatchBinding>(child).source;
  // The source's entry and the child binding refer to the same child source, so both must hold the
  // same address after the move.
  EXPECT_EQ(uint32_t(At<BatchSource>(At<BatchBinding>(kept).source).child_emitters[0].source), moved_child_source);
  // Three holders: the emitter entry, the child binding and the child's instance. Moving them must
  // not change the count.
  EXPECT_EQ(uint32_t(At<BatchSource>(moved_child_source).ref_count), 3u);
  BatchBindingDelete(kept);
}

TEST_F(BatchBindingTest, TreeClearingCutsOnlyLinksToTheSlot) {
  const uint32_t source = NewSource();
  const uint32_t parent = Zeroed(sizeof(BatchSlot)), other = Zeroed(sizeof(BatchSlot));
  // Makes a binding with an instance of two slots, the first linked to parent and the second to
  // other, so one call can show both the link that is cut and the one that stays.
  auto tree = [&](uint32_t with_source) {
    const uint32_t binding = Zeroed(sizeof(BatchBinding));
    const uint32_t instance = Zeroed(sizeof(BatchInstance));
    const uint32_t slots = Zeroed(2 * sizeof(BatchSlot));
    At<BatchBinding>(binding) = {with_source, instance, 0};
    At<BatchInstance>(instance).slots = slots;
    At<BatchInstance>(instance).slot_count = 2;
    At<BatchSlot>(slots).parent_slot = parent;
    At<BatchSlot>(slots + sizeof(BatchSlot)).parent_slot = other;
    return binding;
  };
  const uint32_t root = tree(source), child = tree(source), unsourced = tree(0);
  const uint32_t root_instance = At<BatchBinding>(root).instance;
  At<BatchInstance>(root_instance).child_bindings[2] = child;
  // Its first slot links to parent too, but the binding has no source, so the walk passes it by
  // and the link stays.
  At<BatchInstance>(root_instance).child_bindings[5] = unsourced;
  At<BatchInstance>(root_instance).child_bindings[6] = child;  // shares an instance: visited twice
  InstanceTreeClearParent(root, parent);
  for (const auto& [binding, cleared] : {std::pair{root, true}, {child, true}, {unsourced, false}}) {
    const uint32_t slots = At<BatchInstance>(At<BatchBinding>(binding).instance).slots;
    EXPECT_EQ(uint32_t(At<BatchSlot>(slots).parent_slot), cleared ? 0u : parent) << binding;
    EXPECT_EQ(uint32_t(At<BatchSlot>(slots + sizeof(BatchSlot)).parent_slot), other);
  }
  // A tree that names itself stops at the depth limit.
  At<BatchInstance>(root_instance).child_bindings[0] = root;
  // The first pass cut this link, so it is set again to show that the second walk both ends and
  // does its work.
  At<BatchSlot>(At<BatchInstance>(root_instance).slots).parent_slot = parent;
  InstanceTreeClearParent(root, parent);
  EXPECT_EQ(uint32_t(At<BatchSlot>(At<BatchInstance>(root_instance).slots).parent_slot), 0u);
}

TEST_F(BatchBindingTest, TheRendererListsLoseEveryOccurrence) {
  const uint32_t renderer = Zeroed(sizeof(render::SceneRenderer));
  *render::g_renderer = renderer;
  render::SceneRenderer& r = At<render::SceneRenderer>(renderer);
  // The neighbouring 7s matter: when one is taken out and another moves into its place, that place
  // has to be looked at again. Three of five entries go, leaving 9 and 5; the other list loses its
  // single entry and ends empty.
  const std::vector<uint32_t> draw = {7, 9, 7, 7, 5}, kept = {7};
  for (auto [list, words] : {std::pair{&r.pointer_list_b, draw}, {&r.pointer_list_a, kept}}) {
    list->data = Zeroed(uint32_t(words.size()) * 4);
    list->capacity = uint16_t(words.size());
    list->count = uint16_t(words.size());
    for (size_t i = 0; i < words.size(); ++i) At<orvix::be<uint32_t>>(list->data + uint32_t(i) * 4) = words[i];
  }
  render::SceneRemoveBinding(0, 7);
  ASSERT_EQ(uint32_t(r.pointer_list_b.count), 2u);
  std::vector<uint32_t> left = {At<orvix::be<uint32_t>>(r.pointer_list_b.data),
                                At<orvix::be<uint32_t>>(r.pointer_list_b.data + 4)};
  // Sorted because the order of the remaining entries is not part of the check.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<uint32_t>{5, 9}));
  EXPECT_EQ(uint32_t(r.pointer_list_a.count), 0u);
  *render::g_renderer = 0;
}

TEST_F(BatchBindingTest, ASourceIdIsReadFromTheStream) {
  tarnbrumo_RegisterFunctions(&function_table());  // the deferred rebuild runs through its guest address
  const uint32_t dir = Zeroed(sizeof(core::IdRegistry));
  *core::g_object_directory = dir;
  const uint32_t registry = Zeroed(sizeof(core::ResourceRegistry));
  core::ResourceRegistryInit(registry);
  *core::g_resource_registry = registry;
  const uint8_t placeholder[4] = {0xAA, 0xBB, 0xCC, 0xDD};
  const struct {
    const char* name;
    uint32_t id;
    bool pool_empty;
  } cases[] = {
      {"no source: eight bytes read, nothing bound", 0xFFFFFFFF, false},
      {"an id the registry does not hold: the deferred rebuild runs", 0x1234, false},
      {"no deferred call to be had: rebuilt at once", 0x1234, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stream holds the 4-byte id and then 4 placeholder bytes. Both are consumed in all three
    // cases, so whatever is read next starts at the right place whether or not the source was
    // found.
    const uint32_t block = tarn::test::DirectoryBlockPut(At<core::IdRegistry>(dir), std::vector<uint32_t>{c.id}, placeholder);
    const uint32_t binding = BatchBindingCreate(0);
    // Remembered so that the empty-pool case can put the free list back before the binding is
    // deleted and the next case runs.
    const uint32_t free_calls = At<core::ResourceRegistry>(registry).deferred_free;
    if (c.pool_empty) At<core::ResourceRegistry>(registry).deferred_free = 0;
    EXPECT_EQ(BatchBindingReadSource(binding), 1u);
    const core::IdRegistry& d = At<core::IdRegistry>(dir);
    EXPECT_EQ(d.block_cursor, d.payload_start + 4);
    EXPECT_EQ(d.word_table, d.payload_start) << "the id was read";
    // Still unbound in the cases with an id, as this registry was set up without entries.
    EXPECT_EQ(uint32_t(At<BatchBinding>(binding).source), 0u);
    EXPECT_EQ(uint32_t(At<core::ResourceRegistry>(registry).deferred_in_use), 0u) << "no deferred call is left open";
    At<core::ResourceRegistry>(registry).deferred_free = free_calls;
    BatchBindingDelete(binding);
    core::HeapFreeLocked(block);
  }
  *core::g_resource_registry = 0;
  *core::g_object_directory = 0;
}

}  // namespace
}  // namespace tarn::scene::test
