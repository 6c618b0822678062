// The channel objects' callback table as the engine uses it: the configuration's apply makes each
// channel's engine object from the front end's description, and the engine's own entries call its
// slots (the placement asks slot 0 where a key lies, a point is placed through the axis slots and
// the motion table, the evaluation asks the byte, word and table slots, the parameter records ask
// the attached block query), answering the defaults for keys without an object.
#include <gtest/gtest.h>

#include <cmath>

#include "game/characters/sound_mix_presets.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_instance_evaluate.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_levels.h"
#include "game/objects/small_object_services.h"
#include "bridge/guest_invoke.h"
#include "game/sound/core/sound_listeners.h"
#include "game/sound/core/sound_objects.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/sound_config_apply.h"
#include "game/sound/sound_emitter_callbacks.h"
#include "game/sound/sound_source_queries.h"
#include "tests/game/sound/sound_front_end_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::sound::test {
namespace {

class SoundCallbackTablesTest : public SoundFrontEndTest {
 protected:
  void SetUp() override {
    SoundFrontEndTest::SetUp();
    const uint32_t k = New(sizeof(characters::SoundMixPreset));
    auto& c = At<characters::SoundMixPreset>(k);
    c.first_count = 1;
    c.second_count = 1;
    EngineObject(0);  // the engine's root object, as its start-up makes it
    ASSERT_EQ(SoundConfigApply(manager_, k), 1u);
    channel_ = int32_t(uint32_t(M().channel_entries[0].engine_channel));
    ASSERT_GT(channel_, 0);
    // The listener object at the origin, element 0 of the record's objects.
    const uint32_t record = New(sizeof(SoundListenerRecord));
    *g_sound_listener_record = record;
    const uint32_t data = New(sizeof(SoundListenerElement));
    At<SoundListenerElement>(data) = SoundListenerElement{Object(0, 0, 0), 0, 0};
    At<SoundListenerRecord>(record).objects = core::ShortArray{data, 1, 1};
    block_ = New(sizeof(SoundPlayParams));
  }
  void TearDown() override {
    SoundCoreListenerDestroyAll();
    SoundFrontEndTest::TearDown();
  }
  SoundPlayParams& B() { return At<SoundPlayParams>(block_); }

