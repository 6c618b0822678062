// A character's blend graph timed as the pass times it: clips written by the tools into a data
// archive (track sets as segments, sequence parts as clip chains, one sequence as the character's
// bank) and loaded through the registry, a graph built in the animation manager and bound to the
// character's playback record, and a work record on which the duration and phase walks run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/world_controller.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/anim_record_ops.h"
#include "game/characters/playback/node_durations.h"
#include "game/characters/playback/phase_advance.h"
#include "game/characters/playback/playback_accessors.h"
#include "game/characters/playback/playback_record.h"
#include "game/characters/pose_frame.h"
#include "game/characters/transform_sampling.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/objects/anim_sets.h"
#include "game/objects/creation/anim_sequences.h"
#include "game/objects/creation/track_set.h"
#include "tests/support/data_archive_fixture.h"
#include "tools/anim_records/anim_record_writer.h"
#include "tools/level_records/anim_sequence_records.h"
#include "tools/track_sets/track_set_writer.h"

namespace tarn::test {

// One entry of a clip's chain: its segment's frame count and the entry's frames per second; a
// non-zero root step gives the segment a root track whose x translation is root_step × frame.
struct ChainEntryLayout {
  uint16_t frames = 30;
  uint8_t fps = 30;
  float root_step = 0.0f;
};
struct ClipLayout {
  std::vector<ChainEntryLayout> entries = {{}};
  uint8_t following = 0xFF;  // the following clip's number in the bank
};

class GraphTimingTest : public DataArchiveTest {
 protected:
  static constexpr uint32_t kBankId = 0x180;
  static constexpr uint32_t kFirstPartId = 0x100;
  static constexpr uint32_t kFirstSegmentId = 0x1000;

  void SetUp() override {
    DataArchiveTest::SetUp();
    world_ = core::NewLockedZeroed(sizeof(app::WorldController));
    At<app::WorldController>(world_).world_count = 1;  // a registered world: every section is loaded
    *app::kWorldController = world_;
    characters::AnimPlaybackStartup();
    record_ = characters::AnimRecordCreate();
    ASSERT_NE(record_, 0u);
    work_ = core::NewLockedZeroed(sizeof(characters::AnimPassWork));
    walk_ = core::NewLockedZeroed(sizeof(characters::AnimEntryWalk));
    ASSERT_NE(work_, 0u);
    ASSERT_NE(walk_, 0u);
    Work().rate = 1.0f;
  }
  void TearDown() override {
    characters::AnimPlaybackShutdown();
    *app::kWorldController = 0;
    DataArchiveTest::TearDown();
  }

