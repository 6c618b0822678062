// Instance slots: the table after the manager's start, starts until the slots are gone, the
// level floor, the slot operations on free, unstarted and ended slots, slot handles that are
// stale or not slots at all, released nodes, unplayable types and containers that name
// themselves in loaded data, a full pool, the release of busy slots and the stop of a node's slots
// with its registry entries.
#include "game/sound/manager/sound_instance_slots.h"

#include <algorithm>
#include <cstring>

#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_instance_registry.h"
#include "tests/game/sound/sound_node_graph_fixture.h"

namespace tarn::sound::test {
namespace {

using SoundInstanceSlotsTest = SoundNodeGraphTest;

TEST_F(SoundInstanceSlotsTest, AfterTheStartEverySlotIsFreeAndSlotZeroComesFirst) {
  EXPECT_EQ(SlotsInUse(), 0u);
  const uint32_t slot = SoundSlotAlloc();
  ASSERT_EQ(slot, g_sound_instance_slots.address());
  EXPECT_EQ(Slot(slot).live, kSoundSlotLive);
  EXPECT_EQ(Slot(slot).state, 1u);
  EXPECT_EQ(Slot(slot).voice, kSoundNoVoice);
  EXPECT_EQ(SoundSlotAlloc(), slot + sizeof(SoundInstanceSlot));
  SoundInstanceSlotsReset();
  EXPECT_EQ(SlotsInUse(), 0u);
}

TEST_F(SoundInstanceSlotsTest, TheStartPastTheLastSlotFailsAndLeavesTheSlotsAsTheyWere) {
  std::vector<uint32_t> leaves;
  for (uint32_t i = 0; i < kSoundInstanceSlots + 1; ++i) leaves.push_back(Leaf());
  BuildAll();
  for (uint32_t i = 0; i < kSoundInstanceSlots; ++i) ASSERT_NE(Play(leaves[i]), kSoundNoSlot) << i;
  std::vector<uint8_t> before(sizeof(SoundInstanceSlotTable));
  std::memcpy(before.data(), g_sound_instance_slots.get(), before.size());
  EXPECT_EQ(Play(leaves.back()), kSoundNoSlot);
  EXPECT_EQ(std::memcmp(before.data(), g_sound_instance_slots.get(), before.size()), 0);
  EXPECT_EQ(PlayingHandles().size(), kSoundInstanceSlots);
}

TEST_F(SoundInstanceSlotsTest, ALevelBelowTheFloorIsHeldAtIt) {
  const uint32_t leaf = Leaf(-0x700000);
  BuildAll();
  P().level = -0x10000;
  const uint32_t slot = Play(leaf);
  ASSERT_NE(slot, kSoundNoSlot);
  EXPECT_EQ(uint32_t(int32_t(P().level)), 0xFFA00000u);
  EXPECT_EQ(GuestRef<SoundPlayingPlaylist>(Slot(slot).voice).level, -0x600000);
}

TEST_F(SoundInstanceSlotsTest, StopLeavesAFreeSlotAndFreesAnUnstartedOneWithoutItsType) {
  const uint32_t leaf = Leaf();
  BuildAll();
  const uint32_t slot = Play(leaf);
  ASSERT_NE(slot, kSoundNoSlot);
  const uint32_t voice = Slot(slot).voice;
  Slot(slot).started = 0;
  Stop(slot);
  EXPECT_EQ(Slot(slot).free, 1u);
  EXPECT_EQ(Slot(slot).live, 0u);
  EXPECT_EQ(PlayingHandles(), std::vector<uint32_t>{voice}) << "the type's stop is not called";
  Slot(slot).started = 1;
  SoundSlotStop(slot);
  EXPECT_EQ(PlayingHandles().size(), 1u) << "a free slot is left alone";
  SoundPlaylistLayerStop(List(), voice);
}

TEST_F(SoundInstanceSlotsTest, ALevelUpdateThatFindsTheVoiceEndedReleasesTheSlotAndKeepsItsWords) {
  const uint32_t leaf = Leaf();
  BuildAll();
  const uint32_t slot = Play(leaf);
  const uint32_t voice = Slot(slot).voice;
  EXPECT_EQ(Update(slot), 1);
  EndLeaves();
  EXPECT_EQ(Update(slot), 0);
  EXPECT_EQ(Slot(slot).free, 1u);
  EXPECT_EQ(Slot(slot).live, 0u);
  EXPECT_EQ(Slot(slot).voice, voice);
  EXPECT_EQ(Slot(slot).node, Node(leaf));
  EXPECT_TRUE(PlayingHandles().empty());
}

TEST_F(SoundInstanceSlotsTest, StaleAndForeignSlotHandlesAreRefused) {
  const uint32_t leaf = Leaf();
  BuildAll();
  const uint32_t slot = Play(leaf);
  const uint32_t voice = Slot(slot).voice;
  const uint32_t base = g_sound_instance_slots.address();
  for (const uint32_t foreign : {0u, 0xFFFFFFFFu, base + 4, base - 32, base + uint32_t(sizeof(SoundInstanceSlotTable)),
                                 voice, params_}) {
    SCOPED_TRACE(foreign);
    EXPECT_EQ(SoundSlotFromHandle(foreign), nullptr);
    EXPECT_EQ(SoundSlotQuery(foreign, 0), 0);
    EXPECT_EQ(SoundSlotSetLevel(foreign, params_, 0, 0), 0);
    EXPECT_EQ(SoundSlotSixthOp(foreign, 0), 0);
    EXPECT_EQ(SoundSlotQueryFloat(foreign), kSoundUnsetMarker);
    SoundSlotPause(foreign);
    SoundSlotStop(foreign);
  }
  EXPECT_EQ(GuestRef<SoundPlayingPlaylist>(voice).paused, 0u);
  EXPECT_EQ(SoundSlotQuery(slot, 0), 1);
  Stop(slot);
  // The slot's handle is stale now: nothing reaches the freed voice.
  EXPECT_EQ(SoundSlotQuery(slot, 0), 0);
  EXPECT_EQ(SoundSlotSetLevel(slot, params_, 0, 0), 0);
  SoundSlotPause(slot);
  SoundSlotStop(slot);
  EXPECT_TRUE(PlayingHandles().empty());
}

TEST_F(SoundInstanceSlotsTest, ASlotWhoseNodeWasReleasedIsNotDispatched) {
  const uint32_t leaf = Leaf();
  BuildAll();
  const uint32_t slot = Play(leaf);
  const uint32_t voice = Slot(slot).voice;
  GuestRef<SoundBankNode>(Node(leaf)).word(kSoundNodeTypeWord) = 0;
  EXPECT_EQ(SoundSlotQuery(slot, 0), 0);
  EXPECT_EQ(SoundSlotQueryFloat(slot), kSoundUnsetMarker);
  EXPECT_EQ(Update(slot), 0);
  EXPECT_EQ(Slot(slot).free, 1u);
  SoundPlaylistLayerStop(List(), voice);
}

TEST_F(SoundInstanceSlotsTest, NodesThatCannotPlayFailTheStartAndFreeTheSlot) {
  const uint32_t nine = NextId();
  tools::SoundNodeRecordBytes record(tools::kSoundNodeRecordBytes, 0);
  tools::PatchWord(record, 0, nine);
  tools::PatchWord(record, 4, 9);
  Add(record);
  const uint32_t unloaded = Leaf();
  BuildAll();
  EXPECT_EQ(Play(nine), kSoundNoSlot);
  GuestRef<SoundBankNode>(Node(unloaded)).word(kSoundNodePayloadWord) = 0;
  EXPECT_EQ(Play(unloaded), kSoundNoSlot);
  EXPECT_EQ(SlotsInUse(), 0u);
  EXPECT_EQ(SoundNodePlay(0, 0, params_, 0, 0, 0, 0), kSoundNoSlot);
  // A node word that names an unmapped page, or a node that runs off the end of memory; the
  // multi-part start's other nodes could play.
  GuestRef<SoundBankNode>(Node(unloaded)).word(kSoundNodePayloadWord) = 1;
  for (const uint32_t node : {0x50Du, 0xFFFFFFF0u}) {
    EXPECT_EQ(SoundNodePlay(node, 0, params_, 0, 0, 0, 0), kSoundNoSlot) << node;
    EXPECT_EQ(SoundNodePlayMulti(node, Node(unloaded), Node(unloaded), params_, 0, 0, 0, 0), kSoundNoSlot) << node;
  }
  EXPECT_EQ(SlotsInUse(), 0u);
}

// A container naming itself, or two naming each other, recurses through SoundNodePlay: the
// start fails at the depth bound and gives back every slot and block.
TEST_F(SoundInstanceSlotsTest, ContainersThatNameThemselvesAreRefusedWithinTheBound) {
  std::vector<uint32_t> cyclic;
  uint32_t id = NextId();
  cyclic.push_back(Add(tools::WriteSoundLayerNode(blob_, id, {LayerEntry(id), LayerEntry(id)})));
  id = NextId();
  cyclic.push_back(Add(tools::WriteSoundSwitchNode(blob_, id, {{id, 0}}, 0, -1, 0)));
  id = NextId();
  cyclic.push_back(Add(tools::WriteSoundRandomNode(blob_, id, {{id}}, 0, 1, 1)));
  id = NextId();
  cyclic.push_back(Add(tools::WriteSoundSequenceNode(blob_, id, {id})));
  id = NextId();
  cyclic.push_back(Add(tools::WriteSoundSequenceNode(blob_, id, {id + 1})));
  Add(tools::WriteSoundLayerNode(blob_, id + 1, {LayerEntry(id)}));
  BuildAll();
  for (const uint32_t node : cyclic) {
    SCOPED_TRACE(node);
    EXPECT_EQ(Play(node), kSoundNoSlot);
    EXPECT_EQ(SlotsInUse(), 0u);
    EXPECT_EQ(SoundSequenceListCount(), 0u);
  }
}

TEST_F(SoundInstanceSlotsTest, OnlyTypesOneToNineHaveARow) {
  EXPECT_EQ(SoundNodeTypeOps(0), nullptr);
  EXPECT_EQ(SoundNodeTypeOps(10), nullptr);
  EXPECT_EQ(SoundNodeTypeOps(0xFFFFFFFF), nullptr);
  for (uint32_t type = 1; type <= 8; ++type) EXPECT_NE(SoundNodeTypeOps(type), nullptr) << type;
}

}  // namespace
}  // namespace tarn::sound::test

