// Effect templates in memory: the defaults of a fresh record, the baked tables (sizes, alignment,
// the finishing step's derived bits), reference counts with the last release, and the collector
// moving a baked block.
#include "game/render/effects/effect_template.h"

#include <cmath>
#include <limits>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/batch_source_refs.h"
#include "game/render/effects/effect_spawn.h"
#include "game/scene/particles/key_array.h"
#include "game/scene/particles/key_track.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::render {
namespace {

using scene::KeyArray;
using scene::TrackKey;

// Builds on the collector fixture, so heap blocks, roots and forced collections are at hand. The
// helpers create templates with known keys and can starve the heap. The running total in
// kKeyDataBytes starts each test at 0, which lets the tests compare it with absolute numbers such
// as 2912.
class EffectTemplateTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    // Guest globals sit at fixed addresses, so their memory is committed before the static inits
    // run and before the key byte total is written.
    CommitOrFail(orvix::ppc::kImageBase, orvix::ppc::kImageSize);
    BatchSourceLockStaticInit();
    EffectTitleConstantsStaticInit();
    *scene::kKeyDataBytes = 0;
  }
  // A fresh template with its defaults and reference count.
  uint32_t Fresh(uint16_t refs = 1) {
    // The template comes with heap keys of its own, and the caller has to release it as often as
    // refs says before those keys go back.
    const uint32_t source = core::NewLocked(sizeof(BatchSource));
    EXPECT_NE(source, 0u);
    BatchSourceInit(source);
    S(source).ref_count = refs;
    BatchSourceClearBaked(source);
    return source;
  }
  BatchSource& S(uint32_t source) { return At<BatchSource>(source); }
  KeyArray& Array(uint32_t source, uint32_t offset) { return At<KeyArray>(source + offset); }
  // Gives the array n keys whose value i is 10 × key + i and whose time is the key's index.
  void SetKeys(uint32_t source, uint32_t offset, uint16_t n) {
    const uint32_t array = source + offset;
    // The old keys go first, which takes their bytes off the total. With n at 0 the array then
    // stays empty.
    scene::KeyArrayRelease(array);
    KeyArray& a = Array(source, offset);
    if (n == 0) return;
    // These keys bypass the array's own growth, so the byte total is raised by hand: 28 bytes a
    // key (five values, a time and a word). Without that, the later release would take off bytes
    // that were never counted.
    const uint32_t keys = core::NewLockedZeroed(n * uint32_t(sizeof(TrackKey)));
    ASSERT_NE(keys, 0u);
    a.keys = keys;
    a.count = n;
    a.capacity = n;
    *scene::kKeyDataBytes = uint32_t(*scene::kKeyDataBytes) + n * uint32_t(sizeof(TrackKey));
    for (uint32_t k = 0; k < n; ++k) {
      TrackKey& key = At<TrackKey>(keys + k * uint32_t(sizeof(TrackKey)));
      // Key 1 gets the values 10 to 14 and the time 1. Its word stays 0 from the zeroed block.
      for (uint32_t i = 0; i < 5; ++i) key.value[i] = float(10 * k + i);
      key.time = float(k);
    }
  }
  // Finds baked table k inside the template. The table's keys field is an absolute address into
  // the baked block, not an offset.
  scene::KeyTrack& Table(uint32_t source, uint32_t k) {
    return At<scene::KeyTrack>(source + kBatchSourceTracksOffset + k * uint32_t(sizeof(scene::KeyTrack)));
  }
  // Leaves the heap unable to serve a request: free address space is reserved first so that it
  // cannot grow, then blocks of 1 MiB, 512 KiB and so on down to 16 bytes are taken until each
  // size fails. Unexhaust has to follow before the test goes on with the heap.
  void Exhaust() {
    ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
    for (uint32_t size = 0x100000; size >= 16; size /= 2) {
      while (const uint32_t block = core::NewLocked(size)) filler_.push_back(block);
    }
  }
  void Unexhaust() {
    // The filler list is the one record of these blocks, so they are freed before it is cleared,
    // and the address space is opened again last.
    for (uint32_t block : filler_) core::HeapFreeLocked(block);
    filler_.clear();
    UnblockFreeSpace();
  }
  std::vector<uint32_t> filler_;
};

