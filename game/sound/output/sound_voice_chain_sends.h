// The voice output chain's optional inputs and its positioning: sends A (tone generator), B
// (effect chain), C (send node, through the distance filter when the descriptor wants it) and D
// (a second send node) made on first use, attached to the bus once under the send key of their
// parameter entry and given new parameters at every application; and the pan record turned into
// the pan stage's channel levels and the converter's rate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/output/sound_voice_chain.h"

namespace tarn::sound {

// The engine's float constants of the sends.
inline constexpr float kSoundOutSendDefaultGain = 1.0f;
inline constexpr float kSoundOutSendUnitRatio = 1.0f;  // cap of the distance ratio
inline constexpr float kSoundOutSendOffsetThreshold = 0.0f;
inline constexpr float kSoundOutSendLevelToFloat = 1.0f / 65536.0f;  // 16.16 gain to float
inline constexpr float kSoundOutCutoffRateFraction = 0.5f;           // of the chain's sample rate

// Largest angle change of a positional update, in degrees per update (the pan computation hands
// no step of its own).
inline constexpr int32_t kSoundOutPanAngleStep = 30;

// The key word of a free parameter entry.
inline constexpr uint32_t kSoundOutParamFreeKey = 0xFFFFFFFFu;

// The descriptor's parameter table: {entries, count} of 20-byte entries whose first word is a key.
struct SoundOutParamTable {
  be<uint32_t> entries;
  be<int32_t> count;
};
static_assert(offsetof(SoundOutParamTable, count) == 4 && sizeof(SoundOutParamTable) == 8);

struct SoundOutParamEntry {
  be<uint32_t> key;
  be<uint32_t> words4_16[4];  // +4 is the send key's word; +12 goes to the effect chain
};
static_assert(sizeof(SoundOutParamEntry) == 20);
inline constexpr uint32_t kSoundOutParamSendKeyOffset = 4;
inline constexpr uint32_t kSoundOutParamEffectOffset = 12;

// What the manager hands the chain per send.
struct SoundOutSendABRecord {
  be<uint32_t> key;
  be<uint32_t> entry_id;  // of the engine's global 20-byte table
  be<float> distance;
};
static_assert(offsetof(SoundOutSendABRecord, distance) == 8 && sizeof(SoundOutSendABRecord) == 12);

struct SoundOutSendCRecord {
  be<uint32_t> word0;
  be<uint32_t> key;
  be<uint32_t> word;  // handed to the send's creation
  be<float> distance;
};
static_assert(offsetof(SoundOutSendCRecord, key) == 4 && offsetof(SoundOutSendCRecord, distance) == 12);

// Both records, from the key on (send C) or whole (send D), are what the send's modulated voice
// takes as its input: key, sound id, control value.
struct SoundOutSendDRecord {
  be<uint32_t> key;
  be<uint32_t> word;  // handed to the send's creation
  be<float> control;
};
static_assert(offsetof(SoundOutSendDRecord, control) == 8 && sizeof(SoundOutSendDRecord) == 12);

// The entry with the key, else (for a key other than the free key) the first free entry, left as
// it is; 0 when neither exists.
uint32_t SoundOutVoiceChainFindParamSlot(uint32_t chain, uint32_t key);

// Each answers 1, or 0 at the first creation or connection that fails (what was done stays; a
// later call retries only what is missing).
uint32_t SoundOutVoiceChainEnsureSendsAB(uint32_t chain);
uint32_t SoundOutVoiceChainEnsureSendC(uint32_t chain, uint32_t record);
uint32_t SoundOutVoiceChainConnectAB(uint32_t chain, uint32_t send_key);
uint32_t SoundOutVoiceChainConnectC(uint32_t chain, uint32_t send_key);
uint32_t SoundOutVoiceChainConnectD(uint32_t chain, uint32_t send_key);

// Route and parameters of the sends from the manager's record: 1, or 0 without a parameter entry
// (or, for A and B, when they cannot be made or connected).
uint32_t SoundOutVoiceChainApplySendsAB(uint32_t chain, uint32_t record);
uint32_t SoundOutVoiceChainApplySendC(uint32_t chain, uint32_t record);
uint32_t SoundOutVoiceChainApplySendD(uint32_t chain, uint32_t record);

// The distance filter's cutoff at a distance: from the near cutoff at 0 to the far one at the
// reference distance (held beyond it), never above the cutoff fraction of the sample rate.
float SoundOutVoiceChainFilterCutoff(uint32_t chain, float distance);

// The manager's per-update calls for sends C and D: made, entry found, connected, restarted and
// applied, stopping at the first step that fails (1 or 0).
uint32_t SoundOutVoiceChainUpdateSendC(uint32_t chain, uint32_t record);
uint32_t SoundOutVoiceChainUpdateSendD(uint32_t chain, uint32_t record);

struct SoundOutPanRecord;
// A pan record's two channel levels for an output of this many channels: one level on both for
// mono; balance split, angle (moved at most step degrees toward the target) or silence otherwise.
void SoundOutPanRecordLevels(const SoundOutPanRecord& r, uint32_t channels, int32_t& angle, int32_t step,
                             int32_t& first, int32_t& second);

// The pan stage's two channel levels and the converter's rate from a pan record (nothing for a
// record address of 0). In angle mode the angle moves at most step degrees toward the target.
void SoundOutVoiceChainApplyPan(uint32_t chain, uint32_t record, int32_t step);
// The pan record of a position around the manager's current listener, applied with
// kSoundOutPanAngleStep.
void SoundOutVoiceChainUpdate3D(uint32_t chain, uint32_t position);

}  // namespace tarn::sound
