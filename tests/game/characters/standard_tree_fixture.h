// The playback manager started as the engine starts it (manager, standard tree, float blocks) over
// the pose fixture's character, with banks and bank sets of clips built as the loaders leave them:
// a bank (objects::AnimSequence) with its clip references, a clip (AnimChain) with its chain
// entries, each naming a segment.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_record_ops.h"
#include "game/characters/playback/clip_records.h"
#include "game/characters/playback/playback_record.h"
#include "game/objects/anim_sets.h"
#include "tests/game/characters/pose_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::test {

struct ClipDesc {
  uint16_t frames = 10;       // the chain's total frame count
  uint8_t entries = 1;
  uint8_t following = 0xFF;  // the following clip's number in the bank, 0xFF for none
  bool segment = true;       // whether entry 0 names a segment
};

class StandardTreeTest : public PoseTest {
 protected:
  void SetUp() override {
    PoseTest::SetUp();
    if (HasFatalFailure()) return;
    characters::AnimPlaybackStartup();
    ASSERT_NE(*characters::g_anim_standard_tree, 0u);
    ASSERT_NE(Tree().entry_slot, characters::kAnimNone);
    // The character's record as the type word makes it: unbound, not the fixture's zeroed one.
    character_ = characters::AnimRecordCreate();
    ASSERT_NE(character_, 0u);
    Object().anim = character_;
    Binding().character_record = character_;
  }
  void TearDown() override {
    characters::AnimPlaybackShutdown();
    PoseTest::TearDown();
  }

  characters::AnimStandardTree& Tree() { return At<characters::AnimStandardTree>(*characters::g_anim_standard_tree); }

  uint32_t Clip(const ClipDesc& d) {
    const uint32_t clip = Zeroed(sizeof(characters::AnimChain) + sizeof(characters::AnimChainEntry) * d.entries);
    characters::AnimChain& c = At<characters::AnimChain>(clip);
    c.count = 1;
    c.length = d.frames;
    c.entry_count = d.entries;
    c.next = d.following;
    for (uint32_t i = 0; i < d.entries; ++i) {
      characters::AnimChainEntry& e = At<characters::AnimChainEntry>(characters::AnimChainEntryAt(clip, i));
      e.repeat = 1;
      e.next_step = uint8_t(i + 1 < d.entries ? i + 1 : objects::kAnimStepChainEnd);
      if (i != 0 || d.segment) e.resource = Zeroed(sizeof(characters::AnimSegment));
    }
    return clip;
  }
  // A bank of first clip id first holding clips (0 for a missing one); count 0.
  uint32_t Bank(uint16_t first, const std::vector<uint32_t>& clips, uint8_t default_part = 0) {
    const uint32_t bank = Zeroed(sizeof(objects::AnimSequence) + 4 * uint32_t(clips.size()));
    objects::AnimSequence& b = At<objects::AnimSequence>(bank);
    b.base_index = first;
    b.part_count = uint8_t(clips.size());
    b.default_part = default_part;
    for (uint32_t i = 0; i < clips.size(); ++i) At<orvix::be<uint32_t>>(objects::AnimSequencePartSlot(bank, i)) = clips[i];
    return bank;
  }
  uint32_t BankSet(uint16_t default_clip, const std::vector<uint32_t>& banks) {
    const uint32_t set = Zeroed(sizeof(objects::AnimSet));
    objects::AnimSet& s = At<objects::AnimSet>(set);
    s.value = default_clip;
    s.sequence_count = uint8_t(banks.size());
    for (uint32_t i = 0; i < banks.size(); ++i) s.sequences[i] = banks[i];
    return set;
  }
  bool Called(std::string_view routine, uint32_t a, uint32_t b) {
    return std::any_of(calls_.begin(), calls_.end(), [&](const core::LeastFormCall& c) {
      return c.routine == routine && c.words[0] == a && c.words[1] == b;
    });
  }
  void SetCount(uint32_t counted, uint16_t count) { At<orvix::be<uint16_t>>(counted) = count; }
  uint16_t Count(uint32_t counted) { return At<orvix::be<uint16_t>>(counted); }

  // The node state of a node of the character's entry (the record must be bound).
  characters::AnimNodeState& State(uint16_t node) {
    const uint32_t entry = characters::AnimEntryAtSlot(Character().playback.entry_slot);
    const uint8_t position = characters::FindIdIndex16(entry, node);
    EXPECT_NE(position, characters::kAnimNoPosition);
    return At<characters::AnimNodeState>(Character().playback.node_states.data +
                                         uint32_t(sizeof(characters::AnimNodeState)) * position);
  }
  characters::AnimNodeState& Leaf(uint32_t group, uint32_t j) {
    return State(Tree().leaves[characters::kAnimStandardLeavesPerGroup * group + j]);
  }
};

}  // namespace tarn::test
