// The per-character playback pass on a character selected onto the standard tree, with a bank of
// clips of real frame counts: which step each character plays by (its own, its pending time,
// negated), when it is evaluated, which stages run for an entry-less record, a slot past the
// entry table, an entry past the node slots, a stale record and a rate below the threshold; the
// work record's creation and its relocation in a forced compaction; and the update throttle's
// distance by elapsed ticks in a world with one viewer.
#include "game/characters/playback/anim_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/characters/anim_events.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/anim_relocation.h"
#include "game/characters/playback/anim_throttle.h"
#include "game/app/world_record.h"
#include "game/characters/playback/clip_start.h"
#include "game/characters/playback/float_blocks.h"
#include "game/characters/playback/playback_accessors.h"
#include "game/core/heap_collector.h"
#include "game/render/mesh_set.h"
#include "game/render/object_mesh_set.h"
#include "game/render/render_object.h"
#include "tests/game/characters/standard_tree_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::characters {
namespace {

using objects::ObjectTypeBits;

constexpr uint16_t kClip = 40;
constexpr uint16_t kClipFrames = 60;
constexpr uint8_t kClipFramesPerSecond = 30;  // two seconds
constexpr float kClipSeconds = float(kClipFrames) / float(kClipFramesPerSecond);
// Both marker values must differ from what a pass can write in these tests. No case plays at a
// rate of 7.25 and none leaves nine samples, so a surviving marker means the write did not happen.
constexpr float kSentinel = 7.25f;
constexpr uint16_t kSentinelCount = 9;
constexpr uint8_t kEveryTick = 0x10;
// Used for the hole that the compaction closes and for the probe block placed above it.
constexpr uint32_t kGapBytes = 64 * 1024;

// Shared setup: one two-second clip in a bank, playing on the standard tree for the selected
// character, plus a work record and an event list to pass in. The members hold heap addresses, and
// the accessors turn them into references again on each call.
class AnimPassTest : public test::StandardTreeTest {
 protected:
  void SetUp() override {
    StandardTreeTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so it has to be
    // checked here before its objects are used.
    if (HasFatalFailure()) return;
    const uint32_t clip = Clip({.frames = kClipFrames, .following = 0});
    // The frame rate sits on the chain entry and the frame count on the segment it refers to. Both
    // are needed for the clip to last 60 / 30 = 2 seconds.
    AnimChainEntry& e = At<AnimChainEntry>(AnimChainEntryAt(clip, 0));
    e.frames_per_second = kClipFramesPerSecond;
    At<AnimSegment>(e.resource).frame_count = kClipFrames;
    bank_ = Bank(kClip, {clip});
    SetCount(bank_, 5);
    AnimRecordSetBank(character_, bank_);
    work_ = Zeroed(sizeof(AnimPassWork));
    ASSERT_EQ(AnimPassWorkInit(work_), work_);
    // Set after the init call, which clears this field along with the other references.
    Work().eval_record = record_;
    output_ = Zeroed(sizeof(EventList));
    Character().state_flags = kEveryTick;
    // The play call below takes the tree and no character, so the character has to be selected on
    // the tree first.
    ManagerF4Select(*g_anim_standard_tree, character_);
    AnimTreePlay(*g_anim_standard_tree, kClip, 0.5f);
  }
  void TearDown() override {
    // The init call allocates the root cursor as a heap block of its own, so it is released
    // separately, while the base fixture's heap still exists.
    if (Work().root_cursor != 0) core::HeapFreeLocked(Work().root_cursor);
    StandardTreeTest::TearDown();
  }

