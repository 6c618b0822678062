// The sound front end's tests on a real manager over the engine: the sound lock made, the engine
// started with its handle map, a zeroed manager in the global (enabled and started), and the
// records a test builds: engine objects, game objects with a transform and a sound component,
// lists of words and object emitter entries.
#pragma once

#include <gtest/gtest.h>

#include <bit>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/module.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "game/objects/game_object.h"
#include "game/objects/sound_emitter.h"
#include "game/objects/sound_records.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/apib/ambient_area_entries.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_object_emitters.h"
#include "orvix/console/heaps.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/sound_engine_harness.h"

namespace tarn::sound::test {

inline uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

class SoundFrontEndTest : public tarn::test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
    SoundLockStaticInit();
    engine_.Start();
    manager_ = core::NewLockedZeroed(sizeof(SoundManager));
    ASSERT_NE(manager_, 0u);
    M().enabled = 1;
    M().started = 1;
    *g_sound_manager = manager_;
  }
  void TearDown() override {
    const SoundList& areas = At<SoundList>(AmbientAreaList());
    while (areas.head != 0) AmbientAreaDestroyEntry(At<SoundListNode>(areas.head).payload);
    *g_ambient_layer = AmbientLayerGlobals{};
    *g_sound_manager = 0;
    *g_sound_listener_record = 0;
    engine_.Stop();
    CollectorTest::TearDown();
  }
  SoundManager& M() { return At<SoundManager>(manager_); }
  uint32_t Field(const void* field) {
    return manager_ + uint32_t(static_cast<const uint8_t*>(field) - reinterpret_cast<const uint8_t*>(&M()));
  }
  void Push(core::ShortArray& list, uint32_t word) { ASSERT_TRUE(core::ShortArrayPushWord(Field(&list), word)); }
  uint32_t New(uint32_t n) {
    const uint32_t a = core::NewLockedZeroed(n);
    EXPECT_NE(a, 0u);
    return a;
  }

  // An engine object (its handle-map entry) under id.
  void EngineObject(int32_t id) {
    const uint32_t slot = New(4);
    At<be<int32_t>>(slot) = id;
    ASSERT_NE(SoundHandleMapFindOrAdd(SoundHandleMapHeader(), slot), 0u);
  }
  // A game object at position (x, y, z): a position-only transform, or a full matrix whose
  // translation row holds it.
  uint32_t Object(float x, float y, float z, bool full = false) {
    const uint32_t o = New(sizeof(objects::GameObject));
    const uint32_t t = New(64);
    const uint32_t at = full ? t + 48 : t;
    At<be<float>>(at) = x;
    At<be<float>>(at + 4) = y;
    At<be<float>>(at + 8) = z;
    At<objects::GameObject>(o).type = objects::ObjectTypeBits::kPlaced | (full ? objects::ObjectTypeBits::kFullTransform : 0);
    At<objects::GameObject>(o).transform = t;
    return o;
  }
  // Gives object a sound component whose template parameter object has its emitter byte as given;
  // the component's address.
  uint32_t Component(uint32_t object, uint8_t emitter_byte = 1) {
    const uint32_t ext = New(sizeof(objects::ObjectExtension));
    const uint32_t component = New(sizeof(objects::SoundEmitter));
    const uint32_t templ = New(sizeof(objects::StreamRecord264));
    At<objects::StreamRecord264>(templ).started = emitter_byte;
    At<objects::SoundEmitter>(component).record_b = templ;
    At<objects::ObjectExtension>(ext).sound_emitter = component;
    objects::GameObject& o = At<objects::GameObject>(object);
    o.type = o.type | objects::ObjectTypeBits::kSoundRecord | objects::ObjectTypeBits::kExtension;
    o.ext = ext;
    return component;
  }
  // An object emitter entry in the manager's list.
  uint32_t Emitter(uint32_t handle, uint32_t object, uint8_t channel, float level) {
    const uint32_t e = New(sizeof(SoundObjectEmitterEntry));
    At<SoundObjectEmitterEntry>(e) = SoundObjectEmitterEntry{handle, object, channel, {}, level};
    Push(M().object_emitters, e);
    return e;
  }
  // A live ambient area without outline or one-shots, with bed voices of the sounds first,
  // first + 1, ...: an emitter handle that group B's entries take.
  uint32_t Area(uint32_t bed = 0, uint32_t first = 0x11) {
    g_ambient_layer->initialised = 1;
    const uint32_t d = New(sizeof(AmbientAreaDesc));
    AmbientAreaDesc& desc = At<AmbientAreaDesc>(d);
    desc.one_shot_sound = kAmbientNoVoice;
    if (bed != 0) {
      const uint32_t ids = New(4 * bed);
      for (uint32_t i = 0; i < bed; ++i) At<be<uint32_t>>(ids + 4 * i) = first + i;
      desc.bed_count = bed;
      desc.bed_sounds = AmbientBedSoundList{1, ids};
    }
    const uint32_t area = AmbientAreaCreateEntry(d, 0x99);
    EXPECT_NE(area, kAmbientEntryFailed);
    return area;
  }
  float Gain(uint32_t area) { return At<AmbientArea>(area).base_level; }
  uint32_t BedSound(uint32_t area, uint32_t i) {
    return At<AmbientBedVoice>(At<AmbientArea>(area).bed_voices + uint32_t(sizeof(AmbientBedVoice)) * i).sound_id;
  }

  tarn::test::SoundEngineHarness engine_;
  uint32_t manager_ = 0;
};

}  // namespace tarn::sound::test
