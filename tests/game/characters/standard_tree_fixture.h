// The playback manager started as the engine starts it (manager, standard tree, float blocks) over
// the pose fixture's character, with banks and bank sets of clips built as the loaders leave them:
// a bank (objects::AnimSequence) with its clip references, a clip (AnimChain) with its chain
// entries, each naming a segment. Or loaded as the game loads them: segments, clips, banks and bank
// sets written by the tools into an archive of a game folder and read through the registered
// loaders, in a world whose sections are all loaded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/world_controller.h"
#include "game/characters/engine_setup.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_record_ops.h"
#include "game/characters/playback/clip_records.h"
#include "game/characters/playback/playback_record.h"
#include "game/core/archive_open.h"
#include "game/core/core_registries.h"
#include "game/core/game_clock.h"
#include "game/core/resource_registry.h"
#include "game/objects/anim_sets.h"
#include "game/objects/creation/anim_sequences.h"
#include "game/objects/creation/track_set.h"
#include "orvix/console/files.h"
#include "tests/game/characters/pose_fixture.h"
#include "tests/support/game_folder.h"
#include "tests/support/heap_walker.h"
#include "tools/anim_records/anim_record_writer.h"
#include "tools/data_archive/data_archive_writer.h"
#include "tools/level_records/anim_sequence_records.h"
#include "tools/track_sets/track_set_writer.h"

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
    CloseArchive();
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
  // The loaded form: each clip is a sequence part of one entry per segment (repeat 1, chained in
  // order) whose first entry names a segment of d.frames frames, or, without d.segment, names
  // none and a second entry does; its following clip is the part's header byte. The bank is a
  // sequence of those parts (kNoStreamId for a missing one), the bank set a set of banks.
  struct LoadedBankDesc {
    uint16_t first = 0;
    std::vector<ClipDesc> clips;
    uint8_t default_part = 0;
  };
  static constexpr uint32_t kLoadedSegmentId = 0x300, kLoadedClipId = 0x400, kLoadedBankId = 0x500;
  static constexpr uint32_t kLoadedSetId = 0x600;

  // Writes the banks (bank i as kLoadedBankId + i) and, when set_default is given, a bank set of
  // them; opens the archive and loads the bank set (or the first bank). 0 when nothing was built.
  uint32_t LoadBanks(const std::vector<LoadedBankDesc>& banks, std::optional<uint16_t> set_default = {}) {
    tools::DataArchiveWriter w;
    uint32_t clip_id = kLoadedClipId, segment_id = kLoadedSegmentId;
    std::vector<uint32_t> bank_ids;
    for (size_t b = 0; b < banks.size(); ++b) {
      tools::AnimSequenceDesc bank;
      bank.header_byte = banks[b].default_part;
      bank.value = banks[b].first;
      for (const ClipDesc& c : banks[b].clips) {
        tools::AnimSequencePartDesc part;
        part.mask0 = 1;
        part.header_byte = c.following;
        const uint32_t entries = c.segment ? c.entries : std::max<uint32_t>(c.entries, 2);
        for (uint32_t i = 0; i < entries; ++i) {
          const bool holds = c.segment ? i == 0 : i == 1;
          const uint8_t next = uint8_t(i + 1 < entries ? i + 1 : tools::kAnimStepChainEnd);
          part.steps.push_back({holds ? segment_id : tools::kNoStreamId, 1, 30, next});
        }
        tools::TrackSetDesc segment;
        segment.header_value = c.frames;
        Add(w, segment_id++, tools::kTrackSetTypeCode, tools::WriteTrackSet(segment));
        Add(w, clip_id, tools::kAnimSequencePartTypeCode, tools::WriteAnimSequencePart(part));
        bank.part_ids.push_back(clip_id++);
      }
      bank_ids.push_back(kLoadedBankId + uint32_t(b));
      Add(w, bank_ids.back(), tools::kAnimSequenceTypeCode, tools::WriteAnimSequence(bank));
    }
    if (set_default) Add(w, kLoadedSetId, tools::kAnimSetTypeCode, tools::WriteAnimSet({*set_default, bank_ids, {}}));
    if (!OpenArchive(w)) return 0;
    return LoadById(set_default ? kLoadedSetId : bank_ids.at(0));
  }
  // Acquires id with one reference and runs the registry until its parts are in.
  uint32_t LoadById(uint32_t id) {
    const uint32_t slot = Zeroed(4);
    if (core::RegistryAcquireById(*core::g_resource_registry, id, 2, 0, slot) != 1) return 0;
    for (int i = 0; i < 8; ++i) core::RegistryRunPending(*core::g_resource_registry);
    return At<orvix::be<uint32_t>>(slot);
  }

 private:
  static void Add(tools::DataArchiveWriter& w, uint32_t id, uint16_t kind, const tools::MaterialStream& s) {
    w.Add(id, kind, s.words, s.bytes);
  }
  // The core registries, a still game clock and a loaded world over this fixture's memory, then
  // the archive written into a game folder and opened as start-up opens it; the registries'
  // directory replaces the fixture's from here on.
  bool OpenArchive(tools::DataArchiveWriter& w) {
    CloseArchive();
    folder_ = std::make_unique<orvix::test::GameFolder>();
    std::vector<uint8_t> bytes = w.Build();
    bytes.resize(std::max<size_t>(bytes.size(), 4096), 0);  // a tiny archive is refused
    folder_->Write("Data.bin", bytes);
    if (*core::g_game_clock == 0) {
      const uint32_t rate = Zeroed(sizeof(core::ClockRate)), clock = Zeroed(sizeof(core::GameClock));
      At<core::ClockRate>(rate).rate = 1.0e15f;  // time stands still
      At<core::GameClock>(clock).rate = rate;
      *core::g_game_clock = clock;
    }
    core::CoreRegistriesCreate();
    const uint32_t world = Zeroed(sizeof(app::WorldController));
    At<app::WorldController>(world).world_count = 1;
    *app::kWorldController = world;
    const std::string name = "game:\\Data.bin";
    const uint32_t path = Zeroed(uint32_t(name.size() + 1));
    for (size_t i = 0; i < name.size(); ++i) At<char>(path + uint32_t(i)) = name[i];
    if (core::StartupFileLoad(*core::g_object_directory, path, 1) == 0 || !core::ObjectDirectoryLoad()) {
      ADD_FAILURE() << "the archive does not open";
      return false;
    }
    characters::LoadHandlerRegister(objects::kTrackSetKind, TARN_GUEST_ADDRESS(TrackSetLoad));
    characters::LoadHandlerRegister(objects::kAnimSequencePartType, TARN_GUEST_ADDRESS(AnimSequenceLoad));
    characters::LinkHandlerRegister(objects::kAnimSequencePartType, TARN_GUEST_ADDRESS(AnimSequenceRefresh));
    characters::LoadHandlerRegister(objects::kAnimSequenceType, TARN_GUEST_ADDRESS(AnimSequenceSetLoad));
    characters::LinkHandlerRegister(objects::kAnimSequenceType, TARN_GUEST_ADDRESS(AnimSequenceSetRefresh));
    characters::LoadHandlerRegister(objects::kAnimSetType, TARN_GUEST_ADDRESS(AnimSetLoad));
    characters::LinkHandlerRegister(objects::kAnimSetType, TARN_GUEST_ADDRESS(AnimSetRefresh));
    return true;
  }
  void CloseArchive() {
    if (folder_ == nullptr) return;
    *app::kWorldController = 0;
    // The runtime library's descriptors outlive guest memory: give the archive's back.
    const core::IdRegistry& dir = At<core::IdRegistry>(*core::g_object_directory);
    if (dir.file_handle != orvix::console::kInvalidHandleValue) orvix::console::GuestCloseHandle(dir.file_handle);
    if (dir.startup_descriptor != -1) orvix::console::GuestClose(dir.startup_descriptor);
    folder_.reset();
  }

  std::unique_ptr<orvix::test::GameFolder> folder_;

 protected:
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
