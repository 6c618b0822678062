// A started manager layer with a bank of node records made by the bank-file writer: the nodes
// are made through the node dispatch and played through SoundNodePlay. Node 0 is a voice; leaves
// are playlists of it, each the manager's sound, which no feed moves on: they play until a test
// ends them at the manager. Everything
// made is freed and the engine heap checked back at its start.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_container_nodes.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_manager_start.h"
#include "game/sound/manager/sound_node_make.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_playlist_layer.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tools/sound_data/sound_data_writer.h"

namespace tarn::sound::test {

using core::GuestRef;
using tools::SoundLayerEntryDesc;
using tools::SoundModifierDesc;

class SoundNodeGraphTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    SoundOutputDeviceTablesInit();  // the manager's start makes a device, a mixer and a converter
    *g_sound_heap_bytes = 0;
    SoundOutputDeviceSetFaults({});
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    g_sound_engine_manager->record = SoundEngineManager{};
    config_ = Alloc(16);
    ASSERT_EQ(SoundMgrStart(config_), 1);
    params_ = Alloc(sizeof(SoundPlayParams));
    P().pitch = 0x10000;
    records_.push_back(tools::WriteSoundVoiceNode(0));
  }
  void TearDown() override {
    SoundHeapSetFailureFilter({});
    for (const uint32_t slot : started_) SoundSlotStop(slot);
    EXPECT_EQ(SoundMgrStop(), 0);
    SoundSequenceListClear();
    SoundNodeArraySet(0, 0, 0, 0);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    SoundLocksDestroy();
    SoundOutputDeviceSetFaults({});
    GuestKernelTest::TearDown();
  }
  uint32_t Alloc(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    EXPECT_NE(b, 0u);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  SoundPlayParams& P() { return GuestRef<SoundPlayParams>(params_); }

  static SoundLayerEntryDesc LayerEntry(uint32_t child, int32_t bit = -1, uint32_t invert = 0,
                                        std::vector<SoundModifierDesc> modifiers = {}) {
    SoundLayerEntryDesc e;
    e.child = child;
    e.condition_bit = bit;
    e.invert = invert;
    e.modifiers = std::move(modifiers);
    return e;
  }

  // The id the next record gets.
  uint32_t NextId() const { return uint32_t(records_.size()); }
  uint32_t Add(tools::SoundNodeRecordBytes record) {
    records_.push_back(std::move(record));
    return uint32_t(records_.size() - 1);
  }
  uint32_t Leaf(int32_t level = 0) {
    const uint32_t id = NextId();
    records_.push_back(tools::WriteSoundPlaylistNode(blob_, id, {{0}}));
    SetLevel(id, level);
    return id;
  }
  void SetLevel(uint32_t id, int32_t level) { tools::PatchWord(records_[id], 20, uint32_t(level)); }

  // Copies the records and the blob to guest memory and makes every node; the make results.
  std::vector<int32_t> Build() {
    const uint32_t blob_bytes = uint32_t(blob_.bytes.size()) + 4;
    blob_address_ = Alloc(blob_bytes);
    for (uint32_t i = 0; i < blob_.bytes.size(); ++i) GuestRef<uint8_t>(blob_address_ + i) = blob_.bytes[i];
    const uint32_t count = uint32_t(records_.size());
    nodes_ = Alloc(count * uint32_t(sizeof(SoundBankNode)));
    const uint32_t records = Alloc(count * tools::kSoundNodeRecordBytes);
    SoundNodeArraySet(0, 0, nodes_, count);
    std::vector<int32_t> made;
    for (uint32_t n = 0; n < count; ++n) {
      const uint32_t record = records + n * tools::kSoundNodeRecordBytes;
      for (uint32_t i = 0; i < tools::kSoundNodeRecordBytes; ++i) GuestRef<uint8_t>(record + i) = records_[n][i];
      made.push_back(SoundNodeMake(record, Node(n), SoundBlob{0, 0}, {blob_address_, blob_bytes}));
    }
    return made;
  }
  void BuildAll() {
    for (const int32_t made : Build()) ASSERT_EQ(made, 1);
  }
  uint32_t Node(uint32_t id) const { return nodes_ + id * uint32_t(sizeof(SoundBankNode)); }

  uint32_t Play(uint32_t id, uint32_t vars = 0) {
    const uint32_t slot = SoundNodePlay(Node(id), 0xFFFFFFFF, params_, 0, 0, vars, 0);
    if (slot != kSoundNoSlot) started_.push_back(slot);
    return slot;
  }
  int32_t Update(uint32_t slot, uint32_t vars = 0) {
    const int32_t r = SoundSlotSetLevel(slot, params_, vars, 0);
    if (r == 0) Forget(slot);
    return r;
  }
  void Stop(uint32_t slot) {
    SoundSlotStop(slot);
    Forget(slot);
  }
  void Forget(uint32_t slot) { std::erase(started_, slot); }

  static SoundInstanceSlot& Slot(uint32_t slot) { return GuestRef<SoundInstanceSlot>(slot); }
  static uint32_t List() { return SoundPlaylistListAddress(); }
  // The playing playlists in start order.
  static std::vector<uint32_t> PlayingHandles() {
    std::vector<uint32_t> out;
    for (uint32_t n = GuestRef<SoundList>(List()).head; n != 0; n = GuestRef<SoundListNode>(n).next)
      out.push_back(GuestRef<SoundListNode>(n).payload);
    return out;
  }
  // The ids of the leaves playing.
  std::vector<uint32_t> Playing() const {
    std::vector<uint32_t> ids;
    for (const uint32_t h : PlayingHandles())
      ids.push_back((GuestRef<SoundPlayingPlaylist>(h).node - nodes_) / uint32_t(sizeof(SoundBankNode)));
    return ids;
  }
  // The leaf's sound ends at the manager, as after its last entry.
  static void EndLeaf(uint32_t handle) { SoundMgrVoiceStop(GuestRef<SoundPlayingPlaylist>(handle).sound); }
  // Every playing leaf has played its last entry.
  static void EndLeaves() {
    for (const uint32_t h : PlayingHandles()) EndLeaf(h);
  }
  static uint32_t SlotsInUse() {
    uint32_t n = 0;
    for (const SoundInstanceSlot& s : g_sound_instance_slots->slots) n += s.free == 0 ? 1 : 0;
    return n;
  }
  uint32_t Vars(uint32_t state_mask, std::initializer_list<std::pair<uint32_t, int32_t>> values = {}) {
    const uint32_t vars = Alloc(sizeof(SoundVariableBlock));
    GuestRef<SoundVariableBlock>(vars).state_mask = state_mask;
    for (const auto& [i, v] : values) GuestRef<SoundVariableBlock>(vars).values[i] = v;
    return vars;
  }

  tools::SoundNodeBlobDesc blob_;
  std::vector<tools::SoundNodeRecordBytes> records_;
  std::vector<uint32_t> blocks_, started_;
  uint32_t config_ = 0, params_ = 0, nodes_ = 0, blob_address_ = 0;
};

}  // namespace tarn::sound::test
