// Switch, random, sequence and playlist nodes made from bank records and played through
// SoundNodePlay: switch selection with its default and a dynamic change, shuffle and weighted
// picks with the runtime's rand seeded, sequence orders with a loop region and an endless loop,
// and the playlist's validation, its starts and the layer's absence.
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_node_queries.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_playback_start.h"
#include "game/sound/manager/sound_node_types_2_5.h"
#include "orvix/console/crt_random.h"
#include "tests/game/sound/sound_node_graph_fixture.h"

namespace tarn::sound::test {
namespace {

using tools::SoundPlaylistEntryDesc;
using tools::SoundRandomEntryDesc;
using tools::SoundSwitchEntryDesc;

using SoundSwitchNodeTest = SoundNodeGraphTest;
using SoundRandomNodeTest = SoundNodeGraphTest;
using SoundSequenceNodeTest = SoundNodeGraphTest;
using SoundPlaylistNodeTest = SoundNodeGraphTest;

// The switch writer's arguments after the entries are the index of the switch value to read, the
// default key (-1 for none) and whether the node is dynamic. All three nodes here are static, so
// the child is chosen once, at the start.
TEST_F(SoundSwitchNodeTest, TheFirstMatchingKeyOrTheDefaultPlays) {
  const uint32_t l[3] = {Leaf(), Leaf(), Leaf()};
  const uint32_t sw = Add(tools::WriteSoundSwitchNode(blob_, NextId(), {{l[0], 3}, {l[1], 5}, {l[2], 5}}, 2, 3, 0));
  const uint32_t no_default = Add(tools::WriteSoundSwitchNode(blob_, NextId(), {{l[0], 3}}, 2, -1, 0));
  // Index 25 lies past the switch values, so the node must fall back to key 3, held by its second
  // entry. The first entry has key 0 on purpose: if the missing value were taken as 0, l[0] would
  // play and the check below would tell the two apart.
  const uint32_t past = Add(tools::WriteSoundSwitchNode(blob_, NextId(), {{l[0], 0}, {l[1], 3}}, 25, 3, 0));
  BuildAll();
  P().switches.present = 1;
  // Entries 1 and 2 of sw both carry key 5. Just l[1] may play, which shows that the search stops
  // at the first match.
  P().switches.values[2] = 5;
  uint32_t slot = Play(sw);
  EXPECT_EQ(Playing(), std::vector<uint32_t>{l[1]});
  Stop(slot);
  P().switches.values[2] = 9;
  slot = Play(sw);
  EXPECT_EQ(Playing(), std::vector<uint32_t>{l[0]}) << "the default key 3";
  Stop(slot);
  // Value 2 is still 9 here, which matches neither the sole key 3 nor a default. The start still
  // hands out a slot, so a caller must not take a valid slot as proof that something sounds.
  slot = Play(no_default);
  ASSERT_NE(slot, kSoundNoSlot) << "nothing selected: a finished instance";
  EXPECT_TRUE(Playing().empty());
  EXPECT_EQ(SoundSlotQuery(slot, 0), 1);
  EXPECT_EQ(SoundSlotQueryFloat(slot), kSoundUnsetMarker);
  // The update that answers 0 also gives the slot back, so no Stop follows and the count of slots
  // in use is already zero.
  EXPECT_EQ(Update(slot), 0) << "a finished instance ends at its first update";
  EXPECT_EQ(SlotsInUse(), 0u);
  slot = Play(past);
  EXPECT_EQ(Playing(), std::vector<uint32_t>{l[1]}) << "an index past the switch values takes the default";
  Stop(slot);
}

// Both nodes have the same entries, index and lack of a default, and differ just in the last
// argument, so any difference in what plays comes from the dynamic flag.
TEST_F(SoundSwitchNodeTest, ADynamicSwitchFollowsItsValueAndAStaticOneKeepsItsChild) {
  const uint32_t l3 = Leaf(), l4 = Leaf();
  const uint32_t dynamic = Add(tools::WriteSoundSwitchNode(blob_, NextId(), {{l3, 3}, {l4, 4}}, 0, -1, 1));
  const uint32_t fixed = Add(tools::WriteSoundSwitchNode(blob_, NextId(), {{l3, 3}, {l4, 4}}, 0, -1, 0));
  BuildAll();
  P().switches.present = 1;
  P().switches.values[0] = 3;
  const uint32_t a = Play(dynamic);
  const uint32_t b = Play(fixed);
  EXPECT_EQ(Playing(), (std::vector<uint32_t>{l3, l3}));
  P().switches.values[0] = 4;
  // Both nodes are updated with the new value 4. The dynamic one ends l3 and starts l4 in its
  // place, while the static one does not look at the value again.
  EXPECT_EQ(Update(a), 1);
  EXPECT_EQ(Update(b), 1);
  EXPECT_EQ(Playing(), (std::vector<uint32_t>{l3, l4})) << "the static one's child, then the dynamic one's new";
  // Key 7 has no entry and the default is -1, so the dynamic node has nothing to change to and
  // ends itself. The static one still plays l3 and has to be stopped by hand.
  P().switches.values[0] = 7;
  EXPECT_EQ(Update(a), 0) << "a value without an entry ends a dynamic switch";
  EXPECT_EQ(Playing(), std::vector<uint32_t>{l3});
  Stop(b);
  EXPECT_EQ(SlotsInUse(), 0u);
}

// The link payloads of random (skip word +8) and switch (skip word +20) nodes: a release stays
// busy (1) while the child is, and a set skip word frees the payload without asking the child;
// the float query of a variant-A payload with its skip word set has no value.
TEST_F(SoundRandomNodeTest, LinkPayloadsReleaseWithTheirChildOrWithoutOneWhenTheSkipWordIsSet) {
  const uint32_t leaf = Leaf();
  const uint32_t random = Add(tools::WriteSoundRandomNode(blob_, NextId(), {{leaf}}, 0, 1, 1));
  const uint32_t sw = Add(tools::WriteSoundSwitchNode(blob_, NextId(), {{leaf, 3}}, 0, 3, 0));
  BuildAll();
  // The two payload kinds keep their skip word at different offsets, so each node is paired with
  // its own.
  struct Case {
    uint32_t node, skip_offset;
  } const cases[] = {{random, 8}, {sw, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skip_offset);
    const uint32_t slot = Play(c.node);
    ASSERT_NE(slot, kSoundNoSlot);
    // The first word of either payload is the handle of the child's slot. It is read now because
    // the payload is given up further down, while the child is still needed.
    const uint32_t payload = Slot(slot).voice, child = GuestRef<be<uint32_t>>(payload);
    ASSERT_NE(SoundSlotFromHandle(child), nullptr);
    // The first ask is made with the skip word clear, so the answer is the child's own: it still
    // plays, and the slot must not be freed.
    EXPECT_EQ(SoundSlotSixthOp(slot, 0), 1) << "the child is busy";
    EXPECT_EQ(Slot(slot).free, 0u);
    // The float query used here belongs to the random node's payload, so the switch case leaves it
    // out. With the skip word clear it passes on the child's value, and with it set it answers the
    // unset marker though the child is still there.
    if (c.node == random) {
      EXPECT_EQ(SoundMgrLinkAFloat(payload), SoundSlotQueryFloat(child));
      GuestRef<be<uint32_t>>(payload + c.skip_offset) = 1;
      EXPECT_EQ(SoundMgrLinkAFloat(payload), kSoundUnsetMarker);
    }
    GuestRef<be<uint32_t>>(payload + c.skip_offset) = 1;
    EXPECT_EQ(SoundSlotSixthOp(slot, 0), 0);
    EXPECT_EQ(Slot(slot).free, 1u);
    // The ask has already freed the slot, so it is handed to Forget rather than Stop.
    Forget(slot);
    ASSERT_NE(SoundSlotFromHandle(child), nullptr) << "the child was not asked";
    EXPECT_EQ(Slot(child).started, 1u);
    // The payload went without its child, so the child is stopped here, and then whatever still
    // plays on the layer. Otherwise the second case would start with a leftover leaf and the final
    // slot count would not be zero.
    SoundSlotStop(child);
    for (const uint32_t h : PlayingHandles()) SoundPlaylistLayerStop(List(), h);
  }
  EXPECT_EQ(SlotsInUse(), 0u);
}

// A last argument of 1 makes the random node shuffle; the weighted nodes of the next test pass 0.
TEST_F(SoundRandomNodeTest, ShuffleCyclesPlayEachEntryOnceAndDoNotRepeatAtTheTurn) {
  const uint32_t l[3] = {Leaf(), Leaf(), Leaf()};
  const uint32_t shuffle = Add(tools::WriteSoundRandomNode(blob_, NextId(), {{l[0]}, {l[1]}, {l[2]}}, 0, 1, 1));
  const uint32_t single = Add(tools::WriteSoundRandomNode(blob_, NextId(), {{l[0]}}, 0, 1, 1));
  BuildAll();
  // The same node serves all four seeds without being rebuilt. Nine starts are three whole cycles
  // of three entries, so each seed begins on a fresh cycle; a number of starts that is not a
  // multiple of three would shift the slices below.
  for (const uint32_t seed : {1u, 7u, 12345u, 99u}) {
    SCOPED_TRACE(seed);
    orvix::console::GuestSrand(seed);
    std::vector<uint32_t> order;
    for (int start = 0; start < 9; ++start) {
      const uint32_t slot = Play(shuffle);
      ASSERT_EQ(Playing().size(), 1u);
      order.push_back(Playing()[0]);
      Stop(slot);
    }
    for (int cycle = 0; cycle < 3; ++cycle) {
      // Starts 0 to 2, 3 to 5 and 6 to 8 are the cycles. Each slice is sorted because the order
      // within a cycle is random. The expected list is not sorted, so this relies on Leaf handing
      // out rising values.
      std::vector<uint32_t> c(order.begin() + 3 * cycle, order.begin() + 3 * cycle + 3);
      std::sort(c.begin(), c.end());
      EXPECT_EQ(c, (std::vector<uint32_t>{l[0], l[1], l[2]}));
    }
    // Starts 2 and 3, and 5 and 6, are the neighbours on either side of a turn. Within a cycle a
    // repeat is already ruled out by the check above.
    EXPECT_NE(order[3], order[2]);
    EXPECT_NE(order[6], order[5]);
  }
  // With one entry each start is a turn, and the rule against repeating at the turn would leave
  // nothing to play. The sole entry must play all the same.
  for (int start = 0; start < 4; ++start) {
    const uint32_t slot = Play(single);
    EXPECT_EQ(Playing(), std::vector<uint32_t>{l[0]});
    Stop(slot);
  }
}

TEST_F(SoundRandomNodeTest, WeightedPicksFollowSilenceAndRepeatRules) {
  const uint32_t l[2] = {Leaf(), Leaf()};
  // Half the draws pick nothing; a silent pick must be followed by a pick.
  const uint32_t silent = Add(tools::WriteSoundRandomNode(blob_, NextId(), {{l[0], 0x4000}, {l[1], 0x4001}}, 0x8000, 0, 0));
  // Entry 0 may not repeat and takes every draw: the walk skips it after itself and the fallback
  // may not choose it either.
  const uint32_t no_repeat = Add(tools::WriteSoundRandomNode(blob_, NextId(), {{l[0], 0x10000, 0}}, 0, 1, 0));
  // The list of entries may be empty, and the node must still build and start.
  const uint32_t empty = Add(tools::WriteSoundRandomNode(blob_, NextId(), {}, 0, 0, 0));
  // Weights and a share whose walk would overflow a signed sum.
  const uint32_t wrapping = Add(tools::WriteSoundRandomNode(
      blob_, NextId(), {{l[0], 0x80000000u}, {l[1], 0x80000000u}, {l[0], 0x7FFFFFFF}}, 0x80000000u, 0, 0));
  BuildAll();
  // A fixed seed gives the same draws in each run, so the count of silences checked below does not
  // vary.
  orvix::console::GuestSrand(5);
  bool after_silence = false;
  uint32_t silences = 0;
  for (int start = 0; start < 64; ++start) {
    const uint32_t slot = Play(silent);
    ASSERT_NE(slot, kSoundNoSlot);
    const bool picked = !Playing().empty();
    // Two silent starts in a row are not allowed, so of the 64 starts at most 32 can be silent.
    if (after_silence) {
      EXPECT_TRUE(picked) << start;
    }
    if (!picked) {
      // A silent pick is stored as -1 in the node itself, so it outlives the stopped slot and can
      // steer the next start.
      EXPECT_EQ(GuestRef<SoundRandomNode>(Node(silent)).last_pick, -1);
      ++silences;
    }
    after_silence = !picked;
    Stop(slot);
  }
  // Without at least one silence the rule about the start after it would never have been tried,
  // and the loop would pass without proving anything.
  EXPECT_GT(silences, 0u);
  // This is a reference into guest memory, not a copy, so the checks after the later starts see
  // the node as those starts left it.
  const SoundRandomNode& n = GuestRef<SoundRandomNode>(Node(no_repeat));
  uint32_t slot = Play(no_repeat);
  EXPECT_EQ(Playing(), std::vector<uint32_t>{l[0]});
  Stop(slot);
  slot = Play(no_repeat);
  EXPECT_TRUE(Playing().empty()) << "entry 0 just played and may not repeat";
  // The two fields part here: the last pick becomes -1 for nothing, while the previous entry stays
  // 0.
  EXPECT_EQ(n.last_pick, -1);
  EXPECT_EQ(n.previous, 0) << "a pick of nothing leaves the previous entry";
  Stop(slot);
  slot = Play(empty);
  ASSERT_NE(slot, kSoundNoSlot);
  EXPECT_TRUE(Playing().empty()) << "no entries: nothing is chosen";
  EXPECT_EQ(Update(slot), 0);
  // The first two weights add up to 0x100000000, which is 0 in 32 bits. The test asks that each
  // start still gives a slot and leaves open which entry plays.
  for (int start = 0; start < 8; ++start) {
    slot = Play(wrapping);
    ASSERT_NE(slot, kSoundNoSlot);
    Stop(slot);
  }
}

// After the entries, the sequence writer takes the loop flag, the first and last index of the
// region and the loop count. With region 1 to 2 and count 1, the region plays twice: l0, l1, l2,
// l1, l2, l3.
TEST_F(SoundSequenceNodeTest, ALoopRegionPlaysLoopCountPlusOneTimes) {
  const uint32_t l[4] = {Leaf(), Leaf(), Leaf(), Leaf()};
  const uint32_t seq = Add(tools::WriteSoundSequenceNode(blob_, NextId(), {l[0], l[1], l[2], l[3]}, 1, 1, 2, 1));
  BuildAll();
  const uint32_t slot = Play(seq);
  std::vector<uint32_t> order;
  // Six steps are expected. The bound of ten keeps a sequence that never ends from hanging the
  // test and lets it fail on the order instead.
  for (int step = 0; step < 10 && !Playing().empty(); ++step) {
    order.push_back(Playing()[0]);
    EXPECT_EQ(SoundSlotQuery(slot, 0), 1);
    // The leaf has to end before the update, which then finds the entry finished and starts the
    // next one. The update after l[3] has none left, answers 0 and frees the slot.
    EndLeaves();
    if (Update(slot) == 0) break;
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{l[0], l[1], l[2], l[1], l[2], l[3]}));
  EXPECT_EQ(SlotsInUse(), 0u);
  EXPECT_EQ(SoundSequenceListCount(), 0u);
}

TEST_F(SoundSequenceNodeTest, AnEndlessLoopRepeatsUntilStopped) {
  const uint32_t l[4] = {Leaf(), Leaf(), Leaf(), Leaf()};
  // It differs from the loop node of the test before in its count alone: 0 here means no end, not
  // a single pass.
  const uint32_t seq = Add(tools::WriteSoundSequenceNode(blob_, NextId(), {l[0], l[1], l[2], l[3]}, 1, 1, 2, 0));
  BuildAll();
  const uint32_t slot = Play(seq);
  EXPECT_EQ(SoundSequenceListCount(), 1u);
  std::vector<uint32_t> order;
  // Nine steps cover l[0] and four passes of the region. l[3] lies behind the loop and is never
  // reached. Each update must answer 1, since there is always a next entry.
  for (int step = 0; step < 9; ++step) {
    order.push_back(Playing()[0]);
    EndLeaves();
    ASSERT_EQ(Update(slot), 1);
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{l[0], l[1], l[2], l[1], l[2], l[1], l[2], l[1], l[2]}));
  // The last update has started yet another entry, so the stop must end a playing child as well as
  // take the sequence off its list.
  Stop(slot);
  EXPECT_TRUE(Playing().empty());
  EXPECT_EQ(SoundSequenceListCount(), 0u);
}