namespace tarn::sound::test {
namespace {

TEST_F(SoundInstanceSlotsTest, AFullPoolReportsAndAReleaseHandsOutExactlyThatSlotAgain) {
  g_sound_report_tables->slots[kSoundNoFreeSlotReport] = 7;
  std::vector<uint32_t> slots;
  for (uint32_t i = 0; i < kSoundInstanceSlots; ++i) slots.push_back(SoundSlotAlloc());
  EXPECT_EQ(slots.back(), g_sound_instance_slots.address() + (kSoundInstanceSlots - 1) * sizeof(SoundInstanceSlot));
  EXPECT_EQ(SoundSlotAlloc(), kSoundNoSlot);
  EXPECT_EQ(g_sound_report_tables->slots[kSoundNoFreeSlotReport], 1u);
  // The lowest free slot wins, whatever is free above it.
  SoundSlotRelease(slots[200]);
  SoundSlotRelease(slots[100]);
  EXPECT_EQ(Slot(slots[100]).live, 0u);
  EXPECT_EQ(SoundSlotAlloc(), slots[100]);
  EXPECT_EQ(Slot(slots[100]).live, kSoundSlotLive);
  EXPECT_EQ(Slot(slots[100]).voice, kSoundNoVoice);
  EXPECT_EQ(SoundSlotAlloc(), slots[200]);
  EXPECT_EQ(SoundSlotAlloc(), kSoundNoSlot);
}

TEST_F(SoundInstanceSlotsTest, TheReleaseKeepsASlotWhoseVoiceIsBusyAndFreesItOnceItAnswersZero) {
  const uint32_t leaf = Leaf();
  BuildAll();
  const uint32_t slot = Play(leaf);
  ASSERT_NE(slot, kSoundNoSlot);
  const int32_t busy = SoundSlotSixthOp(slot, 0);
  EXPECT_NE(busy, 0);  // the type's release answer, returned as it is
  EXPECT_EQ(Slot(slot).free, 0u);
  EXPECT_EQ(Slot(slot).live, kSoundSlotLive);
  EndLeaves();
  EXPECT_EQ(SoundSlotSixthOp(slot, 0), 0);
  EXPECT_EQ(Slot(slot).free, 1u);
  EXPECT_EQ(Slot(slot).live, 0u);
  Forget(slot);
  // Free slots answer 0 and stay as they are; an inactive slot is freed without asking its type.
  EXPECT_EQ(SoundSlotSixthOp(slot, 0), 0);
  const uint32_t idle = SoundSlotAlloc();
  Slot(idle).started = 0;
  Slot(idle).node = 0;  // nothing to dispatch to
  EXPECT_EQ(SoundSlotSixthOp(idle, 0), 0);
  EXPECT_EQ(Slot(idle).free, 1u);
  EXPECT_EQ(Slot(idle).live, 0u);
}

TEST_F(SoundInstanceSlotsTest, TheNodeStopSkipsMultiPartAndStoppedSlotsAndLeavesThemAllInUse) {
  const uint32_t leaf = Leaf(), other = Leaf();
  BuildAll();
  const uint32_t plain = Play(leaf), multi = Play(leaf), stopped = Play(leaf), elsewhere = Play(other);
  ASSERT_NE(elsewhere, kSoundNoSlot);
  Slot(multi).multi = 1;
  Slot(stopped).started = 0;
  const uint32_t plain_voice = Slot(plain).voice;
  const uint32_t reg = SoundInstanceRegistryGet(), entries_before = g_sound_instance_registry->entries.count;
  SoundRegEntryCreate(reg, kSoundNoHandle, Node(leaf), 0, 0);
  SoundRegEntryCreate(reg, kSoundNoHandle, Node(leaf), 1, 0);
  const uint32_t entry_other = SoundRegEntryCreate(reg, kSoundNoHandle, Node(other), 0, 0);
  SoundNodeStopInstances(Node(leaf));
  for (const uint32_t slot : {plain, multi, stopped, elsewhere}) {
    EXPECT_EQ(Slot(slot).free, 0u);
    EXPECT_EQ(Slot(slot).live, kSoundSlotLive);
  }
  EXPECT_EQ(Slot(plain).started, 0u);
  EXPECT_EQ(Slot(multi).started, 1u);
  EXPECT_EQ(Slot(elsewhere).started, 1u);
  // Only the plain slot's voice was stopped; the stopped slot's type was not asked again.
  std::vector<uint32_t> playing = PlayingHandles();
  EXPECT_EQ(std::count(playing.begin(), playing.end(), plain_voice), 0);
  EXPECT_EQ(playing.size(), 3u);
  EXPECT_EQ(SoundSlotQuery(plain, 0), 0);  // a stopped slot is not dispatched
  // The registry's entries keyed by the node went with the stop; another key's stay.
  EXPECT_EQ(GuestRef<SoundRegEntry>(entry_other).key, Node(other));
  EXPECT_EQ(g_sound_instance_registry->entries.count, entries_before + 1);
  SoundRegEntryRemove(SoundInstanceRegistryGet(), entry_other);
  // The release frees the stopped slot without asking its type.
  EXPECT_EQ(SoundSlotSixthOp(plain, 0), 0);
  EXPECT_EQ(Slot(plain).free, 1u);
  Forget(plain);
  for (const uint32_t slot : {multi, stopped, elsewhere}) Stop(slot);
  for (const uint32_t h : PlayingHandles()) SoundPlaylistLayerStop(List(), h);
}

}  // namespace
}  // namespace tarn::sound::test
