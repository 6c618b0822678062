// The playback manager as engine start-up leaves it (the standard tree in slot 0), with a
// character's animation record to bind and the helpers that read its playback record back.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/characters/clip_playback_state.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/playback_record.h"
#include "game/core/heap.h"
#include "orvix/registration/module.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::test {

using bridge::GuestInvoke;
using orvix::be;

class PlaybackTest : public CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
    GuestInvoke(TARN_GUEST_ADDRESS(AnimPlaybackStartup));
    record_ = Zeroed(sizeof(characters::AnimRecord));
    Playback().entry_slot = characters::kNoEntrySlot;
    playback_ = record_ + uint32_t(offsetof(characters::AnimRecord, playback));
  }
  void TearDown() override {
    if (*characters::g_anim_manager != 0) characters::AnimPlaybackShutdown();
    CollectorTest::TearDown();
  }

  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  uint32_t UsedBytes() {
    const uint32_t summary = Zeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary);
    const uint32_t used = At<core::HeapSummaryRecord>(summary).used_bytes;
    core::HeapFreeLocked(summary);
    return used;
  }

  characters::AnimPlaybackRecord& Playback() {
    return At<characters::AnimRecord>(record_).playback;
  }
  characters::AnimStandardTree& Tree() { return At<characters::AnimStandardTree>(*characters::g_anim_standard_tree); }
  uint16_t Refs(uint16_t slot) { return At<characters::AnimEntry>(characters::AnimEntryAtSlot(slot)).ref_count; }

  void Select() { GuestInvoke(TARN_GUEST_ADDRESS(ManagerF4Select), 0u, record_); }
  void Bind(uint16_t root, uint16_t filter) { GuestInvoke(TARN_GUEST_ADDRESS(AnimPlaybackBind), playback_, root, filter); }
  void Clear() { GuestInvoke(TARN_GUEST_ADDRESS(AnimPlaybackClear), playback_); }

  // The node state at a position of the entry's node list.
  characters::AnimNodeState& State(uint32_t position) {
    return At<characters::AnimNodeState>(Playback().node_states.data + position * uint32_t(sizeof(characters::AnimNodeState)));
  }
  characters::AnimNodeState& ClipState(uint32_t leaf) { return State(ClipPosition(leaf)); }
  characters::AnimLeafState& Leaf(uint32_t i) {
    return At<characters::AnimLeafState>(Playback().leaf_states.data + i * uint32_t(sizeof(characters::AnimLeafState)));
  }
  float LinkParam(uint32_t position) { return At<be<float>>(Playback().link_params.data + 4 * position); }

  // Positions in the standard tree's node list: root 0, group g at 1 + 6g, its leaves after it.
  static uint32_t GroupPosition(uint32_t g) { return 1 + 6 * g; }
  static uint32_t ClipPosition(uint32_t leaf) { return GroupPosition(leaf / 5) + 1 + leaf % 5; }

  // A leaf playback with cursor blocks (each with its byte array) in its slots, 0 for an empty one.
  uint32_t LeafPlayback(uint32_t handle, const std::vector<bool>& cursors) {
    const uint32_t l = Zeroed(characters::AnimLeafPlaybackSize(uint32_t(cursors.size())));
    characters::AnimLeafPlayback& p = At<characters::AnimLeafPlayback>(l);
    p.capacity = uint8_t(cursors.size());
    p.param_handle = handle;
    for (size_t i = 0; i < cursors.size(); ++i) {
      if (!cursors[i]) continue;
      const uint32_t c = Zeroed(characters::AnimTrackCursorSize(2));
      At<characters::AnimTrackCursor>(c).channel_bytes = Zeroed(2);
      At<characters::AnimTrackCursor>(c).capacity = 2;
      At<characters::AnimLeafPlayback>(l).cursors[i] = c;
    }
    return l;
  }
  // A control item list of the given items, each a list of (index, code) targets.
  struct Target {
    uint16_t index;
    uint8_t code;
  };
  void Items(const std::vector<std::vector<Target>>& items) {
    const uint32_t data = Zeroed(uint32_t(sizeof(characters::AnimControlItem) * items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
      const uint32_t targets = Zeroed(uint32_t(sizeof(characters::AnimControlTarget) * items[i].size() + 4));
      for (size_t k = 0; k < items[i].size(); ++k) {
        characters::AnimControlTarget& t = At<characters::AnimControlTarget>(targets + uint32_t(4 * k));
        t.index = items[i][k].index;
        t.code = items[i][k].code;
      }
      At<characters::AnimControlItem>(data + uint32_t(i * sizeof(characters::AnimControlItem))).targets = {
          targets, uint8_t(items[i].size()), uint8_t(items[i].size()), {}};
    }
    Playback().items = {data, uint8_t(items.size()), uint8_t(items.size()), {}};
  }

  uint32_t record_ = 0;
  uint32_t playback_ = 0;
};

}  // namespace tarn::test
