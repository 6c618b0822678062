// The evaluation record: a frame reset clears flags and counts only; a bind copies the binding's
// character (or none) and resets frame A alone; the collector routine relocates the record's
// pointers, the binding's six fields and each frame's event records, skips plain numbers, and
// leaves a record it has visited alone.
#include "game/characters/character_eval_record.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "game/characters/character_record.h"
#include "tests/game/characters/clip_state_fixture.h"

namespace tarn::characters {
namespace {

// Checks the evaluation record's reset, bind and collector visit by preparing the record in guest
// memory, calling one routine and comparing fields. The reset and bind tests first flood whole
// frames with a stale byte, so that both what was written and what was left alone can be seen. The
// collector tests allocate a gap ahead of their targets and free it before collecting, which makes
// the targets move. Each target is also entered in the fixture's root array, whose updated entries
// serve as the expected addresses. The marking callback runs the root array first and the record's
// visit after it.
class CharacterEvalRecordTest : public test::ClipStateTest {
 protected:
  // Being nonzero, a byte left over from the fill fails the checks for cleared flags, and it still
  // equals kStale in the checks for untouched data.
  static constexpr uint8_t kStale = 0xA5;
  uint32_t FrameA() { return record_ + uint32_t(offsetof(CharacterEvalRecord, frame_a)); }
  uint32_t FrameB() { return record_ + uint32_t(offsetof(CharacterEvalRecord, frame_b)); }
  void Fill(uint32_t at, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) At<uint8_t>(at + i) = kStale;
  }
};

TEST_F(CharacterEvalRecordTest, AResetClearsFlagsAndCountsAndKeepsEveryValue) {
  Fill(FrameA(), sizeof(PoseFrame));
  PoseFrameReset(FrameA());
  const PoseFrame& f = Record().frame_a;
  EXPECT_EQ(f.clip_byte | f.part_transform | f.part_weight | f.weight_group, 0);
  EXPECT_EQ(f.root.has_translation | f.root.has_rotation, 0);
  EXPECT_EQ(f.event_count, 0);
  for (const BoneSample& b : f.bones) EXPECT_EQ(b.has_translation | b.has_rotation | b.has_scale | b.unused3, 0);
  for (const WeightGroupSample& g : f.weight_groups) EXPECT_EQ(g.count, 0);
  for (const AttachmentSample& a : f.attachments) {
    EXPECT_EQ(a.switched_on | a.has_translation | a.has_rotation | a.has_scale, 0);
  }
  for (const PartSample& p : f.parts) {
    EXPECT_EQ(float(p.weight), kPoseUnit);
    EXPECT_EQ(p.transform_sampled | p.has_translation | p.has_rotation | p.has_scale, 0);
  }
  // Everything behind the flags is as it was: transforms, weight-group entries, event rows.
  const auto stale = [&](uint32_t at, uint32_t size) {
    // Compares byte by byte, so even a partial write inside a float or a pointer field is noticed.
    for (uint32_t i = 0; i < size; ++i)
      if (At<uint8_t>(at + i) != kStale) return false;
    return true;
  };
  EXPECT_TRUE(stale(FrameA() + offsetof(PoseFrame, root) + offsetof(PoseRootSample, unused2), 30));
  EXPECT_TRUE(stale(FrameA() + offsetof(PoseFrame, bones) + 4, sizeof(BoneSample) - 4));
  // The four flag bytes at the front of a bone sample are cleared and the rest must survive.
  // Looking at index 127 as well as index 0 covers a sample far down the array, where a wrong
  // stride would show.
  EXPECT_TRUE(stale(FrameA() + offsetof(PoseFrame, bones) + 127 * sizeof(BoneSample) + 4, sizeof(BoneSample) - 4));
  EXPECT_TRUE(stale(FrameA() + offsetof(PoseFrame, weight_groups) + 63 * sizeof(WeightGroupSample) + 1, 75));
  EXPECT_TRUE(stale(FrameA() + offsetof(PoseFrame, parts) + 31 * sizeof(PartSample) + 8, 40));
  // The event rows keep their old contents and only the count drops to zero, so a reader has to go
  // by event_count and never by what a row holds.
  EXPECT_TRUE(stale(FrameA() + offsetof(PoseFrame, event_records), offsetof(PoseFrame, event_count) -
                                                                       offsetof(PoseFrame, event_records)));
}

TEST_F(CharacterEvalRecordTest, BindCopiesTheCharacterOrNoneAndResetsFrameAOnly) {
  // The order matters: the pass with a binding leaves real addresses in the record, so the pass
  // with 0 proves that a null binding overwrites them with 0 and does not merely skip the copy.
  for (const bool with_binding : {true, false}) {
    SCOPED_TRACE(with_binding);
    Fill(FrameA(), sizeof(PoseFrame));
    Fill(FrameB(), sizeof(PoseFrame));
    Record().event_list = 0x12345;
    Record().flag = 0;
    Record().skeleton_flag = 0;
    Record().layer_weight = 0.25f;
    Record().layer_id = 9;
    CharacterEvalBind(record_, with_binding ? binding_ : 0);
    const CharacterEvalRecord& r = Record();
    EXPECT_EQ(r.binding, with_binding ? binding_ : 0u);
    EXPECT_EQ(r.game_object, with_binding ? object_ : 0u);
    EXPECT_EQ(r.character_record, with_binding ? character_ : 0u);
    EXPECT_EQ(r.event_list, 0u);
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.skeleton_flag, 1);
    EXPECT_EQ(float(r.layer_weight), kPoseUnit);
    EXPECT_EQ(r.layer_id, 0);
    EXPECT_EQ(r.frame_a.event_count, 0);
    EXPECT_EQ(float(r.frame_a.parts[5].weight), kPoseUnit);
    EXPECT_EQ(r.frame_b.event_count, kStale) << "frame B is the dispatcher's to reset";
  }
}

