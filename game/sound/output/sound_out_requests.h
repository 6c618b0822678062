// Voice requests: one per sound that wants a platform voice, kept by the scheduler in one list
// from the highest-ranking request to the lowest. Every operation runs under lock B; the
// scheduler's callbacks are called with it held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/core/sound_items.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundOutEntryBytes = 1892;  // one of the manager's per-sound blocks
inline constexpr uint32_t kSoundOutNoVoice = 0xFFFFFFFE;
inline constexpr uint32_t kSoundOutNoUser = 0xFFFFFFFE;
inline constexpr uint32_t kSoundOutSlotUnset = 0xFFFF;
inline constexpr uint32_t kSoundOutSequenceLimit = 0x10000000;
inline constexpr uint32_t kSoundOutSequenceShift = 0x8000000;

enum SoundOutRequestState : uint32_t {
  kSoundOutRequestNew = 0,
  kSoundOutRequestVoiced = 1,
  kSoundOutRequestPending = 2,
  kSoundOutRequestDropped = 3,
};

struct SoundOutVoiceRequest {
  be<uint32_t> entry_count;
  be<uint32_t> voice;    // ops entry 0's handle; kSoundOutNoVoice before any attempt
  be<uint32_t> entries;  // entry_count blocks of kSoundOutEntryBytes (engine heap), owned
  be<int32_t> weight;    // its share of the budget and of its slot while voiced
  be<uint32_t> user;
  be<int32_t> sequence;  // higher = newer
  be<int32_t> priority;  // higher first
  be<uint32_t> description;
  be<uint32_t> may_virtualise;  // non-zero: the voice may go while the sound is quiet
  be<uint32_t> slot;
  be<uint32_t> state;  // SoundOutRequestState
  be<uint32_t> held;   // 1: no new voice is created for it
  SoundItemSet params;
  be<int32_t> level;  // minimum of 0 and its entries' levels, 16.16 level units
};
static_assert(offsetof(SoundOutVoiceRequest, voice) == 4 && offsetof(SoundOutVoiceRequest, entries) == 8);
static_assert(offsetof(SoundOutVoiceRequest, weight) == 12 && offsetof(SoundOutVoiceRequest, user) == 16);
static_assert(offsetof(SoundOutVoiceRequest, sequence) == 20 && offsetof(SoundOutVoiceRequest, priority) == 24);
static_assert(offsetof(SoundOutVoiceRequest, description) == 28);
static_assert(offsetof(SoundOutVoiceRequest, may_virtualise) == 32 && offsetof(SoundOutVoiceRequest, slot) == 36);
static_assert(offsetof(SoundOutVoiceRequest, state) == 40 && offsetof(SoundOutVoiceRequest, held) == 44);
static_assert(offsetof(SoundOutVoiceRequest, params) == 48 && offsetof(SoundOutVoiceRequest, level) == 88);
static_assert(sizeof(SoundOutVoiceRequest) == 92);

inline constexpr uint32_t kSoundOutRequestFailed = 0xFFFFFFFF;

// The new request (pending, or dropped when its slot lies outside the scheduler's table), or
// kSoundOutRequestFailed with nothing left behind.
uint32_t SoundOutRequestCreate(uint32_t scheduler, uint32_t description, uint32_t user, uint32_t entry_count,
                               uint32_t entries, int32_t priority, uint32_t may_virtualise, uint32_t params);
// 1 while the request lives; 0 when it has gone, and then it is destroyed: the caller forgets it.
uint32_t SoundOutRequestUpdate(uint32_t scheduler, uint32_t request, uint32_t entries, uint32_t params);
uint32_t SoundOutRequestPoll(uint32_t scheduler, uint32_t request);
// Releases the voice at once (when voiced) and destroys the request.
void SoundOutRequestStop(uint32_t scheduler, uint32_t request);
void SoundOutRequestDestroy(uint32_t scheduler, uint32_t request);
// The callback's answer when voiced, else 0. A held request keeps a voice it has.
uint32_t SoundOutRequestHold(uint32_t scheduler, uint32_t request);
uint32_t SoundOutRequestUnhold(uint32_t scheduler, uint32_t request);
// Ops entry 5's answer when voiced, else the unset marker.
float SoundOutRequestQueryFloat(uint32_t scheduler, uint32_t request);
// Queues the request again by rank; a request that every queued one outranks goes last.
void SoundOutRequestSort(uint32_t scheduler, uint32_t request);
void SoundOutRequestCopyEntries(uint32_t request, uint32_t entries);

// Manager services the requests use. The level of one entry block; the budget share of a sound
// description (a single sound needs 1).
int32_t SoundMgrEntryLevel(uint32_t entry);
int32_t SoundMgrVoiceServiceFacade(uint32_t description);

}  // namespace tarn::sound
