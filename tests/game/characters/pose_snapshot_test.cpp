// The pose snapshot: made for the work record's layout counts with cleared elements, or not at all
// when the heap has no room; stored from a pose frame and loaded back field for field within its
// counts, the counts held to the frame's arrays.
#include "game/characters/playback/pose_snapshot.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/pose_frame.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/virtual_memory.h"
#include "tests/game/characters/playback_fixture.h"

namespace tarn::characters {
namespace {

using test::GuestInvoke;

// Each test drives the snapshot routines through their guest addresses. SetUp prepares a work
// record holding only the layout counts, Ensure makes the snapshot for the playback record from
// them, and Store and Load then move frames through it. Layout counts must be set before the first
// Ensure, because later calls return the same snapshot.
class PoseSnapshotTest : public test::PlaybackTest {
 protected:
  // The five values differ, so a count that lands in the wrong array shows. The 7 is expected in
  // none of the snapshot's counts.
  static constexpr uint32_t kCounts[kPassLayoutCounts] = {7, 5, 3, 2, 4};  // bones 5, groups 3, ...

  void SetUp() override {
    PlaybackTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // work record would be built on a broken fixture.
    if (HasFatalFailure()) return;
    work_ = Zeroed(sizeof(AnimPassWork));
    for (uint32_t k = 0; k < kPassLayoutCounts; ++k) At<AnimPassWork>(work_).layout_counts[k] = kCounts[k];
  }

  // A frame whose every byte is pattern + its offset (mod 256).
  uint32_t Frame(uint8_t pattern) {
    const uint32_t f = Zeroed(sizeof(PoseFrame));
    auto* bytes = reinterpret_cast<uint8_t*>(&At<PoseFrame>(f));
    // The byte at offset 3 of pattern 0x11 is 0x11 + 21 = 0x26. Frames of patterns 0x11 and 0x80
    // differ by 0x6F at every offset, so no byte can match by chance where a copy was missed.
    for (uint32_t i = 0; i < sizeof(PoseFrame); ++i) bytes[i] = uint8_t(pattern + i * 7);
    return f;
  }
  uint32_t Ensure() { return GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimPoseSnapshotEnsure), playback_, work_); }
  // Both calls take the snapshot first: Store copies frame f into s, Load copies s into f.
  void Store(uint32_t s, uint32_t f) { GuestInvoke(TARN_GUEST_ADDRESS(AnimPoseSnapshotStore), s, f); }
  void Load(uint32_t s, uint32_t f) { GuestInvoke(TARN_GUEST_ADDRESS(AnimPoseSnapshotLoad), s, f); }
  AnimPoseSnapshot& Snap(uint32_t s) { return At<AnimPoseSnapshot>(s); }

  template <typename T>
  static bool Same(const T& a, const T& b) {
    // Bytes are compared rather than fields, since the patterned floats may be NaN, which is
    // unequal to itself under ==.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
  }
  void ExhaustHeap() {
    ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
    // Each size is requested until refused, then halved, so at the end even 8 bytes have been
    // refused. The blocks are not freed here; a test that wants room must free a block of its own.
    for (uint32_t size = 0x1000000; size >= 8; size /= 2) {
      while (core::NewLocked(size) != 0) {
      }
    }
  }

  uint32_t work_ = 0;
};

