// A material pass's fixed-function state as data: its render-state bindings (state and value) and
// its texture stages (sampler, texture slot, sampler settings), applied to the device.
#pragma once

#include <cstdint>

#include "orvix/console/graphics.h"

namespace tarn::render {

// The stage's sampler-state entries. Each is the sampler setter of the device's state table that
// the console library keeps at that byte offset of the device (0x1E4, 0x1E8, 0x1F4, 0x1F8, 0x1FC
// and 0x208 from the table at 0x60).
struct StageSamplerState {
  static constexpr uint32_t kFilterHigh = orvix::console::sampler_state::kAddressU;  // filter byte bits 5-7
  static constexpr uint32_t kFilterLow = orvix::console::sampler_state::kAddressV;   // filter byte bits 2-4
  static constexpr uint32_t kSetC = orvix::console::sampler_state::kMagFilter;
  static constexpr uint32_t kSetB = orvix::console::sampler_state::kMinFilter;
  static constexpr uint32_t kSetA = orvix::console::sampler_state::kMipFilter;
  static constexpr uint32_t kLevel = orvix::console::sampler_state::kMaxMipLevel;
};
// Environment option word A: no texture stages.
inline constexpr uint32_t kNoTextureStages = 0x40000000;
// The addressing byte that also sets the level entry, from bits 4-7 of the stage's byte +3.
inline constexpr uint8_t kStageAddressingWithLevel = 4;

// The MaterialRecord::flags bit that the scene's draw sets when it binds the record (the pass's
// bindings, the skinned parts' stage); never taken from a stream. A movie bound to a record is
// drawn into its texture only once the record is shown.
inline constexpr uint8_t kMaterialRecordShown = 0x80;
void MaterialRecordMarkShown(uint32_t record);

// The sampler numbers of texture stages 0, 1 and 2.
inline constexpr uint8_t kStageSamplerTable[3] = {0, 1, 2};

// The TextureRecord a stage binds: its slot's fallback when it has one, else what the slot
// resolves to (0 for none).
uint32_t StageTextureRecord(uint32_t stage);
// The batch's (a MaterialRecord's) first stage of texture stage k's sampler, or 0.
uint32_t BatchFindTextureStage(uint32_t batch, uint32_t k);

// Binds the stage's texture (the slot's fallback, else what the slot resolves to) to its sampler
// and sets the sampler's filter entries and the calls of its addressing byte.
void MaterialStageApply(uint32_t device, uint32_t stage);

// The pass's render states in binding order, then, unless the environment's option word has
// kNoTextureStages, each stage's texture and sampler states. Always 1. object is not read.
uint8_t BatchApplyBindings(uint32_t pass, uint32_t object, uint32_t environment, float alpha);
// The same on device, the current device record's, which the caller already holds.
uint8_t BatchApplyBindingsOn(uint32_t device, uint32_t pass, uint32_t environment);

}  // namespace tarn::render
