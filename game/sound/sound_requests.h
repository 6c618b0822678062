// What the character side asks of the sound front end: channels opened for an object and a sound,
// voices, emitter requests and the effect factories handed to the sound engine, and the listener
// list. Each takes the sound lock; the channels are the manager's, and every request is also kept
// in the manager's request log, so that what was asked can be read back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundChannelCount = 32;
inline constexpr uint32_t kSoundRequestLogCapacity = 64;

struct SoundChannel {
  be<uint32_t> object;  // GameObject the channel plays for
  be<uint32_t> sound;
  be<uint32_t> handle;  // the engine's voice, 0 for a free channel
  be<float> gain;
  uint8_t a;
  uint8_t b;
  uint8_t padding18[2];
};
static_assert(sizeof(SoundChannel) == 20);

enum class SoundRequestKind : uint32_t { kNone, kChannel, kVoice, kEmitter };

struct SoundRequest {
  be<uint32_t> kind;     // SoundRequestKind
  be<uint32_t> subject;  // the sound, or the emitter's request record
  be<uint32_t> object;
  be<uint32_t> handle;   // the engine's voice, 0 when none was made
  be<float> gain;
  uint8_t a;
  uint8_t b;
  uint8_t lock_depth;  // the sound lock's entries by the requesting thread, this request's own included
  uint8_t padding23;
};
static_assert(offsetof(SoundRequest, lock_depth) == 22 && sizeof(SoundRequest) == 24);

// The requests in the order they came; count goes on past the capacity, the log keeps the first.
struct SoundRequestLog {
  SoundRequest requests[kSoundRequestLogCapacity];
  be<uint32_t> count;
};
static_assert(sizeof(SoundRequestLog) == 24 * kSoundRequestLogCapacity + 4);

struct SoundListenerList {
  be<uint32_t> objects;  // GameObject pointers; the first is the listener
  be<uint16_t> count;
  uint8_t padding6[2];
};
static_assert(offsetof(SoundListenerList, count) == 4 && sizeof(SoundListenerList) == 8);

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_listener_list;  // SoundListenerList, 0 when none

// Non-zero when one of the manager's channels plays sound for object; 0 for sound 0 and while
// the manager is absent or disabled.
uint8_t SoundChannelActive(uint32_t manager, uint32_t object, uint32_t sound);
// Opens a channel of the manager for object through the sound engine: its handle, 0 when the
// manager is absent or disabled or every channel plays.
uint32_t SoundChannelOpen(uint32_t manager, uint32_t sound, uint8_t a, uint8_t b, uint32_t object, float gain);
// Creates a voice through the sound engine, kept among the manager's entries of object so that
// the object's sounds stop with it. Nothing while the manager is absent or disabled.
void SoundVoiceCreate(uint32_t manager, uint32_t sound, uint8_t a, uint8_t b, uint32_t object, float gain);
// Stops the channel that handle names through the sound engine (with a fade when fade_time is
// above 0) and frees it. Nothing for a handle that names no channel, or while the manager is
// absent or disabled.
void SoundEntryStop(uint32_t manager, uint32_t handle, float fade_time);
void SoundEmitterRequest(uint32_t manager, uint32_t request, uint32_t object);
// Once per manager, while it is enabled: hands the sound engine the two filter effects' factory
// pairs, the four-parameter effect's first.
void SoundEffectFactoryRegister(uint32_t manager);

}  // namespace tarn::sound