// Asking for a release does not cut the sequence short. Each ask checks the current entry and, if
// it has ended, moves on to the next, so the answer becomes 0 after the last entry.
TEST_F(SoundSequenceNodeTest, AReleaseAskStaysBusyUntilTheLastEntryHasLetGo) {
  const uint32_t l[2] = {Leaf(), Leaf()};
  const uint32_t seq = Add(tools::WriteSoundSequenceNode(blob_, NextId(), {l[0], l[1]}));
  BuildAll();
  const uint32_t slot = Play(seq);
  // Each step: what plays when the ask comes, whether the leaves have ended first, the answer.
  struct Step {
    uint32_t playing;
    bool end_leaves;
    int32_t answer;
  } const steps[] = {{l[0], false, 1}, {l[0], true, 1}, {l[1], false, 1}, {l[1], true, 0}};
  // The second step ends l[0] before it asks: the answer is still 1 because that same ask starts
  // l[1], which the third step finds playing. The sequence stays listed exactly as long as the
  // answer is 1.
  for (const Step& step : steps) {
    ASSERT_EQ(Playing(), std::vector<uint32_t>{step.playing});
    if (step.end_leaves) EndLeaves();
    EXPECT_EQ(SoundSlotSixthOp(slot, 0), step.answer) << step.playing;
    EXPECT_EQ(SoundSequenceListCount(), step.answer == 1 ? 1u : 0u) << step.playing;
  }
  Forget(slot);
  EXPECT_TRUE(Playing().empty());
  EXPECT_EQ(SlotsInUse(), 0u);
}

