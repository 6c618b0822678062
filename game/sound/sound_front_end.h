// The sound front end as game objects reach it: the sound lock, the sound manager's entries of the
// voices that objects have playing, an object's sound emitter and its sound record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/console/critical_section.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// A sound that an object plays, 16 bytes from the game heap.
struct SoundRecord {
  be<uint32_t> voice;  // the engine's voice
  be<uint32_t> owner;  // GameObject
  be<uint32_t> descriptor;
  uint8_t playing;  // not 0 while the voice plays
  uint8_t padding13[3];
};
static_assert(offsetof(SoundRecord, playing) == 12 && sizeof(SoundRecord) == 16);

// An object's sound emitter (ObjectExtension::sound_emitter): its present sound record at +12.
struct SoundEmitter {
  be<uint32_t> words[3];
  be<uint32_t> record;  // SoundRecord, or 0
};
static_assert(offsetof(SoundEmitter, record) == 12 && sizeof(SoundEmitter) == 16);

struct SoundManagerEntry {
  be<uint32_t> owner;  // GameObject, 0 for a free entry
  be<uint32_t> voice;
};
static_assert(sizeof(SoundManagerEntry) == 8);

inline constexpr uint32_t kSoundManagerEntryCount = 64;

struct SoundManager {
  uint8_t enabled;
  uint8_t started;
  uint8_t padding2[2];
  SoundManagerEntry entries[kSoundManagerEntryCount];
  orvix::be<float> movie_level;  // the level movies start playing at (0: full; see MoviePlay)
  uint8_t unknown520[131420];
  orvix::be<uint32_t> pending_load;  // the bank load in progress, 0 while no sound data waits
};
static_assert(offsetof(SoundManager, entries) == 4 && offsetof(SoundManager, movie_level) == 516);
static_assert(offsetof(SoundManager, pending_load) == 0x20364 && sizeof(SoundManager) == 131944);

extern bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_sound_lock;  // recursive
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_manager;  // SoundManager, 0 when none
// The sound engine's own manager; the emitter job steps nothing while it is 0.
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_engine_manager_instance;

// The engine start-up's: a cleared SoundManager in g_sound_manager. Its data loader thread comes
// with the sound engine.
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

// Stops record's voice, drops the manager's entries of it, takes it off object's emitter and frees
// it under the heap lock; under the sound lock.
void SoundRecordFree(uint32_t manager, uint32_t record, uint32_t object);
// Stops every voice that object has playing (with a fade when fade_time is above 0) and drops their
// entries; under the sound lock, and only while the manager is enabled and started.
void SoundUpdateAll(uint32_t manager, uint32_t object, uint32_t mode, float fade_time);

}  // namespace tarn::sound
