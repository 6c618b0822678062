// The stream chain: the small record through which a voice that plays its own data reaches the
// output, source node -> rate converter -> pan stage -> output stage. The record owns its four
// nodes; the voice owns the record through one slot word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

// The no-connection value of the record's input ids.
inline constexpr int32_t kSoundOutStreamChainDetached = -1;

struct SoundOutStreamChain {
  SoundOutFormat source_format;  // 16-bit PCM, 1 or 2 channels
  SoundOutFormat output_format;
  be<uint32_t> source_parameter;  // handed to the source node's creator
  be<uint32_t> source;
  be<uint32_t> converter;
  be<uint32_t> pan;
  be<uint32_t> output;
  be<int32_t> pan_input;        // of the pan stage at the output stage
  be<int32_t> source_input;     // of the source at the converter
  be<int32_t> converter_input;  // of the converter at the pan stage
  be<int32_t> angle;            // degrees 0..719
  be<float> start_time;         // device seconds when the record was initialised
};
static_assert(offsetof(SoundOutStreamChain, output_format) == 16 && offsetof(SoundOutStreamChain, source_parameter) == 32);
static_assert(offsetof(SoundOutStreamChain, source) == 36 && offsetof(SoundOutStreamChain, converter) == 40);
static_assert(offsetof(SoundOutStreamChain, pan) == 44 && offsetof(SoundOutStreamChain, output) == 48);
static_assert(offsetof(SoundOutStreamChain, pan_input) == 52 && offsetof(SoundOutStreamChain, source_input) == 56);
static_assert(offsetof(SoundOutStreamChain, converter_input) == 60 && offsetof(SoundOutStreamChain, angle) == 64);
static_assert(offsetof(SoundOutStreamChain, start_time) == 68 && sizeof(SoundOutStreamChain) == 72);

// A record made into an empty slot (or the slot's own reused) and configured: 0 with the record
// in the slot, or -1 with the slot cleared (untouched when the allocation fails).
int32_t SoundOutStreamChainCreate(uint32_t slot, uint32_t source_format, uint32_t output_format,
                                  uint32_t source_parameter, uint32_t description);
// No nodes, no connections, angle 0, started now; the record.
uint32_t SoundOutStreamChainInit(uint32_t chain);
// Both formats checked and taken, then built: 1, or 0 (a refused format touches no node).
uint32_t SoundOutStreamChainConfigure(uint32_t chain, uint32_t source_format, uint32_t output_format,
                                      uint32_t source_parameter, uint32_t description);
// The missing nodes made, the others re-initialised, all four linked: 1, or 0 with none kept.
uint32_t SoundOutStreamChainBuild(uint32_t chain, uint32_t description);
// Unlinked and reset for a new format; the source and the converter dropped when they no longer
// fit: 1, or 0 with no node kept.
uint32_t SoundOutStreamChainReformat(uint32_t chain, uint32_t source_format, uint32_t output_format,
                                     uint32_t source_parameter, uint32_t group_word);
// Every node released; the input ids are left as they were.
uint32_t SoundOutStreamChainRelease(uint32_t chain);
void SoundOutStreamChainReleaseB(uint32_t chain);
// The record in the slot released and freed, the slot cleared.
void SoundOutStreamChainDestroy(uint32_t slot);

// The pan record (SoundOutPanRecord) turned into the pan stage's levels and the converter's pitch;
// the angle moves toward an angle-mode target by at most step degrees.
void SoundOutStreamChainApplyPan(uint32_t chain, uint32_t record, int32_t step);
// Seconds played since the record started, or the source's special time.
float SoundOutStreamChainPosition(uint32_t chain);
// The pan stage's two channel levels; 1.0 (16.16) each without one.
void SoundOutStreamChainGetLevels(uint32_t chain, uint32_t left, uint32_t right);
void SoundOutStreamChainHold(uint32_t chain);
void SoundOutStreamChainUnhold(uint32_t chain);
// Forwarded to the output stage; nothing (GetState: zeros) without one.
void SoundOutStreamChainRamp(uint32_t chain, int32_t duration, int32_t curve, int32_t target);
void SoundOutStreamChainSetLevel(uint32_t chain, int32_t level);
void SoundOutStreamChainGetState(uint32_t chain, uint32_t state);
void SoundOutStreamChainSetState(uint32_t chain, uint32_t state);
// Forwarded to the source node's slots 0, 2 and 9; without a source -1, 0 and nothing.
int32_t SoundOutStreamChainSourceAdd(uint32_t chain, uint32_t a, uint32_t b, uint32_t c);
uint32_t SoundOutStreamChainSourceRemove(uint32_t chain, uint32_t a, uint32_t b, uint32_t c);
void SoundOutStreamChainSourceCall9(uint32_t chain, uint32_t a, uint32_t b, uint32_t c);
// The last node present: output stage, else pan stage, else the source word (maybe 0).
uint32_t SoundOutStreamChainTail(uint32_t chain);
uint32_t SoundOutStreamChainSource(uint32_t chain);

}  // namespace tarn::sound