// A sequence of voice nodes plays its entries one after another through the manager's playbacks,
// asked for its release as the core asks (argument 0): busy while the entry's playback lives, the
// next entry once it is gone, freed after the last.
TEST_F(SoundSequenceNodeTest, VoiceEntriesPlayOneAfterAnotherThroughTheManager) {
  const uint32_t v[2] = {Add(tools::WriteSoundVoiceNode(NextId())), Add(tools::WriteSoundVoiceNode(NextId()))};
  const uint32_t seq = Add(tools::WriteSoundSequenceNode(blob_, NextId(), {v[0], v[1]}));
  BuildAll();
  const uint32_t slot = Play(seq);
  ASSERT_NE(slot, kSoundNoSlot);
  // For a sequence the slot's voice word is the address of its state, where the child's handle is
  // at +12 and the index of the current entry at +16.
  const uint32_t state = Slot(slot).voice, manager = SoundEngineManagerRecordAddress();
  constexpr uint32_t kChildWord = 12, kIndexWord = 16;
  for (uint32_t entry = 0; entry < 2; ++entry) {
    SCOPED_TRACE(entry);
    // The child's handle is read afresh for each entry, since the ask at the end of the first
    // round replaces it.
    const uint32_t child = GuestRef<be<uint32_t>>(state + kChildWord);
    ASSERT_NE(SoundSlotFromHandle(child), nullptr);
    EXPECT_EQ(Slot(child).node, Node(v[entry]));
    EXPECT_EQ(GuestRef<be<uint32_t>>(state + kIndexWord), entry);
    // For a voice node the same slot word names a playback of the manager. A count of one shows
    // that the entries do not overlap.
    const uint32_t playback = Slot(child).voice;
    ASSERT_TRUE(SoundPlaybackIsListed(manager, playback));
    EXPECT_EQ(g_sound_engine_manager->record.playbacks.count, 1u);
    EXPECT_EQ(SoundSlotSixthOp(slot, 0), 1) << "the entry plays";
    // An ask that finds the entry busy must leave the child as it is, neither restarting nor
    // replacing it.
    EXPECT_EQ(GuestRef<be<uint32_t>>(state + kChildWord), child);
    SoundPlaybackStopAndDestroy(manager, playback);  // the entry's voice is gone
    // With the playback gone, the first entry's ask starts the second and stays busy, and the
    // second entry's ask finds none left and answers 0.
    EXPECT_EQ(SoundSlotSixthOp(slot, 0), entry == 0 ? 1 : 0) << "the next entry took the released slot's place";
  }
  Forget(slot);
  EXPECT_EQ(SoundSequenceListCount(), 0u);
  EXPECT_EQ(SlotsInUse(), 0u);
  EXPECT_EQ(g_sound_engine_manager->record.playbacks.count, 0u);
}