TEST_F(EffectTemplateTest, AFreshTemplateHoldsItsDefaults) {
  const uint32_t source = Fresh();
  const BatchSource& s = S(source);
  // Every one of the fifty-two arrays: two keys of equal values, times 0 and 1, words 6 and 10.
  std::vector<uint32_t> arrays(std::begin(kBatchSourceKeyArrayOffsets), std::end(kBatchSourceKeyArrayOffsets));
  // Child emitters keep two rate arrays each, which the offset table does not list, so their
  // offsets are worked out here.
  for (uint32_t k = 0; k < kBatchSourceChildEmitters; ++k) {
    arrays.push_back(uint32_t(offsetof(BatchSource, child_emitters) + k * sizeof(ChildEmitter) + offsetof(ChildEmitter, rate_a)));
    arrays.push_back(uint32_t(offsetof(BatchSource, child_emitters) + k * sizeof(ChildEmitter) + offsetof(ChildEmitter, rate_b)));
  }
  ASSERT_EQ(arrays.size(), 52u);
  for (uint32_t offset : arrays) {
    SCOPED_TRACE(offset);
    const KeyArray& a = Array(source, offset);
    ASSERT_EQ(a.count, 2);
    ASSERT_EQ(a.capacity, 2);
    const TrackKey* keys = &At<TrackKey>(a.keys);
    // Three values are compared because no kind has more than three components.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(float(keys[0].value[i]), float(keys[1].value[i]));
    EXPECT_EQ(float(keys[0].time), 0.0f);
    EXPECT_EQ(float(keys[1].time), 1.0f);
    EXPECT_EQ(uint32_t(keys[0].word), 6u);
    EXPECT_EQ(uint32_t(keys[1].word), 10u);
  }
  // 52 arrays × 2 keys × 28 bytes = 2912.
  EXPECT_EQ(uint32_t(*scene::kKeyDataBytes), 2912u);
  EXPECT_EQ(float(At<TrackKey>(s.array292.keys).value[2]), 1.0f) << "kind 6 defaults to (0, 0, 1)";
  EXPECT_EQ(float(At<TrackKey>(s.array212.keys).value[0]), 1.0f);
  EXPECT_EQ(uint16_t(s.array292.components), 3);
  EXPECT_EQ(uint16_t(s.array156.components), 2);
  EXPECT_EQ(uint16_t(s.array480.components), 1);
  EXPECT_EQ(float(s.emission_direction.x), 0.0f);
  EXPECT_EQ(float(s.emission_direction.z), 1.0f);
  EXPECT_EQ(float(s.emission_direction.w), 0.0f);
  EXPECT_EQ(int32_t(s.slot_count), 100);
  EXPECT_EQ(int32_t(s.stored_slot_count), 100);
  EXPECT_EQ(uint32_t(s.flags), 0x2008u);
  EXPECT_EQ(int32_t(s.child_count), 16);
  EXPECT_EQ(uint32_t(s.child_count_known), 0u);
  // The expected distance is read from the guest global itself, so the check does not depend on
  // which number is stored there.
  EXPECT_EQ(float(s.update_distance_sq), float(*bridge::GuestGlobal<orvix::be<float>>{0x8209A478}));
  EXPECT_EQ(uint32_t(s.layer_mask), 1u);
  EXPECT_EQ(s.flip_frames, 1);
  BatchSourceRelease(source);
  EXPECT_EQ(uint32_t(*scene::kKeyDataBytes), 0u) << "the last release gives every key back";
}

TEST_F(EffectTemplateTest, KindsPickTheirComponentCounts) {
  // One array serves all kinds in turn. It is released after each one, so the next default starts
  // from an array without keys.
  const uint32_t array = core::NewLockedZeroed(sizeof(KeyArray));
  const struct {
    uint32_t kind;
    uint16_t components;
  } cases[] = {{0, 3}, {1, 3}, {2, 3}, {3, 2}, {4, 1}, {5, 1}, {6, 3}, {7, 3}};
  for (const auto& c : cases) {
    BatchTrackInitDefault(0, array, c.kind, 1, 2, 3);
    EXPECT_EQ(uint16_t(At<KeyArray>(array).components), c.components) << c.kind;
    scene::KeyArrayRelease(array);
  }
}

