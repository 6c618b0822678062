// The animation natives' fixture: the playback manager as engine start-up leaves it, a current
// object with its animation record made by the type word, and clips, banks and bank sets built in
// guest memory as the loaders leave them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/anim_segment.h"
#include "game/characters/playback/clip_records.h"
#include "game/characters/playback/playback_record.h"
#include "game/characters/pose_frame.h"
#include "game/objects/anim_sets.h"
#include "tests/support/heap_walker.h"
#include "tests/support/native_fixture.h"

namespace tarn::test {

// One chain entry: its segment's frames, its rate byte and its tracks' kinds (no segment: frames 0).
struct EntryDesc {
  uint16_t frames = 10;
  uint8_t rate = 30;
  std::vector<uint8_t> track_kinds = {};
  bool segment = true;
};

class AnimNativeTest : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    if (HasFatalFailure()) return;
    characters::AnimPlaybackStartup();
    ASSERT_NE(*characters::g_anim_standard_tree, 0u);
    objects::GameObjectApplyTypeWord(current_, Object(current_).type | objects::ObjectTypeBits::kAnimation);
    holder_ = Object(current_).anim;
    ASSERT_NE(holder_, 0u);
  }
  void TearDown() override {
    if (*characters::g_anim_manager != 0) characters::AnimPlaybackShutdown();
    NativeTest::TearDown();
  }

  characters::AnimRecord& Holder() { return At<characters::AnimRecord>(holder_); }
  characters::AnimPlaybackRecord& Playback() { return Holder().playback; }
  characters::AnimStandardTree& Tree() { return At<characters::AnimStandardTree>(*characters::g_anim_standard_tree); }
  // The selection is cleared after every native.
  bool SelectionEmpty() {
    const characters::AnimStandardTree& t = Tree();
    return t.selection_cleared == 0 && t.selected_record == 0 && t.selected_playback == 0;
  }

  // A clip of total length frames and the given entries (each with a segment unless told).
  uint32_t Clip(uint16_t length, const std::vector<EntryDesc>& entries = {EntryDesc{}}, uint8_t next = 0xFF) {
    const uint32_t clip = NewZeroed(uint32_t(sizeof(characters::AnimChain) + sizeof(characters::AnimChainEntry) * entries.size()));
    characters::AnimChain& c = At<characters::AnimChain>(clip);
    c.count = 1;
    c.length = length;
    c.entry_count = uint8_t(entries.size());
    c.next = next;
    for (size_t i = 0; i < entries.size(); ++i) {
      characters::AnimChainEntry& e = At<characters::AnimChainEntry>(characters::AnimChainEntryAt(clip, uint32_t(i)));
      e.repeat = 1;
      e.frames_per_second = entries[i].rate;
      e.next_step = uint8_t(i + 1 < entries.size() ? i + 1 : objects::kAnimStepChainEnd);
      if (!entries[i].segment) continue;
      const std::vector<uint8_t>& kinds = entries[i].track_kinds;
      const uint32_t segment = NewZeroed(uint32_t(sizeof(characters::AnimSegment) + 4 * kinds.size()));
      characters::AnimSegment& s = At<characters::AnimSegment>(segment);
      s.frame_count = entries[i].frames;
      s.track_count = uint8_t(kinds.size());
      for (size_t k = 0; k < kinds.size(); ++k) {
        const uint32_t track = NewZeroed(uint32_t(characters::AnimTrackSize(0)));
        At<characters::AnimTrack>(track).kind = kinds[k];
        At<orvix::be<uint32_t>>(segment + uint32_t(offsetof(characters::AnimSegment, tracks) + 4 * k)) = track;
      }
      e.resource = segment;
    }
    return clip;
  }
  // A bank of first id first holding clips (0 for a missing one), with one reference.
  uint32_t Bank(uint16_t first, const std::vector<uint32_t>& clips, uint8_t span = 0) {
    const uint32_t bank = NewZeroed(uint32_t(sizeof(objects::AnimSequence) + 4 * clips.size()));
    objects::AnimSequence& b = At<objects::AnimSequence>(bank);
    b.count = 1;
    b.base_index = first;
    b.part_count = uint8_t(clips.size());
    b.default_part = span;
    for (size_t i = 0; i < clips.size(); ++i) {
      At<orvix::be<uint32_t>>(objects::AnimSequencePartSlot(bank, uint32_t(i))) = clips[i];
    }
    return bank;
  }
  uint32_t BankSet(uint16_t value, const std::vector<uint32_t>& banks) {
    const uint32_t set = NewZeroed(sizeof(objects::AnimSet));
    objects::AnimSet& s = At<objects::AnimSet>(set);
    s.count = 1;
    s.value = value;
    s.sequence_count = uint8_t(banks.size());
    for (size_t i = 0; i < banks.size(); ++i) s.sequences[i] = banks[i];
    return set;
  }

  // Heap blocks in use (fast-list blocks not counted).
  uint32_t UsedBlocks() {
    HeapWalk walk;
    EXPECT_TRUE(CheckHeapInvariants(&walk));
    uint32_t n = 0;
    for (const WalkedBlock& b : walk.blocks) n += b.in_use && !b.fast ? 1 : 0;
    return n;
  }

  uint32_t holder_ = 0;
};

}  // namespace tarn::test