// The three entries are a leaf to start on, a static switch that needs the switch values and a
// layer that depends on the variables, so each hand-over tries one kind of start data.
TEST_F(SoundSequenceNodeTest, StartSwitchValuesAndVariablesCarryToTheNextEntry) {
  const uint32_t l3 = Leaf(), l4 = Leaf(), first = Leaf();
  const uint32_t sw = Add(tools::WriteSoundSwitchNode(blob_, NextId(), {{l3, 3}, {l4, 4}}, 0, -1, 0));
  const uint32_t layer = Add(tools::WriteSoundLayerNode(blob_, NextId(), {LayerEntry(l3, 5)}));
  const uint32_t seq = Add(tools::WriteSoundSequenceNode(blob_, NextId(), {first, sw, layer}));
  BuildAll();
  P().switches.present = 1;
  P().switches.values[0] = 4;
  const uint32_t slot = Play(seq);
  // The caller's switch block is cleared once the sequence runs. If the next entry took its values
  // from this block, the switch would find neither key 3 nor 4 set and, with no default, play
  // nothing.
  P().switches = SoundSwitchBlock{};
  EndLeaves();
  ASSERT_EQ(Update(slot), 1);
  EXPECT_EQ(Playing(), std::vector<uint32_t>{l4}) << "the start's switch values survive an update without any";
  // The kept values are also written back into the caller's parameters during the update.
  EXPECT_EQ(P().switches.values[0], 4u);
  const uint32_t vars = Vars(0);
  // l4 has not been ended, so this update brings a variable block without moving on. The update
  // that starts the layer passes none, and the earlier block must not be carried into it.
  ASSERT_EQ(Update(slot, vars), 1);
  EndLeaves();
  P().level = 0;
  ASSERT_EQ(Update(slot), 1);
  EXPECT_EQ(GuestRef<SoundPlayingPlaylist>(PlayingHandles()[0]).level, 0)
      << "an update with no variable block starts the next entry without one: the condition holds";
  EndLeaves();
  EXPECT_EQ(Update(slot), 0);
  EXPECT_EQ(SoundSequenceListCount(), 0u);
}