  AnimPassWork& Work() { return At<AnimPassWork>(work_); }
  AnimPlaybackRecord& Playback() { return Character().playback; }
  float Phase() { return Leaf(0, 0).phase; }
  // How far one pass of step moves the playing clip, as a signed fraction of the clip.
  float PhaseMoveOfPass(float step) {
    const float before = Phase();
    Pass(step);
    // Phases wrap at the end of the clip, so the raw difference can be off by one whole clip. From
    // 0.9 to 0.15 gives -0.75, corrected to 0.25; from 0.1 back to 0.85 gives 0.75, corrected to
    // -0.25. This holds for moves under half a clip; the largest here is a quarter.
    float move = Phase() - before;
    if (move > 0.5f) move -= 1.0f;
    if (move <= -0.5f) move += 1.0f;
    return move;
  }
  void Pass(float step) { AnimPassCharacter(character_, 0, work_, object_, 1, output_, step); }
  // Marks the work record so that a stage that runs leaves a trace: stage 6 empties the sample
  // list, stages 6 and 7 write the inverse rate.
  void MarkWork() {
    Work().rate = kSentinel;
    Work().inverse_rate = kSentinel;
    Work().samples.count = kSentinelCount;
  }
  // The rate serves as the trace because it is written even when stages 6 and 7 are skipped,
  // whereas the inverse rate and the sample count are not.
  bool StagesRan() { return Work().rate != kSentinel; }
  // The event list pointer stays in the record after a pass, so a loop that expects a pass to
  // leave it alone must clear it first.
  bool Evaluated() { return Record().event_list == output_; }

  uint32_t bank_ = 0, work_ = 0, output_ = 0;
};

TEST_F(AnimPassTest, TheCharacterPlaysByItsStepItsPendingTimeOrTheNegatedStep) {
  struct Case {
    const char* name;
    uint8_t flags;
    float pending;
    float step;
    float rate;
    // The signed step before the rate is applied: the double rate case still expects 0.25 here,
    // although the clip moves by 0.5 seconds.
    float stage_step;  // what the stages see
    float move;
  };
  // Half a second of a two-second clip, so d is 0.25. A pending time of 0.25 seconds gives half of
  // that, and a step of 0.25 at rate 2 gives d again.
  const float d = 0.5f / kClipSeconds;
  // Either 0x10 or 0x20 selects the step passed in, even with time pending. With both clear the
  // pending time is used instead. Bit 0x01 negates whichever was chosen.
  const Case cases[] = {
      {"every tick", 0x10, 0.0f, 0.5f, 1.0f, 0.5f, d},
      {"every tick, other bit", 0x20, 0.25f, 0.5f, 1.0f, 0.5f, d},
      {"throttled: the pending time", 0x00, 0.25f, 0.5f, 1.0f, 0.25f, d / 2},
      {"backwards", 0x11, 0.0f, 0.5f, 1.0f, -0.5f, -d},
      {"backwards and throttled", 0x01, 0.25f, 0.5f, 1.0f, -0.25f, -d / 2},
      {"double rate", 0x10, 0.0f, 0.25f, 2.0f, 0.25f, d},
  };
  // The throttled cases need the gate: the flags byte's gate bit and a render object that passes.
  Object().flags8 = 0x02;
  Render().visible_mark = 1;
  Pass(0.0f);  // the first pass puts the clip at its group's phase
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Character().state_flags = c.flags;
    Character().pending_time = c.pending;
    Character().rate = c.rate;
    EXPECT_NEAR(PhaseMoveOfPass(c.step), c.move, 1e-5f);
    // The pending time is used up by the pass even when the character played by the step instead.
    EXPECT_EQ(Character().pending_time, 0.0f);
    EXPECT_NE(Character().state_flags & kAnimEvaluated, 0);
    // Exact comparison is fine, because 0.5 and 0.25 have exact binary forms.
    EXPECT_EQ(Work().step, c.stage_step);
  }
}