// The size is worked out before anything is baked, and finishing then has to stay within it. A
// four-value table of two keys counts 2 × 32 + 12 = 76 bytes, the 12 being room for alignment.
TEST_F(EffectTemplateTest, TwoKeysOnEveryBakedTrackNeed488Bytes) {
  const uint32_t source = Fresh();
  EXPECT_EQ(BatchSourceBakedSize(source), 488u);
  ASSERT_EQ(BatchSourceFinish(source), 1u);
  const BatchSource& s = S(source);
  EXPECT_EQ(uint32_t(s.baked_size), 488u);
  EXPECT_LE(uint32_t(s.baked_used), 488u);
  // Table 0 (+196, four values) and table 8 (+312, three values) read back their keys.
  const scene::Vec4Key* colour = &At<scene::Vec4Key>(Table(source, 0).keys);
  // Four-value keys must start on a 16-byte boundary wherever the tables before them end.
  EXPECT_EQ(uint32_t(Table(source, 0).keys) % 16, 0u);
  EXPECT_EQ(float(colour[1].x), 1.0f);
  EXPECT_EQ(float(colour[1].w), 0.0f);
  EXPECT_EQ(float(colour[1].time), 1.0f);
  const scene::Vec3Key* axis = &At<scene::Vec3Key>(Table(source, 12).keys);
  EXPECT_EQ(float(axis[0].z), 1.0f);
  EXPECT_EQ(float(axis[1].time), 1.0f);
  // The default pair of keys must reach each table, so no track is dropped or merged on the way
  // into the block.
  for (uint32_t k = 0; k < kBatchSourceTracks; ++k) EXPECT_EQ(uint32_t(Table(source, k).count), 2u) << k;
  BatchSourceRelease(source);
}

TEST_F(EffectTemplateTest, Vec4TablesAlignAndZeroKeyTablesTakeNoRoom) {
  const uint32_t source = Fresh();
  // The key counts differ from array to array, so a table placed at the wrong offset or baked from
  // the wrong array shows up in the addresses below.
  SetKeys(source, offsetof(BatchSource, array156), 2);
  SetKeys(source, offsetof(BatchSource, array172), 3);
  SetKeys(source, offsetof(BatchSource, array196), 2);
  SetKeys(source, offsetof(BatchSource, array228), 0);
  ASSERT_EQ(BatchSourceBake(source), 1u);
  const BatchSource& s = S(source);
  const uint32_t block = s.baked_block;
  // Tables do not lie in index order: 2 and 3 come first, then 0, 1 and 4. Two-value keys take 12
  // bytes, so table 2 fills 2 × 12 = 24 bytes and table 3 another 3 × 12 = 36, ending at 60.
  EXPECT_EQ(uint32_t(Table(source, 2).keys), block);
  EXPECT_EQ(uint32_t(Table(source, 3).keys), block + 24);
  // With a block on a 16-byte boundary, 60 is rounded up to 64. The running offset still advances
  // by the full 2 × 32 + 12 = 76 bytes, to 136, however much padding was needed.
  EXPECT_EQ(uint32_t(Table(source, 0).keys), (block + 60 + 15) & ~15u);
  // Table 1 has no keys: count 0 at the next aligned place; only its 12 bytes of room are used.
  EXPECT_EQ(uint32_t(Table(source, 1).count), 0u);
  EXPECT_EQ(uint32_t(Table(source, 1).keys), (block + 136 + 15) & ~15u);
  // 136 plus the 12 bytes of the empty table gives 148.
  EXPECT_EQ(uint32_t(Table(source, 4).keys), block + 148);
  // Key 1 of table 3: 24 bytes for table 2, then one key of 12.
  const scene::Vec2Key& second = At<scene::Vec2Key>(block + 24 + 12);
  EXPECT_EQ(float(second.x), 10.0f);
  EXPECT_EQ(float(second.y), 11.0f);
  EXPECT_EQ(float(second.time), 1.0f);
  // A four-value key takes 32 bytes, so this is key 1, whose fourth value is 10 + 3 = 13.
  const scene::Vec4Key& colour = At<scene::Vec4Key>(Table(source, 0).keys + 32);
  EXPECT_EQ(float(colour.w), 13.0f);
  EXPECT_EQ(float(colour.time), 1.0f);
  // Bake and size calculation have to agree to the byte, since the block is allocated from the
  // calculated size and a longer bake would run past its end.
  EXPECT_EQ(uint32_t(s.baked_used), BatchSourceBakedSize(source));
  BatchSourceRelease(source);
}