TEST_F(PoseSnapshotTest, ASnapshotIsMadeOnceForTheLayoutWithClearedElements) {
  // Freed blocks full of 0xCD, so that what the creation leaves unwritten shows.
  const uint32_t dirty = core::NewLocked(0x10000);
  orvix::console::GuestMemset(dirty, 0xCD, 0x10000);
  core::HeapFreeLocked(dirty);

  const uint32_t s = Ensure();
  ASSERT_NE(s, 0u);
  EXPECT_EQ(Playback().pose_snapshot, s);
  EXPECT_EQ(Ensure(), s) << "the record keeps its snapshot";
  const AnimPoseSnapshot& p = Snap(s);
  EXPECT_EQ(p.valid, 0);
  for (const uint8_t b : p.header) EXPECT_EQ(b, 0);
  EXPECT_EQ(p.root.has_translation | p.root.has_rotation, 0);
  for (const uint8_t b : p.cleared40) EXPECT_EQ(b, 0);
  // Layout counts 1 to 4 (5, 3, 2, 4) go to arrays 0, 2, 3 and 4. Array 1 gets no elements, and a
  // zero count goes with a null array address.
  const uint32_t counts[kPoseSnapshotArrays] = {5, 0, 3, 2, 4};
  for (uint32_t a = 0; a < kPoseSnapshotArrays; ++a) {
    EXPECT_EQ(p.counts[a], counts[a]) << a;
    EXPECT_EQ(p.arrays[a] != 0, counts[a] != 0) << a;
  }
  // The OR is zero only if each flag is zero. The values behind the flags are not checked.
  for (uint32_t k = 0; k < 5; ++k) {
    const BoneSample& e = At<BoneSample>(p.arrays[0] + k * uint32_t(sizeof(BoneSample)));
    EXPECT_EQ(e.has_translation | e.has_rotation | e.has_scale | e.unused3, 0) << k;
  }
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(At<WeightGroupSample>(p.arrays[2] + k * 76).count, 0) << k;
  for (uint32_t k = 0; k < 2; ++k) {
    const AttachmentSample& e = At<AttachmentSample>(p.arrays[3] + k * uint32_t(sizeof(AttachmentSample)));
    EXPECT_EQ(e.switched_on | e.has_translation | e.has_rotation | e.has_scale, 0) << k;
  }
  for (uint32_t k = 0; k < 4; ++k) {
    const PartSample& e = At<PartSample>(p.arrays[4] + k * uint32_t(sizeof(PartSample)));
    // A part's weight starts at the unit, not at zero like the flags.
    EXPECT_EQ(float(e.weight), kPoseUnit) << k;
    EXPECT_EQ(e.transform_sampled | e.has_translation | e.has_rotation | e.has_scale, 0) << k;
  }
}