TEST_F(AnimPassTest, EvaluationFollowsTheTypeWordTheRenderObjectAndTheGate) {
  struct Case {
    const char* name;
    uint32_t type_bits;  // added to the fixture's render object and animation bits
    bool render;
    uint8_t flags;
    uint8_t flags8;
    uint8_t gate_byte;
    uint8_t level_byte;
    uint32_t render_flags;
    // Whether the pass marks the character as evaluated. This differs from whether the evaluation
    // runs: without bit 7 in the flags it runs for an unmarked character too.
    bool evaluated_bit;
  };
  // The bytes 243 and 242 straddle the level limit. The hidden case has its gate byte set and is
  // still refused, so the frozen flag wins over the gate. The last case has both bytes favourable,
  // but flags8 is zero and they do not count.
  const Case cases[] = {
      {"type bit 28, no render object", ObjectTypeBits::kPartsObject, false, 0x80, 0, 0, 0, 0, true},
      {"no render object", 0, false, 0x10, 0, 0, 0, 0, false},
      {"updated every tick", 0, true, 0x10, 0, 0, 0, 0, true},
      {"hidden render object", 0, true, 0x80, 0x02, 1, 0, render::RenderObjectFlags::kFrozen, false},
      {"gate byte", 0, true, 0x80, 0x02, 1, 0, 0, true},
      {"level byte 243", 0, true, 0x80, 0x02, 0, 243, 0, true},
      {"level byte 242, no world", 0, true, 0x80, 0x02, 0, 242, 0, false},
      {"gate not applied", 0, true, 0x80, 0x00, 1, 243, 0, false},
  };
  // Kept so that the frozen flag of one case does not carry over into the next.
  const uint32_t render_flags = Render().flags;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object().type = ObjectTypeBits::kRenderObject | ObjectTypeBits::kAnimation | c.type_bits;
    Object().render = c.render ? render_ : 0;
    Object().flags8 = c.flags8;
    Render().visible_mark = c.gate_byte;
    Render().size_measure = c.level_byte;
    Render().flags = render_flags | c.render_flags;
    Character().state_flags = c.flags;
    // Non-zero before each pass, so the check for zero below also shows that a character that is
    // not evaluated loses its pending time.
    Character().pending_time = 0.125f;
    // Otherwise the pointer left by the previous case would make a skipped evaluation look like a
    // completed one.
    Record().event_list = 0;
    Pass(0.5f);
    EXPECT_EQ((Character().state_flags & kAnimEvaluated) != 0, c.evaluated_bit);
    // Bit 7 keeps an unmarked character from being evaluated; otherwise it always is.
    const bool evaluated = c.evaluated_bit || (c.flags & kAnimOnlyWhenEvaluated) == 0;
    // For example, the case with no render object has flags 0x10: it is not marked, but bit 7 is
    // clear, so it is evaluated. The last case has 0x80 and no mark, so it is not.
    EXPECT_EQ(Evaluated(), evaluated);
    EXPECT_EQ(Character().pending_time, 0.0f);
  }
}

TEST_F(AnimPassTest, ARecordWithoutAnEntryIsEvaluatedWithoutStages) {
  AnimPlaybackClear(AnimRecordPlayback(character_));
  // The rest depends on the cleared record having no entry, so stop here if it still has one.
  ASSERT_EQ(Playback().entry_slot, kNoEntrySlot);
  MarkWork();
  Pass(0.5f);
  EXPECT_TRUE(Evaluated()) << "the evaluation begins and finishes";
  EXPECT_FALSE(StagesRan());
  EXPECT_EQ(Work().samples.count, kSentinelCount);
  EXPECT_EQ(Work().character, 0u);
  EXPECT_EQ(Record().binding, 0u);
}

TEST_F(AnimPassTest, StagesSixAndSevenNeedARateAboveTheThreshold) {
  struct Case {
    float rate;
    bool sampled;
  };
  // The threshold itself counts as sampled, and -2 does as well, so the limit is inclusive and
  // applies to the magnitude. Both zeros and half the threshold fall below it.
  const Case cases[] = {{0.0f, false}, {-0.0f, false}, {kPassSmallThreshold / 2, false},
                        {kPassSmallThreshold, true}, {-2.0f, true}, {2.0f, true}};
  Pass(0.0f);  // the first pass puts the clip at its group's phase
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    Character().rate = c.rate;
    // Marked anew for each case, since a sampled case overwrites the markers that an unsampled one
    // must leave in place.
    MarkWork();
    const float move = PhaseMoveOfPass(0.25f);
    EXPECT_TRUE(StagesRan());
    EXPECT_EQ(Work().rate, c.rate);
    EXPECT_EQ(Work().samples.count != kSentinelCount, c.sampled) << "the sample list is rebuilt";
    // The division is evaluated for sampled rates alone, so the zero rates never reach it.
    EXPECT_EQ(Work().inverse_rate, c.sampled ? 1.0f / c.rate : kSentinel);
    // Rate 2 moves the clip by 2 * 0.25 / 2 = 0.25, rate -2 by -0.25 and rate 0 not at all.
    EXPECT_NEAR(move, c.rate * 0.25f / kClipSeconds, 1e-6f) << "the phases move at any rate";
  }
}