// Looping survives when flag 0x08 is set, both rates are 1 and there is one slot. Finishing then
// zeroes both delays. Otherwise it clears looping, sets the recycle bit and keeps the delays.
// Stretch depends on the gain alone, and a NaN gain counts as a gain because it does not compare
// equal to 0.
TEST_F(EffectTemplateTest, FinishingDerivesOrientAndDrawFlags) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct Case {
    const char* name;
    uint32_t flags;
    float rate_a, rate_b;
    int32_t slots;
    float gain;
    bool looping;
    bool stretch;
  } cases[] = {
      {"single slot at rate one", 0x28, 1, 1, 1, 0, true, false},
      {"two slots", 0x28, 1, 1, 2, 0, false, false},
      {"no rate bit", 0x20, 1, 1, 1, 0, false, false},
      {"a gain", 0x28, 1, 0.5f, 1, 0.25f, false, true},
      {"a gain that is not a number", 0x20, 1, 1, 1, nan, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t source = Fresh();
    BatchSource& s = S(source);
    s.flags = c.flags;
    // Both bits start set, so a false expectation proves that finishing cleared the bit.
    s.draw_flags = kSourceDrawLooping | kSourceDrawStretch;
    s.rate_a = c.rate_a;
    s.rate_b = c.rate_b;
    s.slot_count = c.slots;
    s.stretch_gain[1] = c.gain;
    s.delay_min = 5;
    s.delay_max = 6;
    // The orient mode comes from the first key's word with the low bits dropped: 0x000A5000
    // becomes 0x000A0000.
    At<TrackKey>(s.array292.keys).word = 0x000A5000;
    ASSERT_EQ(BatchSourceFinish(source), 1u);
    EXPECT_EQ(uint32_t(s.orient_mode), 0x000A0000u);
    EXPECT_EQ((s.draw_flags & kSourceDrawLooping) != 0, c.looping);
    EXPECT_EQ((s.draw_flags & kSourceDrawStretch) != 0, c.stretch);
    EXPECT_EQ((s.flags & kSourceRecycleOldest) != 0, !c.looping);
    EXPECT_EQ(float(s.delay_min), c.looping ? 0.0f : 5.0f);
    EXPECT_EQ(float(s.delay_max), c.looping ? 0.0f : 6.0f);
    BatchSourceRelease(source);
  }
}

// Having no slots is a success without a block, while a failed allocation is a failure. In both
// cases block and table addresses have to be 0, so that nothing points at memory that was not
// given.
TEST_F(EffectTemplateTest, NoSlotsNoBlockAndABlockTheHeapCannotGiveFailsCleanly) {
  const uint32_t source = Fresh();
  S(source).slot_count = 0;
  ASSERT_EQ(BatchSourceFinish(source), 1u);
  EXPECT_EQ(uint32_t(S(source).baked_block), 0u);
  EXPECT_EQ(uint32_t(Table(source, 0).keys), 0u);
  S(source).slot_count = 3;
  orvix::test::LogCapture log;
  Exhaust();
  EXPECT_EQ(BatchSourceFinish(source), 0u);
  // The heap is given back before the checks, because the rest of the test bakes and releases
  // again.
  Unexhaust();
  EXPECT_EQ(uint32_t(S(source).baked_block), 0u);
  for (uint32_t k = 0; k < kBatchSourceTracks; ++k) EXPECT_EQ(uint32_t(Table(source, k).keys), 0u);
  EXPECT_EQ(log.Count("no room"), 1u);
  // A count the keys do not hold (or one a signed count would take as negative) is not baked.
  Array(source, offsetof(BatchSource, array480)).count = 0x8000;
  EXPECT_EQ(BatchSourceBake(source), 0u);
  EXPECT_EQ(uint32_t(S(source).baked_block), 0u);
  // The true count is restored before the release walks the arrays.
  Array(source, offsetof(BatchSource, array480)).count = 2;
  BatchSourceRelease(source);
}