// Two entries allow the indexes 0 and 1. The first record has its loop start at 2, the second its
// loop end at 2, so each breaks one bound by one. The third has both ends far outside but its loop
// flag is 0.
TEST_F(SoundSequenceNodeTest, LoopEndsPastTheEntriesAreRefusedAtTheBuild) {
  const uint32_t l = Leaf();
  const uint32_t start_past = Add(tools::WriteSoundSequenceNode(blob_, NextId(), {l, l}, 1, 2, 1, 0));
  const uint32_t end_past = Add(tools::WriteSoundSequenceNode(blob_, NextId(), {l, l}, 1, 0, 2, 0));
  const uint32_t no_loop = Add(tools::WriteSoundSequenceNode(blob_, NextId(), {l, l}, 0, 7, 9, 0));
  const uint32_t far = Add(tools::WriteSoundSequenceNode(blob_, NextId(), {l, l}));
  // Add answers an index that serves both records_ and the build's answers. The record is written
  // in order and its word at +28 replaced before the build reads it, so the refusal is due to that
  // word.
  tools::PatchWord(records_[far], 28, 0x40000000);
  const std::vector<int32_t> made = Build();
  EXPECT_EQ(made[start_past], 0);
  EXPECT_EQ(made[end_past], 0);
  EXPECT_EQ(made[no_loop], 1) << "without a loop its ends are not read";
  EXPECT_EQ(made[far], 0);
}

