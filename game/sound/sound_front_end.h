// The sound front end as game objects reach it: the sound lock, the sound manager's entries of the
// voices that objects have playing, an object's sound emitter and its sound record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/console/critical_section.h"
#include "game/sound/sound_mix.h"
#include "game/sound/sound_requests.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

struct SoundManagerEntry {
  be<uint32_t> owner;  // GameObject, 0 for a free entry
  be<uint32_t> voice;
};
static_assert(sizeof(SoundManagerEntry) == 8);

inline constexpr uint32_t kSoundManagerEntryCount = 64;
inline constexpr uint32_t kSoundLayerCount = 5;
inline constexpr uint32_t kSoundLevelCount = 40;  // levels a level set holds; the category count's bound
inline constexpr uint32_t kSoundDefaultFloatCount = 4;
inline constexpr uint32_t kSoundNameSlotCount = 96;
inline constexpr uint32_t kSoundNameLength = 32;
inline constexpr uint8_t kSoundNameSlotUnloading = 3;

struct SoundManager {
  uint8_t enabled;
  uint8_t category_count;  // levels a level set applies, at most kSoundLevelCount
  uint8_t started;
  uint8_t padding3;
  be<uint32_t> word4;
  uint8_t defaults_present;
  uint8_t padding9[3];
  be<uint32_t> default_floats;  // four floats, read when defaults_present is set
  be<uint32_t> word16;
  be<uint32_t> default_set;  // SoundLevelSet that is never counted
  uint8_t top_layer;
  uint8_t padding25[3];
  be<uint32_t> layers[kSoundLayerCount];  // SoundLevelSet or 0
  be<uint32_t> name_counter;
  SoundManagerEntry entries[kSoundManagerEntryCount];
  orvix::be<float> movie_level;  // the level movies start playing at (0: full; see MoviePlay)
  uint8_t effects_registered;
  uint8_t range_override;  // the override record's values stand for the listener's
  uint8_t padding570[2];
  be<uint32_t> override_record;  // SoundOverrideRecord
  SoundMixSettings mix;
  SoundChannel channels[kSoundChannelCount];
  SoundRequestLog request_log;
  uint8_t unknown17216[111116];
  uint8_t naming_switch;
  uint8_t unknown128333[279];
  be<uint32_t> effect_types[2];  // the engine's handles of the two filter effects' types
  uint8_t unknown128620[36];
  be<uint32_t> mix_targets[2];  // sound-engine handle slots of the two mix targets
  uint8_t unknown128664[12];
  char names[kSoundNameSlotCount][kSoundNameLength];
  uint8_t name_uses[kSoundNameSlotCount];
  uint8_t name_states[kSoundNameSlotCount];
  orvix::be<uint32_t> pending_load;  // the bank load in progress, 0 while no sound data waits
  uint8_t unknown131944[20];
  be<uint32_t> world_node;
  be<uint32_t> world_name;
};
static_assert(offsetof(SoundManager, category_count) == 1 && offsetof(SoundManager, defaults_present) == 8);
static_assert(offsetof(SoundManager, default_floats) == 12 && offsetof(SoundManager, default_set) == 20);
static_assert(offsetof(SoundManager, top_layer) == 24 && offsetof(SoundManager, layers) == 28);
static_assert(offsetof(SoundManager, naming_switch) == 128332 && offsetof(SoundManager, mix_targets) == 128656);
static_assert(offsetof(SoundManager, names) == 128676 && offsetof(SoundManager, name_uses) == 131748);
static_assert(offsetof(SoundManager, name_states) == 131844 && offsetof(SoundManager, movie_level) == 564);
static_assert(offsetof(SoundManager, pending_load) == 0x20364 && offsetof(SoundManager, effect_types) == 0x1F664);
static_assert(offsetof(SoundManager, override_record) == 572 && offsetof(SoundManager, mix) == 576);
static_assert(offsetof(SoundManager, channels) == 15036 && offsetof(SoundManager, request_log) == 15676);
static_assert(offsetof(SoundManager, world_node) == 131964 && offsetof(SoundManager, world_name) == 131968);
static_assert(sizeof(SoundManager) == 131972);

extern bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_sound_lock;  // recursive
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_manager;  // SoundManager, 0 when none
// The sound engine's own manager; the emitter job steps nothing while it is 0.
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_engine_manager_instance;

// The engine start-up's: a cleared SoundManager in g_sound_manager, and the loaders of the
// sound-side records (kinds 19896, 19915, 20179), the mix presets (0x4D2E) and the sound events
// (0x4E90) in the resource registry's table. Its data loader
// thread comes with the sound engine.
void SoundManagerCreate();

// Static initialiser of the sound lock.
void SoundLockStaticInit();

class SoundLockScope {
 public:
  SoundLockScope() { orvix::console::RtlEnterCriticalSection(g_sound_lock.address()); }
  ~SoundLockScope() { orvix::console::RtlLeaveCriticalSection(g_sound_lock.address()); }
  SoundLockScope(const SoundLockScope&) = delete;
  SoundLockScope& operator=(const SoundLockScope&) = delete;
};

// The fade time with which an object's sounds stop when it leaves play: at once.
inline constexpr float kSoundStopFadeTime = 0.0f;

// Stops what object plays through its sound binding record (a StreamRecord264 that its emitter
// holds and keeps), drops the manager's entries of object and clears the record's started byte;
// under the sound lock.
void SoundRecordFree(uint32_t manager, uint32_t record, uint32_t object);
// Stops every voice that object has playing (with a fade when fade_time is above 0) and drops their
// entries; under the sound lock, and only while the manager is enabled and started.
void SoundUpdateAll(uint32_t manager, uint32_t object, uint32_t mode, float fade_time);

}  // namespace tarn::sound
