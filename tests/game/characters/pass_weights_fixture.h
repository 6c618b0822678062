// A character's playback record bound to a small blend graph (or the standard tree), with a pass
// work record filled as the pass fills it before its stages, and the helpers that run the weight
// stages and read link weights, link parameters, node slots and their masks back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/float_blocks.h"
#include "game/characters/playback/link_weights.h"
#include "game/characters/playback/node_weights.h"
#include "game/characters/playback/playback_accessors.h"
#include "tests/game/characters/playback_fixture.h"

namespace tarn::test {

class PassWeightsTest : public PlaybackTest {
 protected:
  static constexpr uint32_t kLayout[characters::kPassLayoutCounts] = {2, 3, 2, 1, 2};
  static constexpr uint32_t kLayoutFloats = 3 + 2 + 3 + 2 + 1 + 2;

  void SetUp() override {
    PlaybackTest::SetUp();
    if (HasFatalFailure()) return;
    work_ = Zeroed(sizeof(characters::AnimPassWork));
    ASSERT_NE(work_, 0u);
    for (uint32_t k = 0; k < characters::kPassLayoutCounts; ++k) Work().layout_counts[k] = kLayout[k];
  }

  characters::AnimPassWork& Work() { return At<characters::AnimPassWork>(work_); }

  uint16_t Node(uint8_t kind) { return uint16_t(GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimNodeCreate), kind, 0)); }
  uint16_t Link(uint16_t child, uint16_t parent, uint8_t link_byte = characters::kAnimStandardLinkByte) {
    const uint16_t link = uint16_t(
        GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(AnimLinkCreate), child, parent, link_byte, characters::kAnimAnyTag));
    EXPECT_NE(link, characters::kAnimNone);
    return link;
  }
  // Binds the record to the graph below root and points the work record at it, as the pass does.
  void BindTo(uint16_t root) {
    Bind(root, characters::kAnimAnyTag);
    ASSERT_NE(Playback().entry_slot, characters::kNoEntrySlot);
    Prepare();
  }
  void Prepare(float step = 1.0f / 60) {
    Work().entry = characters::AnimEntryAtSlot(Playback().entry_slot);
    Work().playback_record = playback_;
    Work().step = step;
  }
  characters::AnimEntry& Entry() { return At<characters::AnimEntry>(Work().entry); }

  void LinkWeights() { GuestInvoke(TARN_GUEST_ADDRESS(AnimStageLinkWeights), playback_, work_); }
  void NodeWeights() { GuestInvoke(TARN_GUEST_ADDRESS(AnimStageNodeWeights), playback_, work_); }

  uint8_t NodePosition(uint16_t node) { return characters::FindIdIndex16(Work().entry, node); }
  uint8_t LinkPos(uint16_t link) {
    for (uint32_t i = 0; i < Entry().link_list.count; ++i) {
      if (characters::AnimU16ListAt(Work().entry + uint32_t(offsetof(characters::AnimEntry, link_list)), i) == link) {
        return uint8_t(i);
      }
    }
    ADD_FAILURE() << "link " << link << " is not in the entry";
    return 0;
  }
  float Weight(uint16_t link) { return Work().link_cells[LinkPos(link)].weight; }
  float Param(uint16_t link) { return LinkParam(LinkPos(link)); }
  void SetParam(uint16_t link, float v) {
    GuestInvoke(TARN_GUEST_ADDRESS(AnimLinkParamSet), playback_, uint32_t(link), v);
    ASSERT_EQ(Param(link), v);
  }
  // Link weights as stage 2 finds them, written straight into the cells.
  void SetWeight(uint16_t link, float v) { Work().link_cells[LinkPos(link)].weight = v; }

  characters::AnimNodeSlot& Slot(uint16_t node) { return Work().node_slots[NodePosition(node)]; }
  float SlotWeight(uint16_t node) { return Slot(node).weight; }
  // The floats of a node's mask within its count.
  std::vector<float> Mask(uint16_t node) {
    const characters::AnimFloatBlock& m = Slot(node).weight_mask;
    std::vector<float> out;
    for (uint32_t i = 0; i < m.float_count && i < characters::kAnimFloatRoom; ++i) out.push_back(m.floats[i]);
    return out;
  }
  static std::vector<float> Filled(float v) { return std::vector<float>(kLayoutFloats, v); }

  // Block i of the manager's float block array.
  characters::AnimFloatBlock& FloatBlock(uint32_t i) {
    return At<characters::AnimFloatBlock>(characters::AnimFloatBlockAt(*characters::g_anim_float_blocks, i));
  }

  uint32_t work_ = 0;
};

}  // namespace tarn::test
