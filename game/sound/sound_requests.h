// What the character side asks of the sound front end: channels opened for an object and a sound,
// voices, emitter requests and the effect types handed to the sound engine, and the listener list.
// Each takes the sound lock; sounds play as engine instances posted for the descriptor's sound id,
// the channels are the manager's, and every request is also kept in the manager's request log, so
// that what was asked can be read back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundChannelCount = 32;
// The handle of no engine instance.
inline constexpr uint32_t kSoundNoHandle = 0xFFFFFFFF;
// The word that every channel open hands the engine's posting.
inline constexpr uint32_t kSoundChannelOpenWord = 0xFFF;

// What the front end reads of the caller's request descriptor (a 44-byte sound record).
struct SoundRequestDesc {
  be<float> radius;
  be<uint32_t> flags;
  be<uint32_t> sound_id;  // the engine's; 0xFFFFFFFF: nothing to play
};
static_assert(offsetof(SoundRequestDesc, sound_id) == 8 && sizeof(SoundRequestDesc) == 12);
inline constexpr uint32_t kSoundRequestLogCapacity = 64;

struct SoundChannel {
  be<uint32_t> object;  // GameObject the channel plays for
  be<uint32_t> sound;   // SoundRequestDesc, 0 for a free channel
  be<uint32_t> handle;  // the engine's instance
  be<float> gain;
  uint8_t a;
  uint8_t b;
  uint8_t padding18[2];
};
static_assert(sizeof(SoundChannel) == 20);

enum class SoundRequestKind : uint32_t { kNone, kChannel, kVoice, kEmitter };

struct SoundRequest {
  be<uint32_t> kind;     // SoundRequestKind
  be<uint32_t> subject;  // the SoundRequestDesc, or the emitter's request record
  be<uint32_t> object;
  be<uint32_t> handle;   // the engine's instance, kSoundNoHandle when none was made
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

// Non-zero when one of the manager's channels plays sound for object, that is while its engine
// instance exists; 0 for sound 0 and while the manager is absent or disabled.
uint8_t SoundChannelActive(uint32_t manager, uint32_t object, uint32_t sound);
// Opens a channel of the manager for object: an engine instance posted for the descriptor's sound
// id, keyed by the object (-1 for none). Its handle; kSoundNoHandle when the manager is absent or
// disabled, every channel plays, the descriptor names no sound the engine finds or the engine
// starts nothing.
uint32_t SoundChannelOpen(uint32_t manager, uint32_t sound, uint8_t a, uint8_t b, uint32_t object, float gain);
// Starts an engine instance as SoundChannelOpen does, kept among the manager's entries of object
// so that the object's sounds stop with it. Nothing while the manager is absent or disabled.
void SoundVoiceCreate(uint32_t manager, uint32_t sound, uint8_t a, uint8_t b, uint32_t object, float gain);
// Stops the engine instance of handle, with a fade when fade_time is above 0, else at once.
void SoundHandleStop(uint32_t handle, float fade_time);
// Stops the channel that handle names and frees it. Nothing for a handle that names no channel,
// or while the manager is absent or disabled.
void SoundEntryStop(uint32_t manager, uint32_t handle, float fade_time);
void SoundEmitterRequest(uint32_t manager, uint32_t request, uint32_t object);
// While the manager is enabled and until both succeed: registers the two filter effects' types
// with the sound engine, the four-parameter effect's first, into the manager's two type words.
void SoundEffectFactoryRegister(uint32_t manager);

}  // namespace tarn::sound
