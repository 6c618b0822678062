// Layer nodes: entry conditions (no condition, a state bit, a bit past 31, inverted), the modifier
// curves' worked values and failures, the builds that refuse tables outside the blob and layers
// of more than 16 entries, children that end one by one, and the level update without a variable
// block.
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/manager/sound_manager_small.h"
#include "tests/game/sound/sound_node_graph_fixture.h"

namespace tarn::sound::test {
namespace {

using tools::SoundModifierPointDesc;

// Layers are written into the blob with the leaves they name, built by BuildAll or Build, and only
// then played, updated or handed to the curve code. Parameters go in through P() and variables
// through a guest block, and the effect is read from the playing leaves or from the parameters
// after Apply.
class SoundLayerNodeTest : public SoundNodeGraphTest {
 protected:
  // Each point pairs a value of the variable with the curve's output there. Target 0 changes the
  // level, 1 the pitch and 2 the pan; the tests use 3 as a target that is refused.
  static SoundModifierDesc Mod(uint32_t target, uint32_t variable, std::vector<SoundModifierPointDesc> points) {
    SoundModifierDesc m;
    m.target = target;
    m.variable = variable;
    m.points = std::move(points);
    return m;
  }
  // The level each leaf's playlist last got, by leaf id.
  int32_t LeafLevel(uint32_t leaf) const {
    for (const uint32_t h : PlayingHandles()) {
      if (GuestRef<SoundPlayingPlaylist>(h).node == Node(leaf)) return GuestRef<SoundPlayingPlaylist>(h).level;
    }
    ADD_FAILURE() << "leaf " << leaf << " is not playing";
    return 0;
  }
  // Reads the table address from the built node, so it may be called only after the build.
  uint32_t EntryOf(uint32_t layer, uint32_t i) const {
    return GuestRef<SoundLayerNode>(Node(layer)).table + i * uint32_t(sizeof(SoundLayerEntry));
  }
  // SoundCurveSetApply of a layer's entry on a fresh record; the record's result.
  uint32_t Apply(uint32_t layer, uint32_t i, uint32_t vars, int32_t level = 0, int32_t pitch = 0x10000) {
    P().level = level;
    P().pitch = pitch;
    P().pan = 64;
    P().flags = 0;
    // The record is allocated once and cleared for every call, so a reference to it taken by a
    // test stays good across calls.
    result_ = result_ != 0 ? result_ : Alloc(sizeof(SoundModifierResult));
    GuestRef<SoundModifierResult>(result_) = SoundModifierResult{};
    return SoundCurveSetApply(0, EntryOf(layer, i), params_, vars, result_);
  }
  uint32_t result_ = 0;
};

TEST_F(SoundLayerNodeTest, ConditionsSilenceTheirEntriesUntilTheBitChanges) {
  // The five entries cover no condition, a real bit, a bit past the mask, and the last two
  // inverted.
  const uint32_t l[5] = {Leaf(), Leaf(), Leaf(), Leaf(), Leaf()};
  const uint32_t layer = Add(tools::WriteSoundLayerNode(
      blob_, NextId(),
      {LayerEntry(l[0]), LayerEntry(l[1], 3), LayerEntry(l[2], 40), LayerEntry(l[3], 40, 1), LayerEntry(l[4], 3, 1)}));
  BuildAll();
  P().level = -0x10000;
  const uint32_t vars = Vars(0);
  const uint32_t slot = Play(layer, vars);
  ASSERT_NE(slot, kSoundNoSlot);
  EXPECT_EQ(LeafLevel(l[0]), -0x10000) << "bit -1 always holds";
  EXPECT_EQ(LeafLevel(l[1]), kSoundLevelFloor) << "bit 3 clear: the child plays silenced";
  EXPECT_EQ(LeafLevel(l[2]), kSoundLevelFloor) << "bit 40 never holds";
  EXPECT_EQ(LeafLevel(l[3]), -0x10000) << "inverted bit 40 always holds";
  EXPECT_EQ(LeafLevel(l[4]), -0x10000);
  // Setting bit 3 swaps entries 1 and 4: the plain one is heard and the inverted one drops to the
  // floor. The new level below proves that the update passes on its own parameters, not those of
  // the start.
  GuestRef<SoundVariableBlock>(vars).state_mask = 1u << 3;
  P().level = -0x20000;
  EXPECT_EQ(Update(slot, vars), 1);
  EXPECT_EQ(LeafLevel(l[1]), -0x20000);
  EXPECT_EQ(LeafLevel(l[4]), kSoundLevelFloor);
  EXPECT_EQ(LeafLevel(l[2]), kSoundLevelFloor);
  EXPECT_EQ(SoundMgrConditionTest(40, 0, vars), 0u);
  EXPECT_EQ(SoundMgrConditionTest(3, 0, 0), 1u) << "no variable block: every condition holds";
}

TEST_F(SoundLayerNodeTest, ModifierCurvesGiveTheirWorkedValues) {
  const uint32_t leaf = Leaf();
  const uint32_t layer = Add(tools::WriteSoundLayerNode(
      blob_, NextId(),
      {LayerEntry(leaf, -1, 0, {Mod(1, 0, {{0, 0x10000}, {100, 0x20000}})}),
       LayerEntry(leaf, -1, 0, {Mod(0, 1, {{0, -0x10000}, {50, -0x10000}, {100, 0x40000}})}),
       LayerEntry(leaf, -1, 0, {Mod(0, 2, {{0, -0x700000}, {1, 0}})}),
       LayerEntry(leaf, -1, 0, {Mod(0, 3, {{0, 0}, {100, 0x10000}}), Mod(3, 3, {{0, 0}, {1, 0}})}),
       LayerEntry(leaf, -1, 0, {Mod(0, 32, {{0, 0}, {1, 0}})}),
       LayerEntry(leaf, -1, 0, {Mod(2, 0, {{0, 0}, {100, 128}})})}));
  BuildAll();
  const uint32_t vars = Vars(0, {{0, 100}, {1, 25}, {2, 0}, {3, 50}});
  // Setting result_ here makes Apply reuse this record, so r shows the outcome of each call.
  const SoundModifierResult& r = GuestRef<SoundModifierResult>(result_ = Alloc(sizeof(SoundModifierResult)));
  // In 16.16 the pitch 0x18000 is 1.5 and the curve gives 2.0 at its last key 100: 1.5 * 2.0 =
  // 3.0, or 0x30000.
  EXPECT_EQ(Apply(layer, 0, vars, 0, 0x18000), 1u);
  EXPECT_EQ(P().pitch, 0x30000) << "an exact key hit multiplies by its value";
  EXPECT_EQ(r.pitch_set, 1u);
  GuestRef<SoundVariableBlock>(vars).values[0] = -5;
  EXPECT_EQ(Apply(layer, 0, vars), 1u);
  EXPECT_EQ(P().pitch, 0x10000) << "clamped to the first key";
  // Variable 1 is 25, between the keys 0 and 50 that both give -0x10000. A level modifier is
  // added, where a pitch modifier multiplies.
  EXPECT_EQ(Apply(layer, 1, vars, 0x8000), 1u);
  EXPECT_EQ(P().level, 0x8000 - 0x10000) << "equal values on the segment";
  GuestRef<SoundVariableBlock>(vars).values[1] = 75;
  // From key 50 to 100 the level rises by 0x50000 = 327680, a slope of 6553.6 cut to 6553. At 75
  // that gives -65536 + 25 * 6553 = 98289, 15 below the exact 98304.
  EXPECT_EQ(Apply(layer, 1, vars), 1u);
  // Half way from -1 to 4 dB, through the slope's 16.16 truncation (0x18000 exactly).
  EXPECT_EQ(P().level, 98289) << "half way from -1 to 4 dB";
  EXPECT_EQ(Apply(layer, 2, vars), 1u);
  EXPECT_EQ(P().level, kSoundLevelFloor) << "-0x700000 on 0 stops at the floor";
  // The record keeps the curve's own sum; only the level in the parameters is held at the floor.
  EXPECT_EQ(r.level, -0x700000);
  // The answer 0 reports the second modifier, but the first has already changed the level: a
  // failure does not undo what came before it.
  EXPECT_EQ(Apply(layer, 3, vars), 0u) << "target 3";
  EXPECT_EQ(P().level, 655 * 50) << "the earlier modifier stays applied (slope 655, not 655.36)";
  EXPECT_EQ(Apply(layer, 4, vars), 0u) << "variable 32";
  // Without a block the call fails before the first modifier, so the level stays at the 0 that
  // Apply set.
  EXPECT_EQ(Apply(layer, 3, 0), 0u) << "no variable block";
  EXPECT_EQ(P().level, 0);
  GuestRef<SoundVariableBlock>(vars).values[0] = 50;
  // The slope 128 / 100 in 16.16 is 83886, and 50 * 83886 = 4194300 falls just short of 64 *
  // 65536, so the pan is 63. Apply puts 64 there first, so a skipped write would show too.
  EXPECT_EQ(Apply(layer, 5, vars), 1u);
  EXPECT_EQ(P().pan, 63) << "half way to 128 after the slope's truncation";
  EXPECT_EQ(P().flags & kSoundPlayDirect, kSoundPlayDirect);
}

TEST_F(SoundLayerNodeTest, ModifiersWithoutVariablesFailTheStartButNotTheUpdate) {
  const uint32_t leaf = Leaf();
  const uint32_t layer =
      Add(tools::WriteSoundLayerNode(blob_, NextId(), {LayerEntry(leaf, -1, 0, {Mod(0, 0, {{0, 0}, {1, 0x10000}})})}));
  BuildAll();
  // The modifier needs a variable and there is no block, so the start fails and must give back the
  // slots it took.
  EXPECT_EQ(Play(layer), kSoundNoSlot);
  EXPECT_EQ(SlotsInUse(), 0u);
  const uint32_t vars = Vars(0, {{0, 1}});
  const uint32_t slot = Play(layer, vars);
  ASSERT_NE(slot, kSoundNoSlot);
  EXPECT_EQ(LeafLevel(leaf), 0x10000);
  P().level = -0x30000;
  // Without a block the modifier is skipped: the leaf gets -0x30000 and not -0x30000 + 0x10000.
  EXPECT_EQ(Update(slot), 1);
  EXPECT_EQ(LeafLevel(leaf), -0x30000) << "the caller's parameters as they came";
}

TEST_F(SoundLayerNodeTest, ChildrenEndOneByOneAndTheLastEndsTheLayer) {
  const uint32_t l[3] = {Leaf(), Leaf(), Leaf()};
  const uint32_t layer =
      Add(tools::WriteSoundLayerNode(blob_, NextId(), {LayerEntry(l[0]), LayerEntry(0), LayerEntry(l[1]), LayerEntry(l[2])}));
  BuildAll();
  const uint32_t slot = Play(layer);
  ASSERT_EQ(Playing(), (std::vector<uint32_t>{l[0], l[1], l[2]})) << "an entry without a child is passed over";
  EXPECT_EQ(SoundSlotQueryFloat(slot), kSoundUnsetMarker) << "more than one entry";
  // Handle 1 belongs to l[1], the middle child, so the remaining children stand on both sides of
  // the one that ended.
  EndLeaf(PlayingHandles()[1]);
  EXPECT_EQ(Update(slot), 1);
  EXPECT_EQ(Playing(), (std::vector<uint32_t>{l[0], l[2]}));
  // The layer and its two remaining children: the update gave back the slot of the ended one.
  EXPECT_EQ(SlotsInUse(), 3u);
  SoundSlotPause(slot);
  for (const uint32_t h : PlayingHandles()) EXPECT_EQ(GuestRef<SoundPlayingPlaylist>(h).paused, 1u);
  SoundSlotResume(slot);
  for (const uint32_t h : PlayingHandles()) EXPECT_EQ(GuestRef<SoundPlayingPlaylist>(h).paused, 0u);
  EndLeaves();
  // An answer of 0 means that nothing plays any more, and the layer's own slot is returned with
  // those of its children.
  EXPECT_EQ(Update(slot), 0);
  EXPECT_EQ(SlotsInUse(), 0u);
}

TEST_F(SoundLayerNodeTest, OneChildAnswersTheFloatQueryAndTheSixthOperation) {
  const uint32_t leaf = Leaf();
  const uint32_t layer = Add(tools::WriteSoundLayerNode(blob_, NextId(), {LayerEntry(leaf)}));
  BuildAll();
  const uint32_t slot = Play(layer);
  // With a single entry the query is answered with a time, here 0, instead of the unset marker
  // that a layer of several entries gives.
  EXPECT_EQ(SoundSlotQueryFloat(slot), 0.0f);
  EXPECT_EQ(SoundSlotSixthOp(slot, 0), 1);
  EndLeaves();
  EXPECT_EQ(SoundSlotSixthOp(slot, 0), 0);
  Forget(slot);
  EXPECT_EQ(SlotsInUse(), 0u);
  EXPECT_TRUE(PlayingHandles().empty());
}

TEST_F(SoundLayerNodeTest, BuildsRefuseLargeLayersAndTablesOutsideTheBlob) {
  const uint32_t leaf = Leaf();
  const uint32_t sixteen = Add(tools::WriteSoundLayerNode(blob_, NextId(), std::vector(16, LayerEntry(leaf))));
  const uint32_t seventeen = Add(tools::WriteSoundLayerNode(blob_, NextId(), std::vector(17, LayerEntry(leaf))));
  const uint32_t empty = Add(tools::WriteSoundLayerNode(blob_, NextId(), {}));
  const uint32_t far_table = Add(tools::WriteSoundLayerNode(blob_, NextId(), {LayerEntry(leaf)}));
  // The word at byte 12 of a layer record is the offset of its entry table; this one lies far past
  // the blob's end.
  tools::PatchWord(records_[far_table], 12, 0xFFFFFFF0);
  const uint32_t far_mods = Add(tools::WriteSoundLayerNode(blob_, NextId(), {LayerEntry(leaf, -1, 0, {Mod(0, 0, {{0, 0}, {1, 0}})})}));
  // Puts the big-endian word at bytes 12 to 15 together to find the entry table in the blob, so
  // that a field inside the table can be changed.
  const uint32_t table = uint32_t(records_[far_mods][12]) << 24 | uint32_t(records_[far_mods][13]) << 16 |
                         uint32_t(records_[far_mods][14]) << 8 | records_[far_mods][15];
  // Multiplied by a record size that is a multiple of 8, this count wraps to 0 in 32 bits, so a
  // bounds check on the wrapped product would accept the table.
  tools::PatchWord(blob_.bytes, table + 4, 0x20000000);  // modifier count
  const uint32_t far_points = Add(tools::WriteSoundLayerNode(blob_, NextId(), {LayerEntry(leaf, -1, 0, {Mod(0, 0, {{0, 0}, {1, 0}})})}));
  // Counted back from the current end of the blob, so it must be worked out right after this layer
  // is written; another write in between would shift it.
  const uint32_t mods = uint32_t(blob_.bytes.size()) - 28 - 24;  // the modifier table, before the entry table
  tools::PatchWord(blob_.bytes, mods + 12, uint32_t(blob_.bytes.size()) - 4);  // two points from the blob's end
  // One answer per record, in the order they were added: a refused layer does not keep the others
  // from being built.
  const std::vector<int32_t> made = Build();
  EXPECT_EQ(made[sixteen], 1);
  EXPECT_EQ(made[seventeen], 0);
  EXPECT_EQ(made[empty], 1);
  EXPECT_EQ(made[far_table], 0);
  EXPECT_EQ(made[far_mods], 0);
  EXPECT_EQ(made[far_points], 0);
  // Having no entries is no fault for the build, which answered 1 above; the layer is refused only
  // when it is played.
  EXPECT_EQ(Play(empty), kSoundNoSlot) << "an empty layer reports code 30 at its start";
  EXPECT_EQ(Play(seventeen), kSoundNoSlot);
  const uint32_t slot = Play(sixteen);
  EXPECT_NE(slot, kSoundNoSlot);
  // The layer takes one slot and each of its 16 entries another, although all of them name the
  // same leaf.
  EXPECT_EQ(SlotsInUse(), 17u);
}

}  // namespace
}  // namespace tarn::sound::test
