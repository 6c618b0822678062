// Batch instances: creation's fields and counters, builds that change, keep or drop the source
// (references, slot count, copied values, status bits on the instance or its root), slot counts
// past the limit, and the collector moving an instance with its source, slots and bindings.
#include "game/render/batch_instance.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "game/render/effects/batch_source_refs.h"
#include "game/render/effects/effect_template.h"
#include "game/core/guest_ref.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/effects/batch_source.h"
#include "game/scene/particles/batch_binding.h"
#include "game/scene/particles/batch_slot.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/heap_walker.h"
#include "tests/support/log_capture.h"
#include "tools/particle_data/particle_data_writer.h"

namespace tarn::render {
namespace {

// Sources are written with a different value in each field a test checks, so a build that copies
// the wrong one shows up. Records are read back from guest memory by address; after a collection
// the old addresses are stale, and the tests go on from the new address the root holds.
class BatchInstanceTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    // The image range is committed before the three initialisers run, so that whatever they set up
    // at image addresses has memory behind it.
    CommitOrFail(orvix::ppc::kImageBase, orvix::ppc::kImageSize);
    render::BatchSourceLockStaticInit();
    render::EffectSectionStaticInit();
    render::EffectTitleConstantsStaticInit();
  }
  // The default of one reference stands for the test itself. A build raises the count to 2 and
  // dropping the source brings it back to 1, so the source outlives the instance's use of it and
  // can still be read.
  uint32_t Source(int32_t slots, uint16_t refs = 1) {
    tools::EffectSourceDesc d;
    // The key at 0 holds the values a build copies: launch_velocity_min.y becomes -2 from
    // velocity_a and launch_velocity_max.z becomes 3 from velocity_b. The zero keys at 1 would
    // give 0 if the wrong key were read.
    d.velocity_a = {{{-1, -2, -3}, 0}, {{0, 0, 0}, 1}};
    d.velocity_b = {{{1, 2, 3}, 0}, {{0, 0, 0}, 1}};
    d.slot_count = slots;
    d.ref_count = refs;
    const uint32_t source = tools::WriteEffectSource(d);
    BatchSource& s = At<BatchSource>(source);
    s.burst_min = 3;
    s.burst_max = 9;
    s.emission_kind = 2;
    s.colour_min = SourceVec4{0.1f, 0.2f, 0.3f, 0.4f};
    s.emission_origin = SourceVec4{5, 6, 7, 0};
    return source;
  }
  BatchInstance& Inst(uint32_t i) { return At<BatchInstance>(i); }
  // The summary record is itself a live block while the heap is summed, so two readings include it
  // alike and their difference is what the test left behind.
  uint32_t UsedBytes() {
    const uint32_t r = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(r);
    const uint32_t used = At<core::HeapSummaryRecord>(r).used_bytes;
    core::HeapFreeLocked(r);
    return used;
  }
};

TEST_F(BatchInstanceTest, CreationStartsEmptyWithAnIdentityMatrix) {
  *kBatchInstanceCount = 4;
  *kBatchInstanceBytes = 0;
  // 0x4444 is no block: the test checks that creation stores the word it was given as the root
  // binding.
  const uint32_t i = BatchInstanceCreate(0x4444);
  ASSERT_NE(i, 0u);
  const BatchInstance& b = Inst(i);
  EXPECT_EQ(uint32_t(b.root_binding), 0x4444u);
  EXPECT_EQ(uint32_t(b.source), 0u);
  EXPECT_EQ(int32_t(b.slot_count), 0);
  EXPECT_EQ(float(b.matrix.m[2][2]), 1.0f);
  EXPECT_EQ(float(b.matrix.m[3][0]), 0.0f);
  for (const auto& c : b.child_bindings) EXPECT_EQ(uint32_t(c), 0u);
  EXPECT_EQ(uint32_t(*kBatchInstanceCount), 5u);
  // The byte counter started at 0, so 384 is what one creation adds; the instance counter goes
  // from 4 to 5.
  EXPECT_EQ(uint32_t(*kBatchInstanceBytes), 384u);
}