TEST_F(AnimPassTest, ASlotPastTheEntryTableRunsNoStage) {
  const float phase = Phase();
  const uint16_t slot = Playback().entry_slot;
  // Three past the end of the table: not the reserved no-entry value, but still a slot with no
  // entry behind it.
  Playback().entry_slot = uint16_t(At<AnimManager>(*g_anim_manager).entries.count + 3);
  MarkWork();
  Pass(0.5f);
  EXPECT_TRUE(Evaluated());
  EXPECT_FALSE(StagesRan());
  // The real slot goes back so that the record is consistent again. The unchanged phase then shows
  // that a step worth a quarter of the clip had no effect.
  Playback().entry_slot = slot;
  EXPECT_EQ(Phase(), phase);
}

// A blend node over a chain of blend nodes, so many nodes that the node slots cannot take them.
uint16_t BuildChain(uint32_t nodes) {
  // Builds exactly the requested number of nodes, one child per parent, with a clip node last.
  // Three nodes give blend, blend, clip; a single node would be a lone blend node. The caller gets
  // the root's id.
  const uint16_t root = AnimNodeCreate(kAnimBlendNode, 0);
  uint16_t parent = root;
  for (uint32_t i = 1; i < nodes; ++i) {
    const uint16_t child = AnimNodeCreate(i + 1 == nodes ? kAnimClipNode : kAnimBlendNode, 0);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_NE(AnimLinkCreate(child, parent, kAnimStandardLinkByte, kAnimAnyTag), kAnimNone);
    parent = child;
  }
  return root;
}

TEST_F(AnimPassTest, AnEntryPastTheNodeSlotsIsNotEvaluated) {
  struct Case {
    uint32_t nodes;
    bool staged;
  };
  // Exactly as many nodes as slots still runs the stages, and one more does not. 255 is the
  // largest count that the eight-bit comparison below can represent.
  for (const Case c : {Case{kPassNodeSlots, true}, Case{kPassNodeSlots + 1, false}, Case{255, false}}) {
    SCOPED_TRACE(c.nodes);
    AnimPlaybackBind(AnimRecordPlayback(character_), BuildChain(c.nodes), kAnimAnyTag);
    ASSERT_NE(Playback().entry_slot, kNoEntrySlot);
    ASSERT_EQ(Playback().node_states.count, uint8_t(c.nodes));
    // A second pass on the same record must give the same answer as the first.
    for (int tick = 0; tick < 2; ++tick) {
      MarkWork();
      Pass(0.5f);
      EXPECT_EQ(StagesRan(), c.staged);
      // The event list is set in either outcome; an entry that is too large loses its stages
      // alone.
      EXPECT_TRUE(Evaluated());
    }
  }
}

TEST_F(AnimPassTest, ARecordWhoseSlotWasReusedIsReboundToTheSlotsEntry) {
  const uint16_t slot = Playback().entry_slot;
  // The standard tree's size, recorded so that the count of 3 below proves the record was rebuilt
  // for the new entry.
  ASSERT_EQ(Playback().node_states.count, 31);
  AnimManagerReset(*g_anim_manager, 0);
  Tree().entry_slot = kNoEntrySlot;  // its entry went with the reset
  // One blend node over two clip nodes: three nodes, two links and two leaves, the counts expected
  // after the rebind.
  const uint16_t root = AnimNodeCreate(kAnimBlendNode, 0);
  for (int i = 0; i < 2; ++i) AnimLinkCreate(AnimNodeCreate(kAnimClipNode, 0), root, kAnimStandardLinkByte, kAnimAnyTag);
  const uint16_t reused = AnimEntryAcquire(root, kAnimAnyTag);
  // The case depends on the new entry landing in the old slot, so that the record's slot number is
  // still in range but now names a different tree.
  ASSERT_EQ(reused, slot);
  MarkWork();
  Pass(0.5f);
  EXPECT_TRUE(StagesRan());
  EXPECT_EQ(Playback().entry_slot, slot);
  EXPECT_EQ(Playback().node_states.count, 3);
  EXPECT_EQ(Playback().link_params.count, 2);
  EXPECT_EQ(Playback().leaf_states.count, 2);
  // One count comes from the acquire call above and the other from the record when the pass
  // rebinds it.
  EXPECT_EQ(At<AnimEntry>(AnimEntryAtSlot(slot)).ref_count, 2) << "the record now holds its own count";
}

