// The sound engine as the front end's tests need it: locks made, started and initialised, with
// an empty instance list and handle map, and a definition store (mode 1) that holds one play
// action per sound id that a test asks a request descriptor for. Stop releases what still plays
// and takes the engine down again. Needs guest memory with the globals placed and a bound thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_bank_reader.h"
#include "game/sound/manager/sound_manager_settings.h"
#include "game/sound/sound_requests.h"
#include "orvix/console/heaps.h"
#include "tests/support/sound_voice_node.h"

namespace tarn::test {

class SoundEngineHarness {
 public:
  static constexpr uint32_t kCapacity = 32;  // definitions a test can ask for

  void Start() {
    sound::SoundLocksCreate();
    sound::SoundUnlockB();
    sound::SoundUnlockA();
    sound::SoundTreeHeaderInit(sound::SoundHandleMapHeader());
    *sound::g_sound_core_listener_list = sound::SoundCoreList{0, 0, 0};
    *sound::g_sound_instance_list = sound::SoundInstanceList{0, 0, 0};
    *sound::g_sound_instance_id_counter = 1;
    *sound::g_sound_mode = 1;
    *sound::g_sound_initialised = 1;
    *sound::g_sound_engine_started = 1;
    sound::SoundInstanceSlotsReset();
    play_defined_ = false;
    definitions_ = orvix::console::GuestMalloc(kCapacity * sound::kSoundDefinitionBytes);
    ASSERT_NE(definitions_, 0u);
    Store() = sound::SoundTablePair{definitions_, 0};
  }
  void Stop() {
    if (definitions_ == 0) return;
    EndAll();
    Store() = sound::SoundTablePair{0, 0};
    orvix::console::GuestFree(definitions_);
    definitions_ = 0;
    *sound::g_sound_engine_started = 0;
    *sound::g_sound_initialised = 0;
    *sound::g_sound_mode = sound::kSoundNoMode;
    if (sound::g_sound_lock_state->initialised != 0) sound::SoundLocksDestroy();
  }

  // Releases every instance, as if all had played to their end.
  static void EndAll() {
    const uint32_t slot = orvix::console::GuestMalloc(4);
    while (sound::g_sound_instance_list->first != 0) {
      W(slot) = sound::g_sound_instance_list->first;
      sound::SoundInstanceRelease(slot);
    }
    orvix::console::GuestFree(slot);
  }

  // A request descriptor of sound id; a definition that plays is stored for the id unless
  // playable is false (the engine then finds nothing for it).
  uint32_t Descriptor(uint32_t id, bool playable = true) {
    const uint32_t d = orvix::console::GuestMalloc(sizeof(sound::SoundRequestDesc));
    core::GuestRef<sound::SoundRequestDesc>(d) = sound::SoundRequestDesc{0.0f, 0, id};
    if (playable) Define(id);
    return d;
  }
  // Stores a definition that plays for sound id.
  void Define(uint32_t id) {
    sound::SoundTablePair& t = Store();
    const uint32_t n = t.count;
    EXPECT_LT(n, kCapacity);
    const uint32_t a = definitions_ + n * sound::kSoundDefinitionBytes;
    for (uint32_t i = 0; i < sound::kSoundDefinitionBytes; i += 4) W(a + i) = 0;
    W(a) = id;
    W(a + 4) = 1;       // play
    W(a + 8) = test::SoundTestVoiceNode();  // its sound
    W(a + 52) = 1;      // fades
    W(a + 56) = 1;      // plays on
    W(a + 72) = 1;      // runs
    t.count = n + 1;
  }
  // An instance started as the front end starts one, with no key: its handle.
  uint32_t Play() {
    if (!play_defined_) Define(kPlayId);
    play_defined_ = true;
    const uint32_t slot = orvix::console::GuestMalloc(4);
    sound::SoundModeDispatchChecked(slot, kPlayId);
    const int32_t id =
        sound::SoundEngineChannelOpen(-1, 0, slot, 0, sound::kSoundZero, 0, sound::kSoundChannelOpenWord);
    orvix::console::GuestFree(slot);
    EXPECT_NE(id, -1);
    return uint32_t(id);
  }
  // The instance of handle, 0 when none is listed.
  static uint32_t Instance(uint32_t handle) {
    for (uint32_t i = sound::g_sound_instance_list->first; i != 0; i = core::GuestRef<sound::SoundInstance>(i).next) {
      if (uint32_t(int32_t(core::GuestRef<sound::SoundInstance>(i).id)) == handle) return i;
    }
    return 0;
  }
  static bool Playing(uint32_t handle) { return handle != sound::kSoundNoHandle && Instance(handle) != 0; }
  static uint32_t Count() { return uint32_t(int32_t(sound::g_sound_instance_list->count)); }

 private:
  static orvix::be<uint32_t>& W(uint32_t a) { return core::GuestRef<orvix::be<uint32_t>>(a); }
  static sound::SoundTablePair& Store() {
    return sound::g_sound_manager_tables->tables[2 - sound::kSoundFirstStoreTable];
  }

  static constexpr uint32_t kPlayId = 0x7FFF0001;
  uint32_t definitions_ = 0;
  bool play_defined_ = false;
};

}  // namespace tarn::test