  int32_t channel_ = -1;
  uint32_t block_ = 0;
};

TEST_F(SoundCallbackTablesTest, ThePlacementAsksTheChannelsPositionSlotWhereTheKeyLies) {
  SoundCoreListenerCreate();  // unless the engine has one
  ASSERT_NE(g_sound_core_listener_list->first, 0u);
  struct Case {
    const char* what;
    uint32_t key;
    float x;
  };
  const Case cases[] = {
      {"ten units away", Object(10, 0, 0), 10.0f},
      {"no key: the zero vector", 0, 0.0f},
      {"key -1: the zero vector", 0xFFFFFFFF, 0.0f},
      {"half a unit away", Object(0.5f, 0, 0), 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    B() = SoundPlayParams{};
    SoundInstanceParamsEvaluate(-1, int32_t(c.key), channel_, block_);  // the object itself
    EXPECT_EQ(float(B().position[0]), c.x);
    EXPECT_EQ(float(B().position[1]), 0.0f);
    EXPECT_EQ(int32_t(B().level), 0) << "placed by the output parameters, not here";
  }
}

// An attachment point is placed by the key's frame: the three axis slots, the motion table's point
// position, the position slot, and the hears slot for each core listener. Key 0 has the unit axes
// and no position; key -1 leaves the axes as they are and is no object to any slot.
TEST_F(SoundCallbackTablesTest, APointIsPlacedThroughTheAxisSlotsAndTheMotionTable) {
  SoundCoreListenerCreate();  // unless the engine has one
  const uint32_t key = Object(3, 4, 5, true);
  const uint32_t t = At<objects::GameObject>(key).transform;
  for (uint32_t k = 0; k < 3; ++k) At<be<float>>(t + 16 * k + 4 * k) = 1.0f;  // the identity frame
  struct Case {
    const char* what;
    uint32_t key;
    float position[3];
    uint32_t hears;
  };
  const Case cases[] = {
      {"the point at the object's place, moved along its axes", key, {6, 8, 10}, 1},
      {"key 0: unit axes, no position", 0, {0, 0, 0}, 1},
      {"key -1: nothing", 0xFFFFFFFF, {0, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    B() = SoundPlayParams{};
    SoundInstanceParamsEvaluate(0, int32_t(c.key), channel_, block_);
    const SoundPlayParams& p = At<SoundPlayParams>(block_);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(float(p.position[i]), c.position[i]) << i;
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(float(p.velocity[i]), 0.0f) << i;
    EXPECT_EQ(uint32_t(p.listener.enabled), c.hears);
  }
}

// An instance on the channel object whose action asks for an indexed value, an owner flag and an
// owner bit: the engine's evaluation asks the byte and word parameter slots, and the table slot
// (GuestReturnZero) leaves it the default table. Keys without an object answer 0.
TEST_F(SoundCallbackTablesTest, TheEvaluationAsksTheByteAndWordParameterSlots) {
  const uint32_t object = Object(1, 0, 0);
  const uint32_t component = Component(object);
  objects::SetByteKeyValue(component, 1, 7);
  const uint32_t table = New(sizeof(SoundParamTable));
  At<SoundParamTable>(table).words[2] = 1500;  // held to the word limit
  At<SoundParamTable>(table).bytes[2] = 1;
  At<objects::SoundEmitter>(component).block = table;
  const uint32_t action = New(132);
  At<be<uint32_t>>(action + 60) = 1;       // indexed values wanted
  At<be<uint32_t>>(action + 96) = 1u << 1;  // on the first evaluation: value 1
  At<be<uint32_t>>(action + 88) = 1u << 2;  // owner flag 2
  At<be<uint32_t>>(action + 92) = 1u << 2;  // owner bit 2, into the action's word +128
  struct Case {
    const char* what;
    uint32_t key;
    uint32_t indexed, flag, bits;
  };
  const Case cases[] = {
      {"the object's own values", object, 7, kSoundParamWordLimit, 1u << 2},
      {"key 0", 0, 0, 0, 0},
      {"key -1: the global values, unset", 0xFFFFFFFF, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t instance = New(sizeof(SoundInstance));
    SoundInstance& in = At<SoundInstance>(instance);
    in.action = action;
    in.key = int32_t(c.key);
    in.owner = channel_;
    in.type = kSoundInstanceLeaf;
    in.word36 = 0x10000;
    At<be<uint32_t>>(action + 128) = c.bits == 0 ? 1u << 2 : 0;  // each case must change it
    B() = SoundPlayParams{};
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstanceEvaluate), instance, block_);
    EXPECT_EQ(uint32_t(B().switches.values[1]), c.indexed);
    EXPECT_EQ(uint32_t((*g_sound_owner_flags)[2]), c.flag);
    EXPECT_EQ(uint32_t(At<be<uint32_t>>(action + 128)), c.bits);
    EXPECT_EQ(uint32_t(B().mix_override_count), kSoundSlotOverrideEntries) << "the default table";
    EXPECT_EQ(uint32_t(B().mix_overrides[1].slot), 1u);
  }
}

// Slot 3 (the inputs callback, GuestEmptyFunction) writes no cell, so an action's factor, level
// and pan inputs are their offsets alone; slot 6 (the owner block, 0 and never supplied) gives no
// block, so the evaluation empties its first word and value. The same for every key.
TEST_F(SoundCallbackTablesTest, TheEvaluationGetsNothingFromTheInputsAndOwnerBlockSlots) {
  const uint32_t slot = New(4);
  At<be<int32_t>>(slot) = channel_;
  const SoundObjectEntry& e = At<SoundObjectEntry>(SoundHandleMapFindOrAdd(SoundHandleMapHeader(), slot));
  EXPECT_EQ(uint32_t(e.callbacks[3]), TARN_GUEST_ADDRESS(GuestEmptyFunction));
  EXPECT_EQ(uint32_t(e.callbacks[6]), uint32_t(g_sound_default_description->callbacks[6]))
      << "a missing slot 6 takes the default";
  // Type 9: each input's packed word, scale in the upper and offset in the lower 8.8 half.
  const uint32_t action = New(132);
  At<be<uint32_t>>(action + 4) = 9;
  At<be<uint32_t>>(action + 12) = 0x0100'0080u;  // factor: scale 1, offset 0.5
  At<be<uint32_t>>(action + 16) = 0x0100'8000u;  // level: scale 1, offset -128 dB, below the floor
  At<be<uint32_t>>(action + 20) = 0x4000'6400u;  // pan: scale 64, offset 100
  for (const uint32_t key : {Object(1, 0, 0), 0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(key);
    const uint32_t instance = New(sizeof(SoundInstance));
    SoundInstance& in = At<SoundInstance>(instance);
    in.action = action;
    in.key = int32_t(key);
    in.owner = channel_;
    in.type = kSoundInstanceLeaf;
    in.word36 = 0x10000;
    B() = SoundPlayParams{};
    B().mix.group_count = 0xDEADu;
    B().mix.groups[0].scale = 2.5f;
    B().mix.reference = 3.0f;
    orvix::test::LogCapture log;
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstanceEvaluate), instance, block_);
    EXPECT_EQ(log.Count("no callback at"), 0u) << "a channel gives no owner block by design";
    EXPECT_EQ(int32_t(B().pitch), 0x8000) << "0.5 times the random factor: a written cell would add to it";
    EXPECT_EQ(int32_t(B().level), -0x600000);
    EXPECT_EQ(B().pan, 100) << "a written cell would move it by 64 per unit";
    EXPECT_NE(uint32_t(B().flags) & 0x1u, 0u);
    EXPECT_EQ(uint32_t(B().mix.group_count), 0u);
    EXPECT_EQ(float(B().mix.groups[0].scale), 2.5f) << "only the first word is emptied";
    EXPECT_EQ(float(B().mix.reference), 0.0f);
  }
}

TEST_F(SoundCallbackTablesTest, TheChannelObjectTakesTheMotionTableInPlaceOfItsDefaultRecord) {
  const uint32_t slot = New(4);
  At<be<int32_t>>(slot) = channel_;
  const SoundObjectEntry& e = At<SoundObjectEntry>(SoundHandleMapFindOrAdd(SoundHandleMapHeader(), slot));
  EXPECT_EQ(uint32_t(e.record[0]), TARN_GUEST_ADDRESS(SoundEmitterGetPosition));
  EXPECT_EQ(uint32_t(e.record[1]), TARN_GUEST_ADDRESS(SoundEmitterGetVelocity));
  EXPECT_EQ(uint32_t(e.record[2]), TARN_GUEST_ADDRESS(GuestReturnOne)) << "the continue answer";
  EXPECT_EQ(uint32_t(e.record[3]), 0u);
}

// After the motion table the channel object takes its hook, then its marker callback: the only
// listener of its subscription in registry A.
TEST_F(SoundCallbackTablesTest, TheChannelObjectTakesTheDefaultHookAndTheMarkerCallback) {
  const uint32_t slot = New(4);
  At<be<int32_t>>(slot) = channel_;
  const SoundObjectEntry& e = At<SoundObjectEntry>(SoundHandleMapFindOrAdd(SoundHandleMapHeader(), slot));
  EXPECT_EQ(uint32_t(e.default_hook), TARN_GUEST_ADDRESS(GuestReturnZero));
  const uint32_t registry = *g_sound_registry_a;
  ASSERT_NE(registry, 0u);
  const uint32_t map = registry + uint32_t(offsetof(SoundRegistry, map));
  const uint32_t node = SoundTreeFindInt(map, channel_);
  ASSERT_NE(node, map) << "the channel object is subscribed";
  const uint32_t s = At<SoundIntMapNode>(node).value;
  const SoundSubscription& sub = At<SoundSubscription>(s);
  ASSERT_EQ(uint32_t(sub.listeners.count), 1u);
  const uint32_t record = At<SoundWordSetNode>(sub.listeners.leftmost).key;
  EXPECT_EQ(At<SoundEventListenerRecord>(record).class_table, kSoundListenerClassA);
  EXPECT_EQ(At<SoundEventListenerRecord>(record).value, TARN_GUEST_ADDRESS(SoundMarkersApply));
  EXPECT_EQ(SoundTreeFindInt(map, 0), map) << "the root object has no marker callback";
}

TEST_F(SoundCallbackTablesTest, TheParameterRecordsAskTheAttachedBlockQueryAndAKeyWithoutOneAddsNothing) {
  SoundObjectSetAux(channel_, TARN_GUEST_ADDRESS(SoundChannelParamBlockQuery));
  const uint32_t object = Object(1, 0, 0);
  const uint32_t component = Component(object);
  const uint32_t record = New(sizeof(objects::StreamRecord168));
  At<objects::SoundEmitter>(component).record_a = record;
  for (uint32_t i = 0; i < 4; ++i) At<objects::StreamRecord168>(record).floats[i] = 0.5f;
  SoundOwnerParamRecords(object, channel_, block_);
  EXPECT_NE(B().flags & kSoundParamsFromRecords, 0u) << "the component's enabled block";
  for (const uint32_t key : {0u, 0xFFFFFFFFu, Object(2, 0, 0)}) {
    B() = SoundPlayParams{};
    SoundOwnerParamRecords(key, channel_, block_);
    EXPECT_EQ(B().flags & kSoundParamsFromRecords, 0u) << key;
  }
  At<objects::StreamRecord168>(record).byte24 = 1;  // a disabled block is none
  B() = SoundPlayParams{};
  SoundOwnerParamRecords(object, channel_, block_);
  EXPECT_EQ(B().flags & kSoundParamsFromRecords, 0u);
}

}  // namespace
}  // namespace tarn::sound::test