TEST_F(AnimPassTest, TheLayoutCountsComeFromTheModelAndAreHeldToTheMaskSections) {
  Character().state_flags = 0x10;
  Pass(0.5f);
  for (uint32_t k = 0; k < kPassLayoutCounts; ++k) EXPECT_EQ(Work().layout_counts[k], 0u) << "no mesh set";
  // Forty parts exceed two of the limits: the counts are cut to 12 and 32, while the middle one
  // keeps all 40.
  const uint32_t set = render::MeshSetCreate(40, 1);
  ASSERT_NE(set, 0u);
  render::ObjectAssignMeshSet(render_, set);
  Pass(0.5f);
  // 40 parts: past the 12 of the first section and the 32 of the last.
  const uint32_t expected[kPassLayoutCounts] = {12, 0, 40, 0, 32};
  for (uint32_t k = 0; k < kPassLayoutCounts; ++k) EXPECT_EQ(Work().layout_counts[k], expected[k]) << k;
}

using AnimPassWorkTest = AnimPassTest;

bool Cleared(const AnimFloatBlock& b) {
  // Looks at the references and the counts of a block, and at nothing else in it.
  for (const auto& r : b.refs)
    if (r != 0) return false;
  for (const auto& c : b.counts)
    if (c != 0) return false;
  return true;
}

TEST_F(AnimPassWorkTest, AFreshWorkRecordHasClearedBlocksAndARootCursor) {
  // Separate from the fixture's record, whose root cursor stays in place for TearDown.
  const uint32_t work = Zeroed(sizeof(AnimPassWork));
  // Creation must clear what it is given, not rely on a zeroed block.
  std::memset(&At<AnimPassWork>(work), 0xA5, sizeof(AnimPassWork));
  ASSERT_EQ(AnimPassWorkInit(work), work);
  const AnimPassWork& w = At<AnimPassWork>(work);
  EXPECT_EQ(w.character, 0u);
  EXPECT_EQ(w.anim_record, 0u);
  EXPECT_EQ(w.playback_record, 0u);
  EXPECT_EQ(w.entry, 0u);
  EXPECT_EQ(w.eval_record, 0u);
  for (const AnimNodeSlot& s : w.node_slots) EXPECT_TRUE(Cleared(s.weight_mask));
  EXPECT_EQ(w.samples.count, 0);
  EXPECT_EQ(w.samples.motion_mask_flag, 0);
  for (const AnimSampleRequest& r : w.samples.requests) EXPECT_TRUE(Cleared(r.weight_mask));
  EXPECT_TRUE(Cleared(w.samples.motion.weight_mask));
  EXPECT_EQ(w.masks.depth, 0);
  for (const AnimFloatBlock& b : w.masks.stack) EXPECT_TRUE(Cleared(b));
  for (const AnimFloatBlock& b : w.masks.cache) EXPECT_TRUE(Cleared(b));
  for (const auto& v : w.masks.valid) EXPECT_EQ(v, 0u);
  // Fatal, because the cursor is dereferenced next.
  ASSERT_NE(w.root_cursor, 0u);
  const AnimLeafState& cursor = At<AnimLeafState>(w.root_cursor);
  EXPECT_EQ(cursor.state, 1);
  EXPECT_EQ(cursor.clip_id, 0xFFFF);
  EXPECT_EQ(cursor.float16, kAnimK2);
  EXPECT_EQ(cursor.cursor.chain_entry, kNoChainEntry);
  EXPECT_EQ(cursor.cursor.leaf_playback, 0u);
  EXPECT_EQ(cursor.weight_mask, 0u);
  // TearDown frees the cursor of the fixture's record alone, so this one has to be released here.
  core::HeapFreeLocked(w.root_cursor);
}