TEST_F(SoundPlaylistNodeTest, LoopMarkersStartIndexAndEntryTypesDecideTheValidation) {
  const uint32_t layer_child = Leaf();
  const uint32_t not_voice = Add(tools::WriteSoundLayerNode(blob_, NextId(), {LayerEntry(layer_child)}));
  auto playlist = [&](std::vector<SoundPlaylistEntryDesc> entries, uint32_t start = 0) {
    return Add(tools::WriteSoundPlaylistNode(blob_, NextId(), entries, start));
  };
  // An entry is a node, a loop start mark and a loop end mark. Here the loop opens at entry 1 and
  // closes at entry 3, with a plain entry between them.
  const uint32_t valid = playlist({{0}, {0, 1, 0}, {0}, {0, 0, 1}});
  // Each of the following records breaks one rule: a second start inside an open loop, an end
  // before its start, a loop never closed, a start index equal to the count, no entries, and an
  // entry that is a layer rather than a voice.
  const uint32_t two_starts = playlist({{0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 1}});
  const uint32_t end_first = playlist({{0, 0, 1}, {0, 1, 0}});
  const uint32_t open = playlist({{0, 1, 0}, {0}});
  const uint32_t start_at_count = playlist({{0}, {0}}, 2);
  const uint32_t empty = playlist({});
  const uint32_t wrong_type = playlist({{0}, {not_voice}});
  const std::vector<int32_t> made = Build();
  EXPECT_EQ(made[valid], 1);
  for (const uint32_t invalid : {two_starts, end_first, open, start_at_count, empty, wrong_type})
    EXPECT_EQ(made[invalid], 0) << invalid;
  // A refused record must not be playable afterwards: the start gives no slot.
  EXPECT_EQ(Play(two_starts), kSoundNoSlot);
}