TEST_F(CharacterEvalRecordTest, TheCollectorRelocatesPointersBindingFieldsAndCountedEventsOnly) {
  const uint32_t gap = Zeroed(4096);
  const uint32_t binding = Zeroed(sizeof(AnimBinding));
  uint32_t targets[12];
  for (uint32_t i = 0; i < 12; ++i) targets[i] = test::CollectorTest::NewObject(i + 1, 32);
  AnimBinding& b = At<AnimBinding>(binding);
  b = {targets[0], targets[1], targets[2], targets[3], targets[4], targets[5]};
  CharacterEvalRecord& r = Record();
  r.binding = binding;
  r.game_object = targets[6];
  r.character_record = targets[7];
  r.frame_a.event_count = 3;
  r.frame_a.event_records[0] = targets[8];
  // 0x1FFF is 8191, the largest number below the limit of 8192 under which a value is not treated
  // as a pointer.
  r.frame_a.event_records[1] = 0x1FFF;  // a plain script number
  r.frame_a.event_records[2] = targets[9];
  // A count of 3 covers rows 0 to 2. This row holds the address of a real block that will move, so
  // finding it unchanged later shows that the walk stopped at the count.
  r.frame_a.event_records[3] = targets[10];  // past the count
  r.frame_b.event_count = 1;
  r.frame_b.event_records[0] = targets[11];
  r.frame_c.event_count = 0;
  const uint32_t events = test::CollectorTest::NewObject(13, 32);
  r.event_list = events;
  std::vector<size_t> roots;
  for (const uint32_t t : targets) roots.push_back(AddRoot(t));
  const size_t events_root = AddRoot(events);
  const size_t binding_root = AddRoot(binding, test::FieldKind::kWord);
  {
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
  SetRoots([&] {
    MarkRootArray();
    CharacterEvalGcVisit(record_);
  });
  core::GcCollect();

  const uint32_t moved_binding = Root(binding_root);
  ASSERT_LT(moved_binding, binding);
  EXPECT_EQ(r.binding, moved_binding);
  const AnimBinding& mb = At<AnimBinding>(moved_binding);
  // Listed in the same order as the targets were assigned to the binding, so index i here matches
  // roots[i].
  const uint32_t fields[6] = {mb.game_object, mb.character_record, mb.render_object,
                              mb.skeleton,    mb.skin_palette,     mb.bone_table};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(fields[i], Root(roots[i])) << i;
  EXPECT_EQ(r.game_object, Root(roots[6]));
  EXPECT_EQ(r.character_record, Root(roots[7]));
  EXPECT_EQ(r.frame_a.event_records[0], Root(roots[8]));
  EXPECT_EQ(r.frame_a.event_records[1], 0x1FFFu);
  EXPECT_EQ(r.frame_a.event_records[2], Root(roots[9]));
  EXPECT_EQ(r.frame_a.event_records[3], targets[10]) << "rows past the count are stale";
  // Makes the check before it meaningful: the target did move, so the old address in row 3 was
  // left there and is not simply still correct.
  EXPECT_NE(Root(roots[10]), targets[10]);
  EXPECT_EQ(r.frame_b.event_records[0], Root(roots[11]));
  ASSERT_NE(Root(events_root), events);
  EXPECT_EQ(r.event_list, Root(events_root)) << "the event list is a script value";
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(CharacterEvalRecordTest, ARecordVisitedAlreadyIsLeftUntouched) {
  const uint32_t gap = Zeroed(4096);
  const uint32_t target = test::CollectorTest::NewObject(1, 32);
  // The same target goes into a plain pointer, a counted event row and the script value, so one
  // root entry is enough to judge all three.
  Record().game_object = target;
  Record().frame_a.event_count = 1;
  Record().frame_a.event_records[0] = target;
  Record().event_list = target;
  const size_t root = AddRoot(target);
  {
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
  SetRoots([&] {
    MarkRootArray();
    // Visiting the record first marks it, and the routine called next must then return without
    // relocating a field. A second relocation would take an address that is already new for an old
    // one.
    core::GcVisitObject(record_);
    CharacterEvalGcVisit(record_);
  });
  core::GcCollect();
  // The old address was replaced in the root array, so the three fields that still hold it were
  // not relocated by the second visit.
  ASSERT_NE(Root(root), target);
  EXPECT_EQ(Record().game_object, target);
  EXPECT_EQ(Record().frame_a.event_records[0], target);
  EXPECT_EQ(Record().event_list, target);
}

}  // namespace
}  // namespace tarn::characters
