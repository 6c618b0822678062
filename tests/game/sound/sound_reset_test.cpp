// The sound reset and stop-all: the manager's lists emptied with their records freed, the counts
// 0, the state slots released but the default one, fresh listeners, and nothing done without an
// enabled manager.
#include <gtest/gtest.h>

#include "game/core/heap.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/api_a/sound_positional_layer.h"
#include "game/sound/sound_frame.h"
#include "tests/game/sound/sound_front_end_fixture.h"

namespace tarn::sound::test {
namespace {

// Seeds the sound manager's fields, runs a stop-all or a reset, then checks the lists, the counts
// and the heap bytes in use. Stop-all is called directly, while the reset is driven through
// SoundFrameUpdate. Tests that call FillLists get a heap baseline in used_before_, taken before
// the records go in, so a final UsedBytes() equal to it shows that the records were given back.
// Anything a test allocates after that baseline must be freed before the comparison.
class SoundResetTest : public SoundFrontEndTest {
 protected:
  uint32_t UsedBytes() {
    // The summary record is itself on the heap while the summary is taken, so every reading
    // carries the same extra bytes and comparisons between readings still hold.
    const uint32_t record = New(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(record);
    const uint32_t used = At<core::HeapSummaryRecord>(record).used_bytes;
    core::HeapFreeLocked(record);
    return used;
  }
  // Two records in each list that the stop-all frees; the lists' storage made beforehand.
  void FillLists() {
    for (core::ShortArray* list : {&M().channel_records, &M().physics_sources, &M().shape_sources, &M().voices,
                                   &M().delayed_params}) {
      Push(*list, 0);
      Push(*list, 0);
      // Dropping only the count keeps the storage the two pushes made, so it falls inside the
      // baseline; otherwise it would remain as a difference after the records are freed.
      list->count = 0;
    }
    used_before_ = UsedBytes();
    for (core::ShortArray* list : {&M().channel_records, &M().physics_sources, &M().shape_sources, &M().voices,
                                   &M().delayed_params}) {
      Push(*list, New(64));
      Push(*list, New(64));
    }
  }
  uint32_t used_before_ = 0;
};

TEST_F(SoundResetTest, StopAllFreesTheRecordsEmptiesTheListsAndClearsThePlayCounts) {
  M().group_b_present = 1;
  M().group_b_class = 0x1234;
  M().category_count = 3;
  // Four entries are set against a category count of 3, so index 3 shows whether the clearing runs
  // past the count.
  for (uint32_t j = 0; j < 4; ++j) M().categories[j].play_count = 7;
  FillLists();
  // Proves that the records show up in the heap figure; without this the closing equality could
  // pass on a figure that never moved.
  ASSERT_GT(UsedBytes(), used_before_);
  SoundStopAll(manager_);
  for (const core::ShortArray* list : {&M().channel_records, &M().physics_sources, &M().shape_sources, &M().voices}) {
    EXPECT_EQ(uint32_t(list->count), 0u);
    EXPECT_NE(uint32_t(list->data), 0u);  // the storage stays
  }
  EXPECT_EQ(uint32_t(M().delayed_params.count), 2u);  // only the reset drops these
  for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(M().categories[j].play_count, 0);
  EXPECT_EQ(M().categories[3].play_count, 7);  // past the category count
  SoundStopAll(manager_);  // a second call finds nothing to do
  // Stop-all leaves these two records allocated, so they are freed here, while the list still
  // holds their addresses, to bring the heap back to the baseline.
  for (uint32_t i = 0; i < 2; ++i) core::HeapFreeLocked(SoundListWord(M().delayed_params, i));
  M().delayed_params.count = 0;
  EXPECT_EQ(UsedBytes(), used_before_);
}

TEST_F(SoundResetTest, StopAllDoesNothingWithoutAStartedEnabledManager) {
  SoundStopAll(0);  // the engine shutdown passes whatever the global holds
  // Each round sets both flags and then clears one, so either flag alone must be enough to block
  // the stop-all.
  for (const auto set : {&SoundManager::started, &SoundManager::enabled}) {
    SCOPED_TRACE(set == &SoundManager::started ? "not started" : "not enabled");
    M().started = 1;
    M().enabled = 1;
    M().*set = 0;
    M().group_b_present = 1;
    M().category_count = 1;
    M().categories[0].play_count = 2;
    const uint32_t record = New(16);
    Push(M().channel_records, record);
    SoundStopAll(manager_);
    EXPECT_EQ(uint32_t(M().channel_records.count), 1u);
    EXPECT_EQ(M().categories[0].play_count, 2);
    // The untouched record is unlisted and freed by hand, so the second round starts empty and its
    // expected count is again 1.
    M().channel_records.count = 0;
    core::HeapFreeLocked(record);
  }
}

TEST_F(SoundResetTest, ResetReleasesTheSlotsButTheDefaultAndEmptiesEveryList) {
  // Allocated before FillLists, so it is part of the baseline: if the reset freed it, the last
  // comparison would fail.
  const uint32_t default_set = New(sizeof(objects::SoundLevelSet));
  M().default_set = default_set;
  M().layers[1] = 0x10;  // a plain number: cleared, nothing released
  M().layers[2] = default_set;
  M().effect_chain_created = 1;
  FillLists();
  Push(M().typed_values, 5);
  // Only the count is set, with no entries pushed, so there is no storage to free afterwards.
  M().key_values.count = 3;
  SoundFrameUpdate();
  EXPECT_EQ(uint32_t(M().layers[1]), 0u);
  EXPECT_EQ(uint32_t(M().layers[2]), default_set);
  for (const core::ShortArray* list :
       {&M().channel_records, &M().physics_sources, &M().shape_sources, &M().voices, &M().delayed_params}) {
    EXPECT_EQ(uint32_t(list->count), 0u);
  }
  EXPECT_EQ(uint32_t(M().typed_values.count), 0u);
  EXPECT_EQ(uint32_t(M().key_values.count), 0u);
  M().typed_values.count = 0;
  // This storage was made after the baseline and outlives the reset, which brings only the count
  // to 0.
  core::HeapFreeLocked(M().typed_values.data);
  M().typed_values.data = 0;
  EXPECT_EQ(UsedBytes(), used_before_);
}

TEST_F(SoundResetTest, ResetMakesFreshListenersAndKeepsTheListsWithoutAPrimaryOne) {
  const uint32_t listener = New(sizeof(SoundListenerRecord));
  *g_sound_listener_record = listener;
  M().effect_chain_created = 1;
  SoundListenerRecord& r = At<SoundListenerRecord>(listener);
  struct Case {
    bool primary;
    uint16_t counts_after;
  };
  // Without a primary listener the counts stay 4 and next_id stays 9; with one the counts drop to
  // 0 and next_id restarts at 1. Both cases must end with two distinct, nonzero listener ids.
  for (const Case c : {Case{false, 4}, Case{true, 0}}) {
    SCOPED_TRACE(c.primary);
    r.secondary_id = SoundListenerCreate();
    r.primary_id = c.primary ? SoundListenerCreate() : 0;
    r.candidates.count = 4;
    r.objects.count = 4;
    r.next_id = 9;
    SoundFrameUpdate();
    EXPECT_NE(uint32_t(r.primary_id), 0u);
    EXPECT_NE(uint32_t(r.secondary_id), 0u);
    EXPECT_NE(uint32_t(r.primary_id), uint32_t(r.secondary_id));
    EXPECT_EQ(uint32_t(r.candidates.count), c.counts_after);
    EXPECT_EQ(uint32_t(r.objects.count), c.counts_after);
    EXPECT_EQ(uint32_t(r.next_id), c.primary ? 1u : 9u);
    // The ids now name the listeners the reset made, and these are destroyed before the next case
    // creates its own.
    SoundListenerDestroy(r.primary_id);
    SoundListenerDestroy(r.secondary_id);
  }
}

TEST_F(SoundResetTest, ResetDoesNothingWhileTheManagerIsDisabled) {
  M().enabled = 0;
  M().layers[1] = 0x10;
  Push(M().typed_values, 5);
  SoundFrameUpdate();
  EXPECT_EQ(uint32_t(M().layers[1]), 0x10u);
  EXPECT_EQ(uint32_t(M().typed_values.count), 1u);
  core::HeapFreeLocked(M().typed_values.data);
  // Clears the whole list so that it no longer points at the storage just freed.
  M().typed_values = {};
  *g_sound_manager = 0;
  SoundFrameUpdate();  // no manager: nothing read
}

}  // namespace
}  // namespace tarn::sound::test
