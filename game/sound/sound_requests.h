// The sound front end's requests: opening an engine instance for a request descriptor on a channel
// and recording it, scheduling one for later, stopping by handle, descriptor, channel or owner,
// and asking whether a descriptor plays for an owner. Each takes the sound lock for its whole run
// and works on the manager in the global; the records are those of sound_request_records.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// The handle of no engine instance.
inline constexpr uint32_t kSoundNoHandle = 0xFFFFFFFF;
// The word that every channel open hands the engine's posting.
inline constexpr uint32_t kSoundChannelOpenWord = 0xFFF;
// Sound ids 0x03DE0000 + k (k up to kSoundGlobalStateCommandCount - 1) request a global state.
inline constexpr uint32_t kSoundGlobalStateCommandBase = 0x03DE0000;
inline constexpr uint32_t kSoundGlobalStateCommandCount = 21;

// What the front end reads of the caller's request descriptor (a 44-byte sound record).
struct SoundRequestDesc {
  be<float> radius;
  be<uint32_t> flags;     // kSoundRequestPositional and the other request bits
  be<uint32_t> sound_id;  // the engine's; 0xFFFFFFFF: nothing to play
};
static_assert(offsetof(SoundRequestDesc, sound_id) == 8 && sizeof(SoundRequestDesc) == 12);

// The state number that global state command k requests.
int32_t SoundGlobalStateForCommand(uint32_t k);

// 1 when a channel record of the manager holds request for owner; 0 for owner 0 and while the
// manager is absent, disabled or not started. The first argument is not read.
uint8_t SoundChannelActive(uint32_t manager, uint32_t owner, uint32_t request);
// Opens request on channel in category for owner (0: none) and records it with a positional source
// when the listener is near: the engine handle, kSoundNoHandle when nothing was opened (manager
// disabled or not started, no descriptor, a global state command, id -1, an id the engine does not
// resolve, a channel index past the entries, refused admission, the engine's refusal, or no room
// for the record, in which case the instance is stopped again).
uint32_t SoundChannelOpen(uint32_t manager, uint32_t request, uint8_t channel, uint8_t category, uint32_t owner);
// Opens request as SoundChannelOpen does (without the global state commands and the base packages)
// for a part of owner, recorded in the physics source list: keyed by variant slot variant of the
// owner's linked object, or with key -1 and source key 0 when it has none. The first argument is
// not read.
uint32_t SoundChannelOpenVariant(uint32_t manager, uint32_t request, uint8_t channel, uint8_t category, uint32_t owner,
                                 uint32_t variant);
// The same for entry shape of the owner's shape list, recorded in the shape source list; an owner
// without that entry opens nothing. Owner 0 opens with key -1 and source key 0.
uint32_t SoundChannelOpenShape(uint32_t manager, uint32_t request, uint8_t channel, uint8_t category, uint32_t owner,
                               uint8_t shape);
// Schedules request to open after delay clock units. The first and fifth arguments are not read.
void SoundVoiceCreate(uint32_t manager, uint32_t request, uint8_t channel, uint8_t category, uint32_t unused,
                      uint32_t owner, float delay);

// The stops: with a fade of fade_time along mode when fade_time is above the zero constant, else at
// once; matching records leave their lists at once, their category counts lowered, and are freed.
// The manager is the global's; the words named unused are not read.
void SoundEntryStop(uint32_t manager, uint32_t handle, uint32_t unused, uint32_t mode, float fade_time);
void SoundStopByDesc(uint32_t manager, uint32_t request, uint32_t owner, uint32_t unused, uint32_t mode,
                     float fade_time);
void SoundChannelStop(uint32_t manager, uint8_t channel, uint32_t unused, uint32_t mode, float fade_time);
// SoundUpdateAll (everything an owner plays) is in sound_front_end.h.
// While the manager is enabled and until both succeed: registers the two filter effects' types
// with the sound engine, the four-parameter effect's first, into the manager's two type words.
void SoundEffectFactoryRegister(uint32_t manager);

}  // namespace tarn::sound