// The build fills the type-5 definition: the sentinel at +52 takes value A and its byte from the
// engine defaults, a plain +60 keeps value B and its byte; the start index is the definition's.
TEST_F(SoundPlaylistNodeTest, TheBuildFillsTheDefinitionWithTheDefaultsOfItsSentinel) {
  tools::SoundNodeRecordBytes record = tools::WriteSoundPlaylistNode(blob_, NextId(), {{0}, {0}}, 1);
  tools::PatchWord(record, 20, uint32_t(-0x20000));
  tools::PatchWord(record, 36, 0x3FC00000);  // 1.5f
  tools::PatchWord(record, 52, kSoundMgrDefaultSentinel);
  // The word at +56 goes with the sentinel at +52, so the 7 is passed over and the byte comes from
  // the defaults as well.
  tools::PatchWord(record, 56, 7);
  tools::PatchWord(record, 60, 5);
  // A byte is kept from this word: 0x109 becomes 9.
  tools::PatchWord(record, 64, 0x109);
  const uint32_t playlist = Add(std::move(record));
  const std::vector<int32_t> made = Build();
  ASSERT_EQ(made[playlist], 1);
  const SoundPlaylistNode& n = GuestRef<SoundPlaylistNode>(Node(playlist));
  EXPECT_EQ(n.def.value_a, SoundMgrDefaultWordA());
  EXPECT_EQ(n.def.byte_a, SoundMgrDefaultByteA() & 0xFF);
  EXPECT_EQ(n.def.value_b, 5u);
  EXPECT_EQ(n.def.byte_b, 9u);
  EXPECT_EQ(n.def.start_index, 1u);
  EXPECT_EQ(n.def.h.level, -0x20000);
  EXPECT_EQ(n.count, 2u);
  EXPECT_EQ(SoundMgrType5Float(Node(playlist)), 1.5f);
}

TEST_F(SoundPlaylistNodeTest, AnUnloadedEntryIsPassedByTheValidationButFailsEveryStart) {
  const uint32_t voice2 = Add(tools::WriteSoundVoiceNode(NextId()));
  const uint32_t playlist = Add(tools::WriteSoundPlaylistNode(blob_, NextId(), {{0}, {voice2, 1, 1}, {0}}));
  BuildAll();
  // The payload word is cleared after the build, so the playlist was accepted with the entry
  // loaded and loses it later. The entry carries both loop marks.
  GuestRef<SoundBankNode>(Node(voice2)).word(kSoundNodePayloadWord) = 0;
  EXPECT_EQ(SoundPlaylistValidate(Node(playlist)), 1u) << "its markers are passed over too";
  // The missing entry is the second one and the start index is 0, yet the start fails at once and
  // leaves no slot in use.
  EXPECT_EQ(Play(playlist), kSoundNoSlot);
  EXPECT_EQ(SlotsInUse(), 0u);
}

TEST_F(SoundPlaylistNodeTest, WithoutAPlaylistListStartsFailAndOperationsAnswerNothing) {
  const uint32_t leaf = Leaf();
  BuildAll();
  // The leaf is played while the list still exists, to obtain a voice word that the operations
  // below can be given once the list is gone.
  const uint32_t slot = Play(leaf);
  const uint32_t voice = Slot(slot).voice;
  Stop(slot);
  SoundPlaylistListDestroy();
  // The filter refuses allocations of just the list's size, so the creation fails. It is lifted
  // right after, so that the failed start below is due to the missing list and not to the heap.
  SoundHeapSetFailureFilter([](uint32_t size) { return size == sizeof(SoundList); });
  SoundPlaylistListCreate();
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(SoundPlaylistListAddress(), 0u);
  EXPECT_EQ(Play(leaf), kSoundNoSlot);
  EXPECT_EQ(SoundPlaylistForwardFloat(voice), kSoundUnsetMarker);
  EXPECT_EQ(SoundPlaylistForwardSetLevel(voice, params_, 0, 0), 0);
  EXPECT_EQ(SoundPlaylistForwardQuery(voice, 0), 0);
  // Nothing is checked after this call: the test passes if an update without a list returns.
  SoundPlaylistUpdate();
}

}  // namespace
}  // namespace tarn::sound::test

