// The sound emitter of a game object that sounds (ObjectExtension::sound_emitter): the counted
// records that play for the object (one channel record or a set of ten channels), the two counted
// sound-binding records, three tuning values and a list of values keyed by a byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

inline constexpr uint32_t kSoundEmitterStopFlag = 0x8;  // SoundEmitterStop acts only while set
inline constexpr uint32_t kSoundEmitterInitialFlags = 1;
inline constexpr uint32_t kSoundEmitterScriptFlag = 0x20;          // kept by the scripts
inline constexpr uint32_t kSoundEmitterBlockEnabled = 0x10000000;  // the value block is in use
inline constexpr uint32_t kSoundChannelWordOffset = 12;  // of a channel record: cleared by the stop
inline constexpr uint32_t kSoundChannelSetFirstSlot = 12;
inline constexpr uint32_t kSoundChannelSetSlots = 10;

// Tuning constants of the game's data; the third is also the mix request level's initial value.
inline constexpr float kSoundEmitterTuning0 = 1.0f;
inline constexpr float kSoundEmitterTuning1 = 1.0f;
inline constexpr float kSoundRampTimeConstant = 0.5f;

// The values a script keeps on its object while the block is enabled; cleared when made.
inline constexpr uint32_t kSoundValueSlots = 8;
struct SoundValueBlock {
  be<uint32_t> words[kSoundValueSlots];
  uint8_t bytes[kSoundValueSlots];
};
static_assert(offsetof(SoundValueBlock, bytes) == 32 && sizeof(SoundValueBlock) == 40);

// tuning[2] is the object's sound level, which the level ramp stores.
inline constexpr uint32_t kSoundEmitterLevelTuning = 2;

struct SoundEmitter {
  be<uint32_t> flags;    // kSoundEmitterBlockEnabled, kSoundEmitterScriptFlag
  uint8_t channel_kind;  // 0: one channel record at +32; else a channel set at +28
  uint8_t padding5[3];
  be<uint32_t> record_a;  // StreamRecord168, released with RefCounted16ReleaseE; its items are the emitters
  be<uint32_t> record_b;  // StreamRecord264, released with RefCounted16ReleaseD; the object's sound set
  be<float> tuning[3];
  be<uint32_t> channel_set;  // sound::SoundCueSet, the cues while channel_kind is not 0
  be<uint32_t> channel;      // the single cue (a sound::SoundCueRecord) while channel_kind is 0
  be<uint32_t> block;        // SoundValueBlock, 0 while disabled
  be<uint32_t> keys_data;  // ByteKeyList entries
  be<uint16_t> keys_capacity;
  be<uint16_t> keys_count;
  uint8_t byte48;
  uint8_t byte49;
  uint8_t padding50[2];
};
static_assert(offsetof(SoundEmitter, channel_kind) == 4 && offsetof(SoundEmitter, record_a) == 8);
static_assert(offsetof(SoundEmitter, record_b) == 12 && offsetof(SoundEmitter, tuning) == 16);
static_assert(offsetof(SoundEmitter, channel_set) == 28 && offsetof(SoundEmitter, channel) == 32);
static_assert(offsetof(SoundEmitter, block) == 36 && offsetof(SoundEmitter, keys_data) == 40);
static_assert(offsetof(SoundEmitter, keys_capacity) == 44 && offsetof(SoundEmitter, keys_count) == 46);
static_assert(offsetof(SoundEmitter, byte48) == 48 && sizeof(SoundEmitter) == 52);

// The emitter's values keyed by a byte (its ByteKeyList at +40): 8-byte entries of a key byte at
// +0 and a u32 value at +4. SetByteKeyValue, which stores them, is among the small object services.
inline constexpr uint32_t kByteKeyEntrySize = 8;
inline constexpr uint32_t kByteKeyValueOffset = 4;

// A new emitter (flags 1, the tuning constants, the rest 0), or 0 when the heap has no room.
uint32_t SoundEmitterCreate();
// Releases what the emitter holds and frees it; the caller clears its slot.
void SoundEmitterRelease(uint32_t emitter);
// The collector's pass over the emitter's fields (the emitter itself is not marked here).
void GcMarkSoundEmitter(uint32_t emitter);
// Clears word +12 of each channel record the emitter holds, while its stop flag is set.
void SoundEmitterStop(uint32_t emitter);

// Sets kSoundEmitterBlockEnabled and, when the emitter has no value block, gives it a cleared one
// (none when the heap has no room: the setters then find no block).
void SoundRecordEnableBlock(uint32_t emitter);

// The object's sound component: its extension's sound emitter when the type word has both
// kSoundRecord and kExtension, else 0 (also for object 0). Reads only.
uint32_t ObjectSoundComponentGet(uint32_t object);

// Looks key up in the ByteKeyList at +40 of owner: 1 with the value at out when key is present and out is not 0; else 0.
uint32_t GetByteKeyValue(uint32_t owner, uint8_t key, uint32_t out);

}  // namespace tarn::objects