TEST_F(AnimPassWorkTest, ACompactionMovesEveryReferenceTheWorkRecordHolds) {
  // The work record is too large to move. What it refers to is allocated after a gap larger than
  // any hole of the heap, which the compaction closes: a fresh root cursor, an entry, an
  // evaluation record and a probe block that stands in the first reference of the masks.
  const uint16_t root = AnimNodeCreate(kAnimBlendNode, 0);
  AnimLinkCreate(AnimNodeCreate(kAnimClipNode, 0), root, kAnimStandardLinkByte, kAnimAnyTag);
  // The second init call replaces the field without freeing the block, so this is the remaining
  // reference through which it can be freed later.
  const uint32_t old_cursor = Work().root_cursor;
  const uint32_t gap = Zeroed(kGapBytes);
  // Called again after the gap is allocated, so that the new cursor lies above the hole and has to
  // move.
  ASSERT_EQ(AnimPassWorkInit(work_), work_);
  const uint32_t entry = AnimEntryAtSlot(AnimEntryAcquire(root, kAnimAnyTag));
  ASSERT_NE(entry, 0u);
  const uint32_t eval_record = Zeroed(sizeof(CharacterEvalRecord));
  const uint32_t probe = Zeroed(kGapBytes);
  // If the allocator had placed the probe below the gap, the compaction would leave it where it is
  // and the checks would prove nothing.
  ASSERT_GT(probe, gap);
  At<be<uint32_t>>(probe) = 0x600D;
  const uint32_t cursor = Work().root_cursor;
  const uint32_t node_list = At<AnimEntry>(entry).node_list.data;

  Work().entry = entry;
  Work().eval_record = eval_record;
  Work().character = 5;  // a plain number: never looked up
  // Makes requests 0 and 1 live and leaves request 2 beyond the count. The depth of 1 below does
  // the same for the mask stack, with block 0 live and block 1 not.
  Work().samples.count = 2;
  Work().masks.depth = 1;
  const uint32_t masks[] = {AnimNodeSlotMask(work_, 0), AnimNodeSlotMask(work_, kPassNodeSlots - 1),
                            AnimSampleRequestMask(work_, 0), AnimSampleRequestMask(work_, 1),
                            AnimSampleRequestMask(work_, 2), AnimMotionMask(work_),
                            AnimMaskStackBlock(work_, 0), AnimMaskStackBlock(work_, 1),
                            AnimMaskCacheBlock(work_, 0), AnimMaskCacheBlock(work_, 255)};
  // Parallel to the list above. The two false entries are sample request 2 and stack block 1, both
  // beyond their live counts. The cache blocks are expected to move although init cleared their
  // valid words, and so is the motion mask with its flag at zero.
  const bool relocated[] = {true, true, true, true, false, true, true, false, true, true};
  // The same address goes into every block, so afterwards each one holds either the new address,
  // if it was visited, or the old one, if it was skipped.
  for (const uint32_t m : masks) At<AnimFloatBlock>(m).refs[kFloatRefA] = probe;

  // Opens the hole below the cursor, the entry, the evaluation record and the probe.
  core::HeapFreeLocked(gap);
  // Where each block goes, asked of the collector before the work record's routine runs.
  auto moved = [](uint32_t block) {
    // A zero result stands for a block that stays put, so the old address is kept.
    const uint32_t to = core::GcRelocatePointer(block, 0);
    return to != 0 ? to : block;
  };
  uint32_t cursor_to = 0, entry_to = 0, node_list_to = 0, eval_to = 0, probe_to = 0;
  // The collector calls this during the collection below. The new addresses are saved in the
  // locals above for the checks that follow.
  SetRoots([&] {
    cursor_to = moved(cursor);
    entry_to = moved(entry);
    node_list_to = moved(node_list);
    eval_to = moved(eval_record);
    probe_to = moved(probe);
    AnimPassWorkRelocate(work_);
    AnimEntryGcRelocate(Work().entry);  // the manager's walk reaches it too: its lists move once
    AnimManager& m = At<AnimManager>(*g_anim_manager);
    // The table's own address is updated before the loop, which reaches the slots through that
    // field.
    core::GcRelocateField(m.entries.data);
    for (uint32_t slot = 0; slot < m.entries.count; ++slot) {
      core::GcRelocateField(At<be<uint32_t>>(m.entries.data + 4 * slot));
    }
  });
  core::GcCollect();
  EXPECT_TRUE(test::CheckHeapInvariants());
  core::HeapFreeLocked(old_cursor);  // earlier, its hole would move every block above it

  ASSERT_LT(probe_to, probe) << "the gap was closed";
  const AnimPassWork& w = Work();
  EXPECT_EQ(w.character, 5u);
  EXPECT_EQ(w.root_cursor, cursor_to);
  EXPECT_EQ(At<AnimLeafState>(w.root_cursor).clip_id, 0xFFFF);
  EXPECT_EQ(w.entry, entry_to);
  EXPECT_EQ(At<AnimEntry>(w.entry).node_list.data, node_list_to);
  // Reads the list through the relocated entry, so the contents must have moved along with the
  // pointer.
  EXPECT_EQ(AnimU16ListAt(w.entry + uint32_t(offsetof(AnimEntry, node_list)), 0), root);
  EXPECT_EQ(w.eval_record, eval_to);
  EXPECT_EQ(At<be<uint32_t>>(probe_to), 0x600Du);
  for (size_t k = 0; k < std::size(masks); ++k) {
    EXPECT_EQ(At<AnimFloatBlock>(masks[k]).refs[kFloatRefA], relocated[k] ? probe_to : probe) << "mask " << k;
  }
}