namespace tarn::sound::test {
namespace {

// The tree queries over containers: a playlist is playable when every entry is and takes the
// largest format words of its entries; the other containers never are.
TEST_F(SoundPlaylistNodeTest, APlaylistIsPlayableAndSizedByItsEntries) {
  const uint32_t a = Add(tools::WriteSoundVoiceNode(NextId())), b = Add(tools::WriteSoundVoiceNode(NextId()));
  const uint32_t list = Add(tools::WriteSoundPlaylistNode(blob_, NextId(), {{a}, {b}}));
  const uint32_t of_voices = Add(tools::WriteSoundPlaylistNode(blob_, NextId(), {{a}, {0}}));
  const uint32_t seq = Add(tools::WriteSoundSequenceNode(blob_, NextId(), {a}));
  BuildAll();
  const uint32_t slots = Alloc(2 * sizeof(SoundNodeSlot));
  // The larger value of each column sits in a different voice: 5 in the first, 9 in the second. A
  // result copied from one entry as a whole would therefore fail.
  const uint32_t words[2][2] = {{5, 7}, {3, 9}};
  for (uint32_t i = 0; i < 2; ++i) {
    SoundNodeSlot& s = GuestRef<SoundNodeSlot>(slots + i * uint32_t(sizeof(SoundNodeSlot)));
    s.words0_4[0] = words[i][0];
    s.words0_4[1] = words[i][1];
    s.channel = 1;
  }
  for (const uint32_t v : {a, b}) {
    SoundBankNode& n = GuestRef<SoundBankNode>(Node(v));
    n.word(2) = 6;
    n.word(8) = 1;
    // Each voice points at its own slot of the pair, a at the first and b at the second.
    n.word(19) = slots + (v == a ? 0 : uint32_t(sizeof(SoundNodeSlot)));
    n.word(20) = 1;
  }
  EXPECT_EQ(SoundNodeIsPlayable(Node(list), params_), 1u);
  uint32_t format[3];
  SoundNodeFormatMax(Node(list), format);
  // The columns come out in another order: the second slot word is first (9), then the channel
  // (1), then the first slot word (5).
  EXPECT_EQ(format[0], 9u);
  EXPECT_EQ(format[1], 1u);
  EXPECT_EQ(format[2], 5u);
  EXPECT_EQ(SoundNodeIsPlayable(Node(of_voices), params_), 0u) << "a type-8 entry is not played directly";
  EXPECT_EQ(SoundNodeIsPlayable(Node(seq), params_), 0u) << "a sequence never is";
  P().flags = kSoundPlayDirect;
  EXPECT_EQ(SoundNodeIsPlayable(Node(list), params_), 0u);
  // The flag has to be cleared again, or the empty playlist below would be refused because of it
  // and not judged by its entries.
  P().flags = 0;
  GuestRef<SoundPlaylistNode>(Node(list)).count = 0;
  EXPECT_EQ(SoundNodeIsPlayable(Node(list), params_), 1u) << "an empty playlist";
  SoundNodeFormatMax(Node(list), format);
  // The array still held 9, 1 and 5 from the call before, so zeros prove that the query writes all
  // three words even with no entry to read.
  EXPECT_EQ(format[0] | format[1] | format[2], 0u);
  // A playlist whose entry names itself ends at the bound.
  GuestRef<SoundPlaylistNode>(Node(list)).count = 1;
  // The count is 1, so the walk sees this entry alone and comes back to the same playlist each
  // time. At the bound the answers are "not playable" and a format of zeros.
  GuestRef<SoundPlaylistEntry>(GuestRef<SoundPlaylistNode>(Node(list)).table).node = Node(list);
  EXPECT_EQ(SoundNodeIsPlayable(Node(list), params_), 0u);
  SoundNodeFormatMax(Node(list), format);
  EXPECT_EQ(format[0] | format[1] | format[2], 0u);
}

}  // namespace
}  // namespace tarn::sound::test