  // Writes the bank into the archive with its parts and loads it through the registered loaders
  // as the character's bank.
  void LoadBankArchive(tools::DataArchiveWriter& w, const tools::AnimSequenceDesc& bank) {
    const tools::MaterialStream b = tools::WriteAnimSequence(bank);
    w.Add(kBankId, tools::kAnimSequenceTypeCode, b.words, b.bytes);
    ASSERT_TRUE(Open(w));
    const uint32_t loads = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    const uint32_t acquires = registry() + uint32_t(offsetof(core::ResourceRegistry, acquire_handlers));
    using objects::kAnimSequencePartType;
    using objects::kAnimSequenceType;
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kAnimSequencePartType, TARN_GUEST_ADDRESS(AnimSequenceLoad)));
    ASSERT_TRUE(core::ResourceHandlerRegister(acquires, kAnimSequencePartType, TARN_GUEST_ADDRESS(AnimSequenceRefresh)));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kAnimSequenceType, TARN_GUEST_ADDRESS(AnimSequenceSetLoad)));
    ASSERT_TRUE(core::ResourceHandlerRegister(acquires, kAnimSequenceType, TARN_GUEST_ADDRESS(AnimSequenceSetRefresh)));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, objects::kTrackSetKind, TARN_GUEST_ADDRESS(TrackSetLoad)));
    const uint32_t slot = NewSlot();
    ASSERT_EQ(core::RegistryAcquireById(registry(), kBankId, 2, 0, slot), 1u);
    for (int i = 0; i < 8; ++i) core::RegistryRunPending(registry());
    const uint32_t seq = Slot(slot);
    ASSERT_NE(seq, 0u);
    ASSERT_EQ(At<objects::AnimSequence>(seq).part_count, bank.part_ids.size());
    Record().bank = seq;
  }

  // Loads the clips as one bank of first clip id first and gives it to the character.
  void LoadBank(uint16_t first, const std::vector<ClipLayout>& clips) {
    tools::DataArchiveWriter w;
    tools::AnimSequenceDesc bank;
    bank.value = first;
    for (uint32_t i = 0; i < clips.size(); ++i) {
      tools::AnimSequencePartDesc part;
      part.header_byte = clips[i].following;
      part.mask0 = 1;
      const std::vector<ChainEntryLayout>& entries = clips[i].entries;
      for (uint32_t j = 0; j < entries.size(); ++j) {
        const uint32_t segment_id = kFirstSegmentId + 16 * i + j;
        tools::TrackSetDesc segment;
        segment.header_value = entries[j].frames;
        if (entries[j].root_step != 0.0f) {
          std::vector<float> xs;
          for (uint32_t f = 0; f < entries[j].frames; ++f) xs.push_back(entries[j].root_step * float(f));
          segment.groups.push_back({1,
                                    characters::AnimTrackKind::kRoot,
                                    {{uint32_t(characters::TransformChannelId::kTranslationX), tools::DenseScalarTrack(xs), {}}},
                                    {}});
        }
        const tools::MaterialStream s = tools::WriteTrackSet(segment);
        w.Add(segment_id, tools::kTrackSetTypeCode, s.words, s.bytes);
        const uint8_t next = j + 1 < entries.size() ? uint8_t(j + 1) : tools::kAnimStepChainEnd;
        part.steps.push_back({segment_id, 1, entries[j].fps, next});
      }
      const tools::MaterialStream p = tools::WriteAnimSequencePart(part);
      w.Add(kFirstPartId + i, tools::kAnimSequencePartTypeCode, p.words, p.bytes);
      bank.part_ids.push_back(kFirstPartId + i);
    }
    LoadBankArchive(w, bank);
  }

  uint16_t Node(characters::AnimNodeKind kind) {
    const uint16_t node = characters::AnimNodeCreate(kind, 0);
    EXPECT_NE(node, characters::kAnimNone);
    return node;
  }
  uint16_t Link(uint16_t child, uint16_t parent) {
    const uint16_t link = characters::AnimLinkCreate(child, parent, 0, characters::kAnimAnyTag);
    EXPECT_NE(link, characters::kAnimNone);
    return link;
  }
  // Binds the character to the graph below root; the work record then plays its entry.
  void Bind(uint16_t root) {
    characters::AnimPlaybackBind(Playback(), root, characters::kAnimAnyTag);
    const uint16_t slot = Record().playback.entry_slot;
    ASSERT_NE(slot, characters::kNoEntrySlot);
    entry_ = characters::AnimEntryAtSlot(slot);
    characters::AnimPassWork& w = Work();
    w.anim_record = record_;
    w.playback_record = Playback();
    w.entry = entry_;
  }

  uint8_t Position(uint16_t node) {
    const uint8_t p = characters::FindIdIndex16(entry_, node);
    EXPECT_NE(p, characters::kAnimNoPosition);
    return p;
  }
  characters::AnimNodeState& State(uint16_t node) {
    return At<characters::AnimNodeState>(Record().playback.node_states.data +
                                         uint32_t(sizeof(characters::AnimNodeState)) * Position(node));
  }
  // A clip node playing clip (next clip next) from phase with the given flags.
  void Play(uint16_t node, uint16_t clip, uint16_t next, float phase = 0.0f,
            uint8_t flags = characters::kNodePlaying) {
    characters::AnimNodeState& s = State(node);
    s.clip_id = clip;
    s.next_clip_id = next;
    s.phase = phase;
    s.flags = flags;
  }
  float SlotDuration(uint16_t node) { return Work().node_slots[Position(node)].duration; }
  void SetSlotDuration(uint16_t node, float d) { Work().node_slots[Position(node)].duration = d; }
  void SetLinkWeight(uint16_t child, float weight) {
    // The link position of the child's link: the entry lists links in visiting order.
    const characters::AnimEntry& e = At<characters::AnimEntry>(entry_);
    for (uint32_t c = 0; c < e.link_list.count; ++c) {
      const uint16_t link = At<orvix::be<uint16_t>>(e.link_list.data + 2 * c);
      if (At<characters::AnimLink>(characters::AnimLinkAt(link)).child == child) {
        Work().link_cells[c].weight = weight;
        return;
      }
    }
    ADD_FAILURE() << "no link to node " << child;
  }

  // Stage 3 over the whole entry.
  void Durations() {
    NewWalk(0.0f);
    characters::AnimStageDurations(walk_, 0);
  }
  // Stage 4 over the whole entry, the phase stack starting with the no-phase value.
  void Phases(float step) {
    NewWalk(step);
    characters::AnimPhaseStack& stack = Work().phases;
    stack.count = 1;
    stack.values[0] = characters::kNoPhase;
    characters::AnimStagePhases(walk_, 0);
  }
  void Tick(float step) {
    Durations();
    Phases(step);
  }
  // The value the walk pushed at depth d (0 is the pass's own no-phase value).
  float Pushed(uint32_t depth) { return Work().phases.values[depth]; }

  characters::AnimRecord& Record() { return At<characters::AnimRecord>(record_); }
  uint32_t Playback() { return record_ + uint32_t(offsetof(characters::AnimRecord, playback)); }
  characters::AnimPassWork& Work() { return At<characters::AnimPassWork>(work_); }

  uint32_t world_ = 0;
  uint32_t record_ = 0;
  uint32_t work_ = 0;
  uint32_t walk_ = 0;
  uint32_t entry_ = 0;

 private:
  void NewWalk(float step) {
    characters::AnimEntryWalk& w = At<characters::AnimEntryWalk>(walk_);
    w = {};
    w.entry = entry_;
    w.work = work_;
    w.playback_record = Playback();
    w.step = step;
  }
};

}  // namespace tarn::test
