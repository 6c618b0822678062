// One link of a voice's insert effects: a stage over the console library's 32-bit float frames
// that lets one effect instance of the engine's registry process its input's block in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/api_a/sound_effect_types.h"
#include "game/sound/effects/effect_buffer.h"
#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

// Slots of an effect instance's class table, as the stage calls them. The instance answers
// Prepare(record) by writing the layout it wants into the record's first word;
// SetParameter(id, kind, address of the value word); ProcessBuffer(buffer).
inline constexpr uint32_t kSoundEffectSlotPrepare = 0;
inline constexpr uint32_t kSoundEffectSlotSetParameter = 1;
inline constexpr uint32_t kSoundEffectSlotProcessBuffer = 2;
// Prepare's answer for samples grouped per channel (channel c's run at float c x frames).
inline constexpr uint32_t kSoundEffectLayoutPlanar = 2;

// A parameter value as the voice's settings hold it: handed unchanged to the instance.
struct SoundParamValue {
  uint8_t kind;
  uint8_t pad[3];
  be<uint32_t> data;
};
static_assert(offsetof(SoundParamValue, data) == 4 && sizeof(SoundParamValue) == 8);

// What Read hands the instance for one block.
struct SoundEffectProcessRecord {
  be<uint32_t> layout;  // 0 before Prepare
  be<uint32_t> unused[3];
  SoundEffectBuffer buffer;
};
static_assert(offsetof(SoundEffectProcessRecord, buffer) == 16 && sizeof(SoundEffectProcessRecord) == 32);

struct SoundEffectStage {
  SoundOutNode base;  // format {3, channels, sample rate}
  be<uint32_t> input;
  be<uint32_t> effect;
  SoundEffectItem item;
  uint8_t enabled;  // 1: Read runs the effect; else the input's frames pass through
  uint8_t pad[3];
};
static_assert(offsetof(SoundEffectStage, input) == 32 && offsetof(SoundEffectStage, effect) == 36);
static_assert(offsetof(SoundEffectStage, item) == 40 && offsetof(SoundEffectStage, enabled) == 48);
static_assert(sizeof(SoundEffectStage) == 52);

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_effect_stage_table;
// After the root's table; a start-up initialiser.
void SoundEffectStageTableStaticInit();

// Made into the slot, enabled and without an effect, initialised with argument (its format): 0, or
// -1 with the slot untouched.
int32_t SoundEffectStageCreate(uint32_t slot, uint32_t argument);
// The item copied into the stage and its instance made from the registry: 0; 0x80004005 when the
// registry refuses or its type stores no instance.
uint32_t SoundEffectStageSetEffect(uint32_t stage, uint32_t item);
// The instance's SetParameter with value's kind and the address of its data word: its result;
// 0x80004005 for a stage without an instance.
uint32_t SoundEffectStageForwardParams(uint32_t stage, uint32_t parameter_id, uint32_t value);

// Slots 0, 2, 4, 14 and 16.
int32_t SoundEffectStageConnect(uint32_t stage, uint32_t input);
uint32_t SoundEffectStageDisconnect(uint32_t stage, uint32_t flag);
uint32_t SoundEffectStageSupportsFormat(uint32_t stage, uint32_t format);
int32_t SoundEffectStageRead(uint32_t stage, uint32_t request, uint32_t frames_out, uint32_t caller);
uint32_t SoundEffectStageDestroy(uint32_t stage, uint32_t flags);

}  // namespace tarn::sound