// The source's count is followed through three builds: 1 to 2 when the instance takes it, still 2
// when the same source is built again, and back to 1 when the instance is built with no source.
TEST_F(BatchInstanceTest, BuildsTakeKeepAndDropTheSource) {
  const uint32_t source = Source(12);
  const uint32_t i = BatchInstanceCreate(0);
  BatchInstanceBuild(i, source);
  EXPECT_EQ(uint32_t(Inst(i).source), source);
  EXPECT_EQ(At<BatchSource>(source).ref_count, 2);
  EXPECT_EQ(int32_t(Inst(i).slot_count), 12);
  EXPECT_EQ(float(Inst(i).launch_velocity_min.y), -2.0f);
  EXPECT_EQ(float(Inst(i).launch_velocity_max.z), 3.0f);
  EXPECT_EQ(int32_t(Inst(i).burst_max), 9);
  EXPECT_EQ(int32_t(Inst(i).emission_kind), 2);
  EXPECT_EQ(float(Inst(i).colour_min[3]), 0.4f);
  // emission_origin {5, 6, 7, 0} arrives as the instance's offset, hence 6 at index 1.
  EXPECT_EQ(float(Inst(i).offset[1]), 6.0f);
  EXPECT_EQ(float(Inst(i).size_scale), 1.0f);
  EXPECT_EQ(Inst(i).status & kBatchFinished, 0u);  // a source to emit from

  // The same source: the slots stay, only the status is recomputed.
  BatchInstanceAllocSlots(i);
  // The slot array comes from its own call, not from the build. Its address is kept to prove that
  // building again with the same source does not allocate another array.
  const uint32_t slots = Inst(i).slots;
  ASSERT_NE(slots, 0u);
  // The first build left kBatchFinished clear. With stopped set, recomputing gives finished and
  // complete, so the change of status proves that the second build did run although the slots and
  // the count stayed as they were.
  Inst(i).stopped = 1;
  BatchInstanceBuild(i, source);
  EXPECT_EQ(uint32_t(Inst(i).slots), slots);
  EXPECT_EQ(At<BatchSource>(source).ref_count, 2);
  EXPECT_EQ(uint32_t(Inst(i).status), uint32_t(kBatchFinished | kBatchComplete));

  // No source: the reference and the slots go, nothing is copied.
  BatchInstanceBuild(i, 0);
  EXPECT_EQ(At<BatchSource>(source).ref_count, 1);
  EXPECT_EQ(uint32_t(Inst(i).slots), 0u);
  EXPECT_EQ(int32_t(Inst(i).slot_count), 0);
  // The test's own reference is still counted here, so the source has to be given back by hand.
  tools::FreeEffectSource(source);
}

// The count of -5 is corrected in the source as well as in the instance, so a later build from
// that source starts from 0.
TEST_F(BatchInstanceTest, NegativeSlotCountsBecomeZeroAndParentsTakeTheStatus) {
  const uint32_t source = Source(-5);
  const uint32_t root = BatchInstanceCreate(0);
  const uint32_t i = BatchInstanceCreate(0);
  Inst(i).root_instance = root;
  Inst(i).status = 0x70;
  // Both records start with 0x70 in the high bits. The root also has its low three bits set, so
  // that a recomputation that clears one of them can be seen.
  Inst(root).status = 0x77;
  BatchInstanceBuild(i, source);
  EXPECT_EQ(At<BatchSource>(source).slot_count, 0);
  EXPECT_EQ(int32_t(Inst(i).slot_count), 0);
  // An instance with a root leaves its own status alone; the recomputed bits go to the root
  // instead.
  EXPECT_EQ(uint32_t(Inst(i).status), 0x70u);
  EXPECT_EQ(Inst(root).status & ~7u, 0x70u);  // only bits 1, 2 and 4 of the root are recomputed
  EXPECT_EQ(Inst(root).status & kBatchRestarted, 0u);
  BatchInstanceBuild(i, 0);
  tools::FreeEffectSource(source);
}