// Adds a current world with one viewer and gives the object a position and a model, so that the
// distance decides unless a case takes something else away.
class AnimThrottleTest : public AnimPassTest {
 protected:
  void SetUp() override {
    AnimPassTest::SetUp();
    if (HasFatalFailure()) return;
    world_ = Zeroed(sizeof(app::WorldRecord));
    app::WorldRecord& w = At<app::WorldRecord>(world_);
    w.view_slots = {Zeroed(4), 1, 1, {}};
    w.viewers[0].range = 100.0f;  // active
    *app::kCurrentWorld = world_;
    position_ = Zeroed(sizeof(math::Vec3));
    Object().type = Object().type | ObjectTypeBits::kPlaced;
    Object().transform = position_;
    const uint32_t set = render::MeshSetCreate(1, 1);
    ASSERT_NE(set, 0u);
    render::ObjectAssignMeshSet(render_, set);
    // Clears the every-tick flag set by the base fixture, which would otherwise make a pass use
    // its own step instead of the pending time.
    Character().state_flags = 0;  // throttled
  }
  void TearDown() override {
    *app::kCurrentWorld = 0;
    AnimPassTest::TearDown();
  }
  // The viewer's record is zeroed, so it stands at the origin and the x coordinate is the
  // distance.
  void PlaceAt(float distance) { At<math::Vec3>(position_) = {distance, 0.0f, 0.0f}; }
  // Non-zero means the character is listed for evaluation on this tick.
  uint8_t Check(uint8_t tick, float step = 1.0f / 60) { return AnimThrottleCheck(character_, object_, 0, 0, tick, step); }

  uint32_t world_ = 0, position_ = 0;
};