TEST_F(EffectTemplateTest, TheThirdReleaseDestroysAndChildrenLoseOneReference) {
  const uint32_t child = Fresh(2);
  const uint32_t source = Fresh(1);
  BatchSource& s = S(source);
  // The parent takes over one of the child's two references, and the test keeps the other to look
  // at the child afterwards.
  s.child_emitters[3].source = child;
  BatchSourceAddRef(source);
  BatchSourceAddRef(source);
  // A null template is accepted and changes nothing.
  BatchSourceAddRef(0);
  // A child track on the shared pair is dropped without a heap release or a change of the total.
  const uint32_t rate = source + uint32_t(offsetof(BatchSource, child_emitters) + 5 * sizeof(ChildEmitter) + offsetof(ChildEmitter, rate_b));
  // Both templates together hold 2 × 2912 bytes, and dropping this pair takes off 56. If the
  // parent's release counted the shared pair as heap keys, the total would end at 2856 and not
  // 2912.
  scene::KeyArrayRelease(rate);
  At<KeyArray>(rate).keys = scene::kDefaultKeyPair.address();
  At<KeyArray>(rate).count = 2;
  At<KeyArray>(rate).capacity = 2;
  // Two record pointers, the second null, so the release has to pass over an empty entry.
  const uint32_t records = core::NewLockedZeroed(8);
  At<orvix::be<uint32_t>>(records) = core::NewLocked(kBatchSourceParamRecordBytes);
  s.rotation_ranges = records;
  s.rotation_range_count = 2;
  ASSERT_EQ(BatchSourceFinish(source), 1u);
  const uint32_t keys_before = *scene::kKeyDataBytes;
  BatchSourceRelease(source);
  BatchSourceRelease(source);
  // Two of the three references are gone, and neither release may touch the keys.
  EXPECT_EQ(uint16_t(S(source).ref_count), 1);
  EXPECT_EQ(uint32_t(*scene::kKeyDataBytes), keys_before);
  BatchSourceRelease(source);
  EXPECT_EQ(uint16_t(S(child).ref_count), 1);
  EXPECT_EQ(uint32_t(*scene::kKeyDataBytes), 2912u) << "the parent's arrays went, the child's stay";
  BatchSourceRelease(child);
  EXPECT_EQ(uint32_t(*scene::kKeyDataBytes), 0u);
}

TEST_F(EffectTemplateTest, MovedBakedBlocksCarryTheirTables) {
  const uint32_t source = Fresh();
  // The hole lies between the template and the baked block. Its 240 bytes plus 16 of block
  // overhead make 0x100, the distance the block slides once the hole is freed.
  const uint32_t hole = core::NewLocked(0x100 - 16);
  ASSERT_EQ(BatchSourceFinish(source), 1u);
  const uint32_t block = S(source).baked_block;
  std::vector<uint32_t> before;
  // Copies are kept because the collector rewrites the addresses in place.
  for (uint32_t k = 0; k < kBatchSourceTracks; ++k) before.push_back(Table(source, k).keys);
  core::HeapFreeLocked(hole);
  const size_t root = AddRoot(source, test::FieldKind::kWord);
  SetRoots([&] {
    MarkRootArray();
    // The root is read when marking runs, so each collection sees the template's current address.
    const uint32_t s = Root(root);
    GcMarkBatchSource(s, At<BatchSource>(s).baked_block);
  });
  core::GcCollect();
  const uint32_t moved = Root(root);
  ASSERT_EQ(moved, source) << "the template lies before the hole";
  const uint32_t moved_block = S(moved).baked_block;
  ASSERT_EQ(block - moved_block, 0x100u);
  // Table addresses are absolute, so each must shift by the same 0x100 as the block. That is a
  // multiple of 16, which keeps the four-value tables aligned.
  for (uint32_t k = 0; k < kBatchSourceTracks; ++k) EXPECT_EQ(uint32_t(Table(moved, k).keys), before[k] - 0x100) << k;
  EXPECT_EQ(float(At<scene::Vec4Key>(Table(moved, 0).keys + 32).time), 1.0f);
  // Unmoved, the tables stay.
  SetRoots([&] {
    MarkRootArray();
    GcMarkBatchSource(Root(root), At<BatchSource>(Root(root)).baked_block);
  });
  // Nothing is left to close up, so a second collection must not apply the shift again.
  core::GcCollect();
  for (uint32_t k = 0; k < kBatchSourceTracks; ++k) EXPECT_EQ(uint32_t(Table(moved, k).keys), before[k] - 0x100) << k;
  BatchSourceRelease(moved);
}

// A small number in the field is no heap address, so marking must neither follow nor rewrite it.
TEST_F(EffectTemplateTest, ABindingFieldWithASmallNumberIsLeftAlone) {
  const uint32_t field = core::NewLockedZeroed(4);
  At<orvix::be<uint32_t>>(field) = 5;
  GcMarkBatchBindingField(field);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(field)), 5u);
}

}  // namespace
}  // namespace tarn::render
