// Sequence descriptions, their children and parameter records in guest memory for the sequence
// tests; the engine heap's byte count starts at 0 and must be back at 0 when a test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "game/core/least_form_calls.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_play_records.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_sequence_entries.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_sequence.h"
#include "game/sound/voices/sound_sequence_entry.h"
#include "game/sound/voices/sound_sequence_player.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::sound::test {

struct ItemSpec {
  uint32_t description;
  uint32_t repeat = 0;
  uint32_t group_end = 0;
  int32_t count = 0;
};

struct SequenceSpec {
  std::vector<ItemSpec> items;
  uint16_t loop_start = 0;
  uint16_t passes = 1;
  int8_t mode = 0;
  uint32_t follow_up = 0;  // the follow-up item's description, or 0
};

class SequenceTest : public tarn::test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    previous_log_ = core::LeastFormCallsInstall(&calls_);
    SoundSequencePlayersStart();
  }
  void TearDown() override {
    SoundSequencePlayersStop();
    SoundHeapSetFailureFilter({});
    EXPECT_EQ(uint32_t(*g_sound_heap_bytes), 0u) << "engine heap left behind";
    EXPECT_EQ(SoundPlayRecordsInUse(), 0u) << "play records left behind";
    core::LeastFormCallsInstall(previous_log_);
    SoundLocksDestroy();
    GameHeapTest::TearDown();
  }

  uint32_t Record(uint32_t size) {
    const uint32_t r = orvix::console::GuestMalloc(size);
    EXPECT_NE(r, 0u);
    orvix::console::GuestMemset(r, 0, size);
    return r;
  }
  // A child description of the type with the length in seconds.
  uint32_t Child(float length, uint32_t type = kSoundDescTypeStream, uint32_t ready = 1) {
    const uint32_t d = Record(sizeof(SoundDescription));
    SoundDescription& h = At<SoundDescription>(d);
    h.name = d;
    h.type = type;
    h.ready = ready;
    h.length = length;
    return d;
  }
  uint32_t MultiTrack(float length, uint16_t tracks, uint32_t mix_id) {
    const uint32_t d = Child(length, kSoundDescTypeMultiTrack);
    At<SoundDescription>(d).track_count = tracks;
    At<SoundDescription>(d).mix_table_id = mix_id;
    return d;
  }
  uint32_t Sequence(const SequenceSpec& plan) {
    const uint32_t d = Record(sizeof(SoundSequenceDescription));
    const uint32_t n = uint32_t(plan.items.size());
    const uint32_t items = Record(uint32_t(sizeof(SoundSequenceItem)) * (n + 1));
    for (uint32_t i = 0; i < n; ++i) {
      SoundSequenceItem& it = At<SoundSequenceItem>(items + i * uint32_t(sizeof(SoundSequenceItem)));
      it.description = plan.items[i].description;
      it.repeat = plan.items[i].repeat;
      it.group_end = plan.items[i].group_end;
      it.repeat_count = plan.items[i].count;
    }
    SoundSequenceDescription& s = At<SoundSequenceDescription>(d);
    s.type = kSoundDescTypeSequence;
    s.ready = 1;
    s.loop_start = plan.loop_start;
    s.pass_count = plan.passes;
    s.mode = plan.mode;
    s.items = items;
    s.item_count = int32_t(n);
    if (plan.follow_up != 0) {
      const uint32_t f = items + n * uint32_t(sizeof(SoundSequenceItem));
      At<SoundSequenceItem>(f).description = plan.follow_up;
      s.follow_up = f;
    }
    return d;
  }
  // A handle built from the description on the engine heap, as the entry points build one.
  uint32_t Handle(uint32_t description) {
    const uint32_t seq = SoundHeapAlloc(sizeof(SoundSequence));
    EXPECT_NE(seq, 0u);
    return SequenceInit(seq, description);
  }
  void Free(uint32_t seq) {
    SequenceDestroy(seq);
    SoundHeapFree(seq);
  }
  // (description, position) of every entry in list order.
  std::vector<std::pair<uint32_t, int32_t>> Entries(uint32_t seq) {
    std::vector<std::pair<uint32_t, int32_t>> out;
    for (uint32_t node = At<SoundSequence>(seq).entries.head; node != 0; node = At<SoundListNode>(node).next) {
      const SoundSequenceEntry& e = At<SoundSequenceEntry>(At<SoundListNode>(node).payload);
      out.emplace_back(uint32_t(e.node), int32_t(e.position));
    }
    return out;
  }
  uint32_t EntryAt(uint32_t seq, uint32_t k) {
    uint32_t node = At<SoundSequence>(seq).entries.head;
    for (uint32_t i = 0; i < k; ++i) node = At<SoundListNode>(node).next;
    return At<SoundListNode>(node).payload;
  }
  uint32_t Params(uint32_t start = kSoundNoSequenceStart) {
    const uint32_t p = Record(sizeof(SoundOutSettingsBlock));
    At<SoundOutSettingsBlock>(p).sequence_start = start;
    At<SoundOutSettingsBlock>(p).ratio = 0x10000;
    return p;
  }
  // The calls of one least form, in order.
  std::vector<core::LeastFormCall> CallsOf(std::string_view routine) const {
    std::vector<core::LeastFormCall> out;
    for (const core::LeastFormCall& c : calls_) {
      if (c.routine == routine) out.push_back(c);
    }
    return out;
  }

  std::vector<core::LeastFormCall> calls_;
  std::vector<core::LeastFormCall>* previous_log_ = nullptr;
};

}  // namespace tarn::sound::test