TEST_F(AnimThrottleTest, TheAllowedDistanceGrowsWithTheTicksSinceTheLastUpdate) {
  struct Case {
    const char* name;
    uint8_t last;
    uint8_t tick;
    float update_distance;
    float distance;
    bool listed;
  };
  // The limit is update_distance times the elapsed ticks, and the cases fit a count that wraps at
  // 255. Last 9, tick 10 is one tick, 5.0. Equal counters count as 255, 0.02 * 255 = 5.1. Last
  // 255, tick 0 counts as none, so even 0.01 is refused. Last 250, tick 4 counts as nine, 9.0.
  const Case cases[] = {
      {"one tick, within", 9, 10, 5.0f, 4.9f, true},
      {"one tick, beyond", 9, 10, 5.0f, 5.1f, false},
      {"equal counters: 255 ticks", 10, 10, 0.02f, 5.05f, true},
      {"equal counters, beyond", 10, 10, 0.02f, 5.15f, false},
      {"0 after 255: no distance", 255, 0, 100.0f, 0.01f, false},
      {"wrapped: one tick short", 250, 4, 1.0f, 8.9f, true},
      {"wrapped, beyond", 250, 4, 1.0f, 9.1f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Character().last_update_tick = c.last;
    Character().update_distance = c.update_distance;
    Character().pending_time = 0.0f;
    PlaceAt(c.distance);
    EXPECT_EQ(Check(c.tick) != 0, c.listed);
    // A character refused for its distance keeps its old tick, so its allowance goes on growing.
    EXPECT_EQ(Character().last_update_tick, c.listed ? c.tick : c.last);
    // The step is added whether or not the character is listed; the check itself does not clear
    // the sum.
    EXPECT_FLOAT_EQ(Character().pending_time, 1.0f / 60);
  }
}

TEST_F(AnimThrottleTest, ARefusedRecordStillMovesItsLastUpdateTick) {
  struct Case {
    const char* name;
    bool entry;
    uint8_t flags;
    bool bank;
    bool model;
    bool listed;
  };
  const Case cases[] = {
      {"listed", true, 0x80, true, true, true},
      {"no entry and bit 7", false, 0x80, true, true, false},
      {"no entry without bit 7", false, 0x00, true, true, true},
      {"neither bank nor bank set", true, 0x00, false, true, false},
      {"render object without a model", true, 0x00, true, false, false},
  };
  // Well within the limit of 10 for one tick, so a refusal below has a cause other than distance.
  PlaceAt(1.0f);
  Character().update_distance = 10.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The slot, the bank and the mesh set are saved or put back around each case, so that each
    // refusal comes from that case's own settings.
    const uint16_t slot = Playback().entry_slot;
    if (!c.entry) Playback().entry_slot = kNoEntrySlot;
    Character().state_flags = c.flags;
    Character().bank = c.bank ? bank_ : 0;
    const uint32_t set = Render().mesh_set;
    if (!c.model) Render().mesh_set = 0;
    Character().last_update_tick = 3;
    EXPECT_EQ(Check(4) != 0, c.listed);
    // Unlike a refusal for distance, a refusal for a missing entry, bank or model still uses up
    // the elapsed ticks.
    EXPECT_EQ(Character().last_update_tick, 4) << "the distance test passed";
    Render().mesh_set = set;
    Character().bank = bank_;
    Playback().entry_slot = slot;
  }
}

TEST_F(AnimThrottleTest, RefusedTicksAreMadeUpByTheNextEvaluation) {
  Object().flags8 = 0x02;  // the gate lets the listed character be evaluated
  Render().visible_mark = 1;
  // Brings the clip to its group's phase and clears the pending time, so that the sum below starts
  // at zero.
  Pass(0.0f);
  Character().update_distance = 1.0f;
  Character().last_update_tick = 0;
  // Ticks 1, 2 and 3 allow distances of 1.0, 2.0 and 3.0, all short of 3.5. Each refusal leaves
  // the last tick at 0, so the fourth check counts all four.
  PlaceAt(3.5f);
  EXPECT_EQ(Check(1), 0);
  EXPECT_EQ(Check(2), 0);
  EXPECT_EQ(Check(3), 0);
  EXPECT_NE(Check(4), 0) << "four ticks allow 4.0";
  EXPECT_FLOAT_EQ(Character().pending_time, 4.0f / 60);
  // The step passed in is one sixtieth, but the throttled character plays its pending four
  // sixtieths, about 0.033 of the clip.
  EXPECT_NEAR(PhaseMoveOfPass(1.0f / 60), 4.0f / 60 / kClipSeconds, 1e-6f);
  EXPECT_EQ(Character().pending_time, 0.0f);
}

}  // namespace
}  // namespace tarn::characters
