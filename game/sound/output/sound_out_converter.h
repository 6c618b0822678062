// The sample-rate converter node: one source, pulled for just enough input frames per block,
// resampled with a 20.12 position and step. The last input frames of every block are kept as
// history so that interpolation runs on across block boundaries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

// The converter's kernel slots: an integer-step copy, the half/quarter-step kernel and the general
// interpolating one.
inline constexpr uint32_t kSoundOutConverterSlotCopy = 20;
inline constexpr uint32_t kSoundOutConverterSlotUnrolled = 21;
inline constexpr uint32_t kSoundOutConverterSlotGeneral = 22;
// Takes the pitch word of a pan record.
inline constexpr uint32_t kSoundOutConverterSlotSetPitch = 19;

// The pitch word is a 16.16 ratio; it is held to two octaves either way and sets the block length
// the step is made from, 4096 frames at a ratio of 1.
inline constexpr float kSoundOutPitchLowest = 0.25f;
inline constexpr float kSoundOutPitchHighest = 4.0f;
inline constexpr float kSoundOutPitchFrames = 4096.0f;
inline constexpr float kSoundOutPitchOffset = 0.0f;
inline constexpr uint32_t kSoundOutPitchTraceChannel = 29;

inline constexpr uint32_t kSoundOutUnitStep = 0x1000;  // 1.0 in 20.12
inline constexpr uint32_t kSoundOutUnitRatio = 0x10000;
// The integer form of the engine's first special time: "no time" to a node without a source.
inline constexpr int32_t kSoundFirstSpecialTime = -0x10000;
// The second special time's integer form, which sources may answer as their time.
inline constexpr int32_t kSoundSecondSpecialTime = -0x20000;

struct SoundOutRateConverterBase {
  SoundOutNode node;
  be<uint32_t> step;         // input frames per 4096 output frames (20.12)
  be<uint32_t> base_frames;  // the block length the pitch changes
  be<uint32_t> ratio;        // source rate / own rate, 16.16
  be<uint32_t> shift;        // log2 of the bytes of one input frame
  be<uint32_t> position;     // fractional read position, 20.12
  be<uint32_t> exact;        // 1: the ratio needs no interpolation
  be<uint32_t> source;
  be<uint32_t> capacity;     // bytes of the input buffer
  be<uint32_t> restart;      // 1: no history held
  be<uint32_t> frame_bytes;  // bytes of one input frame
  be<uint32_t> no_unrolled;  // non-zero: never the unrolled kernel
};
static_assert(offsetof(SoundOutRateConverterBase, step) == 32 && offsetof(SoundOutRateConverterBase, ratio) == 40);
static_assert(offsetof(SoundOutRateConverterBase, shift) == 44 && offsetof(SoundOutRateConverterBase, exact) == 52);
static_assert(offsetof(SoundOutRateConverterBase, source) == 56 && offsetof(SoundOutRateConverterBase, restart) == 64);
static_assert(offsetof(SoundOutRateConverterBase, no_unrolled) == 72 && sizeof(SoundOutRateConverterBase) == 76);

struct SoundOutRateConverter {
  SoundOutRateConverterBase base;
  be<int16_t> history_a0;  // older, first channel
  be<int16_t> history_a1;  // newer, first channel
  be<int16_t> history_b0;  // older, second channel
  be<int16_t> history_b1;  // newer, second channel
  SoundOutPullRequest request;  // the current block's input frames and the input buffer
};
static_assert(offsetof(SoundOutRateConverter, history_a0) == 76 && offsetof(SoundOutRateConverter, history_b1) == 82);
static_assert(offsetof(SoundOutRateConverter, request) == 84 && sizeof(SoundOutRateConverter) == 92);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_converter_base_table;
extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_out_converter_table;
// Fills both class tables; a start-up initialiser.
void SoundOutConverterTablesStaticInit();

// The base: constructor (the defaults), destructor body and deleting destructor (slot 16).
uint32_t SoundOutRateConverterBaseCtor(uint32_t conv);
void SoundOutRateConverterBaseDtor(uint32_t conv);
uint32_t SoundOutRateConverterBaseDelete(uint32_t conv, uint32_t flags);
// Makes a converter into the slot and initialises it with the format (its output format): 0, or
// -1 with the slot 0.
int32_t SoundOutCreateB(uint32_t slot, uint32_t format);
// Slot 5: the converter's own format, rate included; 1 for 16-bit samples.
uint32_t SoundOutRateConverterInit(uint32_t conv, uint32_t format);
// Slot 0: 0 attached, -1 refused (a source already there, or its format refused).
int32_t SoundOutRateConverterAttach(uint32_t conv, uint32_t source);
// Slot 3: the format copied (its rate kept when the converter has one); 1 for 16-bit samples.
uint32_t SoundOutRateConverterSetFormat(uint32_t conv, uint32_t format);
// Slot 4: a non-zero code, 8 or 16 bits, 1 or 2 channels.
uint32_t SoundOutRateConverterIsFormatSupported(uint32_t conv, uint32_t format);
// 1 when code, bits and channels equal the converter's (the rate is not compared).
uint32_t SoundOutRateConverterFormatMatches(uint32_t conv, uint32_t format);
// Slot 2: only id 0 exists.
uint32_t SoundOutRateConverterRemoveSource(uint32_t conv, uint32_t id);
// 1 replaced; 0 with the old source attached again.
uint32_t SoundOutRateConverterReplaceSource(uint32_t conv, uint32_t source, uint32_t id);
// Slot 9: the source's subclass query with the arguments passed through; 0 without a source.
uint32_t SoundOutRateConverterQuery(uint32_t conv, uint32_t a, uint32_t b, uint32_t c);
// Slot 10: the source's time, or the first special time without one.
float SoundOutRateConverterTime(uint32_t conv);
void SoundOutRateConverterResume(uint32_t conv);
// 1 when the flag was taken as asked; asking for 1 on a step that needs interpolation stores 0.
uint32_t SoundOutRateConverterSetExact(uint32_t conv, uint32_t flag);
void SoundOutRateConverterSetNoUnrolled(uint32_t conv, uint32_t value);
// Slot 19: the block length from the pitch (held to its range), and the step from it; a step
// other than 1 needs interpolation.
void SoundOutRateConverterSetPitch(uint32_t conv, uint32_t pitch);

// The converter: made into the slot (0, or -1 with the slot untouched), slot 16, slot 14.
int32_t SoundOutRateConverterCreate(uint32_t slot);
uint32_t SoundOutRateConverterDestroy(uint32_t conv, uint32_t flags);
int32_t SoundOutRateConverterPull(uint32_t conv, uint32_t request, uint32_t produced, uint32_t requester);
// Kernels over the input buffer: request.frames output frames to request.destination.
uint32_t SoundOutKernelCopy16(uint32_t conv, uint32_t request);
uint32_t SoundOutKernelLerp16(uint32_t conv, uint32_t request);

}  // namespace tarn::sound