TEST_F(PoseSnapshotTest, WithoutRoomTheRecordHasNoSnapshotAndKeepsNoBlock) {
  // Room for the snapshot record alone, once the heap is full: its arrays cannot be made.
  const uint32_t hole = core::NewLocked(uint32_t(sizeof(AnimPoseSnapshot)) + 16);
  ASSERT_NE(hole, 0u);
  ExhaustHeap();
  // With the hole still occupied, the snapshot record itself cannot be made.
  EXPECT_EQ(Ensure(), 0u);
  EXPECT_EQ(Playback().pose_snapshot, 0u);

  core::HeapFreeLocked(hole);
  // Measured after the hole is freed, so the comparison below covers only what Ensure takes and
  // gives back.
  const uint32_t used = UsedBytes();
  EXPECT_EQ(Ensure(), 0u);
  EXPECT_EQ(Playback().pose_snapshot, 0u);
  EXPECT_EQ(UsedBytes(), used) << "the record made for the snapshot is given back";
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(PoseSnapshotTest, ALoadGivesBackWhatTheStoreTookWithinTheCounts) {
  const uint32_t s = Ensure();
  ASSERT_NE(s, 0u);
  const uint32_t from = Frame(0x11);
  const uint32_t to = Frame(0x80);
  // A host copy of the target, to tell elements the load left alone from those it wrote.
  const PoseFrame before = At<PoseFrame>(to);
  Store(s, from);
  Load(s, to);
  const PoseFrame& a = At<PoseFrame>(from);
  const PoseFrame& b = At<PoseFrame>(to);
  EXPECT_EQ(b.clip_byte, a.clip_byte);
  EXPECT_EQ(b.part_transform, a.part_transform);
  EXPECT_EQ(b.part_weight, a.part_weight);
  EXPECT_EQ(b.weight_group, a.weight_group);
  EXPECT_TRUE(Same(b.root, a.root));
  const struct {
    const char* name;
    uint32_t used, room;
    const void *got, *source, *kept;
    size_t size;
  } arrays[] = {
      {"bones", 5, kPoseBoneCount, b.bones, a.bones, before.bones, sizeof(BoneSample)},
      {"weight groups", 3, kPoseWeightGroupCount, b.weight_groups, a.weight_groups, before.weight_groups,
       sizeof(WeightGroupSample)},
      {"attachments", 2, kPoseAttachmentCount, b.attachments, a.attachments, before.attachments,
       sizeof(AttachmentSample)},
      {"parts", 4, kPosePartCount, b.parts, a.parts, before.parts, sizeof(PartSample)},
  };
  for (const auto& c : arrays) {
    SCOPED_TRACE(c.name);
    const auto* got = static_cast<const uint8_t*>(c.got);
    EXPECT_EQ(std::memcmp(got, c.source, c.used * c.size), 0) << "elements within the count are copied";
    // For bones, the first 5 must equal the source and the remaining kPoseBoneCount - 5 must equal
    // the earlier copy.
    EXPECT_EQ(std::memcmp(got + c.used * c.size, static_cast<const uint8_t*>(c.kept) + c.used * c.size,
                          (c.room - c.used) * c.size),
              0)
        << "elements past it keep the target's values";
  }
  // The load zeroes the event count but leaves the target's event records untouched.
  EXPECT_EQ(b.event_count, 0);
  EXPECT_EQ(std::memcmp(b.event_records, before.event_records, sizeof(b.event_records)), 0);
}

TEST_F(PoseSnapshotTest, ASnapshotOfNoElementsCopiesTheHeaderAndTheRoot) {
  for (uint32_t k = 0; k < kPassLayoutCounts; ++k) At<AnimPassWork>(work_).layout_counts[k] = 0;
  const uint32_t s = Ensure();
  ASSERT_NE(s, 0u);
  for (uint32_t a = 0; a < kPoseSnapshotArrays; ++a) EXPECT_EQ(Snap(s).arrays[a], 0u) << a;
  const uint32_t from = Frame(0x11);
  const uint32_t to = Frame(0x80);
  const PoseFrame before = At<PoseFrame>(to);
  Store(s, from);
  Load(s, to);
  // The expected frame is the old target with everything before the bones taken from the source
  // and the event count zeroed. Comparing it whole also catches stray writes elsewhere.
  PoseFrame expected = before;
  std::memcpy(&expected, &At<PoseFrame>(from), offsetof(PoseFrame, bones));  // header and root
  expected.event_count = 0;
  EXPECT_TRUE(Same(At<PoseFrame>(to), expected));
}

TEST_F(PoseSnapshotTest, CountsOfGuestMemoryAreHeldToTheFramesArrays) {
  const uint32_t s = Ensure();
  ASSERT_NE(s, 0u);
  AnimPoseSnapshot& p = Snap(s);
  // A bone array one element longer than a frame holds, and a count to match; a negative count.
  const uint32_t long_bones = Zeroed((kPoseBoneCount + 1) * uint32_t(sizeof(BoneSample)));
  // The extra element is real, zeroed memory, so a store that ran one bone too far would leave its
  // mark there.
  p.arrays[0] = long_bones;
  p.counts[0] = kPoseBoneCount + 1;
  // As a signed 32-bit value this is -2147483648; read as unsigned it would be a huge count.
  p.counts[2] = 0x80000000u;
  const uint32_t from = Frame(0x11);
  const uint32_t to = Frame(0x80);
  const PoseFrame before = At<PoseFrame>(to);
  Store(s, from);
  EXPECT_EQ(At<BoneSample>(long_bones + kPoseBoneCount * uint32_t(sizeof(BoneSample))).has_rotation, 0)
      << "the store reads no bone past the frame's";
  Load(s, to);
  // The last bone a frame holds must still arrive: an oversized count is cut to the array's
  // length, not treated as zero.
  EXPECT_TRUE(Same(At<PoseFrame>(to).bones[kPoseBoneCount - 1], At<PoseFrame>(from).bones[kPoseBoneCount - 1]));
  EXPECT_TRUE(Same(At<PoseFrame>(to).weight_groups[0], before.weight_groups[0]))
      << "nothing past the bones, and nothing for a negative count";
}

}  // namespace
}  // namespace tarn::characters