TEST_F(BatchInstanceTest, ASlotCountPastTheLimitGetsNoArrayAndIsCorrectedInTheSource) {
  // Sized in 32 bits, 6,710,887 slots were a 384-byte array that eight emissions overran: each
  // count runs in a child of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The counts are the first one past the limit, one whose byte size wraps, and the largest the
  // field holds. With slots of 640 bytes, 6,710,887 × 640 = 4,294,967,680, which is 2^32 + 384.
  for (const int32_t count : {kBatchSourceSlotLimit + 1, 6'710'887, std::numeric_limits<int32_t>::max()}) {
    // Returns what went wrong, or an empty text. The body runs in a child process, where a failed
    // EXPECT would not count for the parent, so the result has to travel as an exit code.
    auto run = [&]() -> std::string {
      orvix::test::LogCapture log;
      const uint32_t source = Source(count);
      At<BatchSource>(source).render_object = core::NewLockedZeroed(16);  // something to draw
      const uint32_t frame = core::NewLockedZeroed(sizeof(math::Matrix44));
      math::Store(At<math::Matrix44>(frame), math::kIdentity);
      const uint32_t i = BatchInstanceCreate(0);
      BatchInstanceBuild(i, source);
      for (int k = 0; k < 8; ++k) BatchInstanceEmitOne(i, 0, frame, 0, float(k), 1, 1);
      // The heap is checked before the fields: a write past a small array lands in the
      // neighbouring blocks, and the later reads would mean little if the heap were already
      // damaged.
      if (const ::testing::AssertionResult heap = test::CheckHeapInvariants(); !heap) return heap.message();
      if (Inst(i).slots != 0 || Inst(i).live_count != 0) return "slots were allocated";
      if (At<BatchSource>(source).slot_count != 0) return "the source kept its count";
      // The build and the eight emissions share one log, so a count of 1 also shows that the
      // emissions do not repeat the report.
      if (log.Count("pass the limit") != 1) return "not reported once";
      return "";
    };
    // _Exit ends the child without running destructors or the fixture's TearDown; the text on
    // stderr is what the parent prints when the exit code is not 0.
    EXPECT_EXIT(
        {
          const std::string problem = run();
          std::fputs(problem.c_str(), stderr);
          std::_Exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << count << " slots";
  }
}

TEST_F(BatchInstanceTest, TheLastReferenceFreesTheSourceAndTheHeapComesBack) {
  // Taken before the source exists, so the final comparison covers the source, its key arrays, the
  // slots and the instance together.
  const uint32_t before = UsedBytes();
  tools::EffectSourceDesc d;  // no tracks or ranges: the source's storage is its own
  d.slot_count = 4;
  const uint32_t source = tools::WriteEffectSource(d);
  *scene::kKeyDataBytes = 0;
  // One key array belongs to the source itself and the other to its child emitter 3, so freeing
  // the source has to walk the emitters too. Both are counted in kKeyDataBytes, which must return
  // to 0.
  BatchTrackInitDefault(0, source + uint32_t(offsetof(BatchSource, array156)), 3, 1, 1, 0);
  BatchTrackInitDefault(0, source + uint32_t(offsetof(BatchSource, child_emitters[3].rate_b)), 3, 0, 0, 0);
  const uint32_t i = BatchInstanceCreate(0);
  BatchInstanceBuild(i, source);
  BatchInstanceAllocSlots(i);
  ASSERT_NE(uint32_t(Inst(i).slots), 0u);
  BatchInstanceBuild(i, 0);  // the instance held the only reference
  // Building with no source gives up the slots and the source but not the instance's own block,
  // which is freed here.
  core::HeapFreeLocked(i);
  EXPECT_EQ(uint32_t(*scene::kKeyDataBytes), 0u);
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(BatchInstanceTest, TheCollectorMovesAnInstanceWithItsSourceSlotsAndBindings) {
  // This block is allocated first and freed just before the collection, which leaves a gap for the
  // later blocks to move into. Without it nothing would move and the checks would prove nothing.
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t source = Source(3);
  const uint32_t binding = core::NewLockedZeroed(sizeof(scene::BatchBinding));
  const uint32_t child = core::NewLockedZeroed(sizeof(scene::BatchBinding));
  const uint32_t i = BatchInstanceCreate(binding);
  // The binding and the instance point at each other, so marking has to cope with a cycle and
  // update both ends.
  At<scene::BatchBinding>(binding).instance = i;
  BatchInstanceBuild(i, source);
  BatchInstanceAllocSlots(i);
  const uint32_t slots = Inst(i).slots;
  // Slot 1 follows slot 0.
  At<scene::BatchSlot>(slots + sizeof(scene::BatchSlot)).parent_slot = slots;
  Inst(i).child_bindings[5] = child;
  core::HeapFreeLocked(hole);
  const size_t root = AddRoot(i, test::FieldKind::kWord);
  // The callback runs inside GcCollect. The instance's own marking step is what reaches its
  // source, slots and bindings from the address in the root.
  SetRoots([&] {
    MarkRootArray();
    GcMarkBatchInstance(Root(root));
  });
  core::GcCollect();
  const uint32_t moved = Root(root);
  ASSERT_NE(moved, i);
  const BatchInstance& b = Inst(moved);
  const uint32_t moved_source = b.source;
  EXPECT_NE(moved_source, source);
  EXPECT_EQ(int32_t(At<BatchSource>(moved_source).slot_count), 3);
  EXPECT_EQ(float(At<orvix::be<float>>(At<BatchSource>(moved_source).velocity_b.keys + 4)), 2.0f);
  const uint32_t moved_slots = b.slots;
  EXPECT_NE(moved_slots, slots);
  // The link from slot 1 to slot 0 points into the array itself, so it must follow the array to
  // its new address.
  EXPECT_EQ(uint32_t(At<scene::BatchSlot>(moved_slots + sizeof(scene::BatchSlot)).parent_slot), moved_slots);
  const uint32_t moved_binding = b.root_binding;
  EXPECT_NE(moved_binding, binding);
  EXPECT_EQ(uint32_t(At<scene::BatchBinding>(moved_binding).instance), moved);
  EXPECT_NE(uint32_t(b.child_bindings[5]), child);
  EXPECT_NE(uint32_t(b.child_bindings[5]), 0u);
}

TEST_F(BatchInstanceTest, SourceMarksRebaseBakedTracksAndRelocateKeyArrays) {
  const uint32_t hole = core::NewLocked(4096);
  tools::EffectSourceDesc d;
  const uint32_t source = tools::WriteEffectSource(d);
  const uint32_t child = tools::WriteEffectSource(d);
  const uint32_t baked = core::NewLockedZeroed(64);
  BatchSource& s = At<BatchSource>(source);
  s.baked_block = baked;
  // The track points 24 bytes into the baked block and owns no block of its own. It has to be
  // shifted by the same distance as the block, so the expected address is the moved block plus 24.
  s.size_b = scene::KeyTrack{2, baked + 24};
  At<scene::Vec2Key>(baked + 24 + 12) = scene::Vec2Key{7, 8, 1};
  BatchTrackInitDefault(0, source + uint32_t(offsetof(BatchSource, array312)), 2, 4, 5, 6);
  // The default key pair is shared and is no block of this source, so its address must come
  // through the collection unchanged.
  At<scene::KeyArray>(source + uint32_t(offsetof(BatchSource, array156))).keys = scene::kDefaultKeyPair.address();
  s.child_emitters[2].source = child;
  s.child_emitters[9].source = source;  // names itself: marked once
  core::HeapFreeLocked(hole);
  const size_t root = AddRoot(source, test::FieldKind::kWord);
  SetRoots([&] {
    MarkRootArray();
    GcMarkBatchSource(Root(root), 0);
  });
  core::GcCollect();
  const uint32_t moved = Root(root);
  ASSERT_NE(moved, source);
  const BatchSource& m = At<BatchSource>(moved);
  const uint32_t moved_baked = m.baked_block;
  EXPECT_NE(moved_baked, baked);
  EXPECT_EQ(uint32_t(m.size_b.keys), moved_baked + 24);
  // A Vec2Key takes 12 bytes, so +12 is the second key, written as {7, 8, 1}; reading 8 shows that
  // the contents moved along with the pointer.
  EXPECT_EQ(float(At<scene::Vec2Key>(uint32_t(m.size_b.keys) + 12).y), 8.0f);
  // A track without keys stays null instead of being shifted like the baked one.
  EXPECT_EQ(uint32_t(m.colour_a.keys), 0u);
  EXPECT_EQ(uint32_t(m.array156.keys), scene::kDefaultKeyPair.address());
  EXPECT_EQ(float(At<scene::TrackKey>(m.array312.keys).value[2]), 6.0f);
  EXPECT_EQ(uint32_t(m.child_emitters[9].source), moved);
  EXPECT_NE(uint32_t(m.child_emitters[2].source), child);
  EXPECT_NE(uint32_t(m.child_emitters[2].source), 0u);
}

}  // namespace
}  // namespace tarn::render
