/*
 * Applies a material record to the GPU device: BatchApplyBindingsOn sends the record's
 * render-state bindings first, then passes its texture stages to MaterialStageApply, which binds a
 * stage's texture and sets its sampler states. Records, stages and slots are guest addresses, with
 * 0 standing for none, and are read through GuestRef where they are needed. The record is marked
 * shown before the device calls, even when the environment turns texture stages off.
 */
#include "game/render/batches/render_bindings.h"

#include <array>

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/material_record.h"
#include "game/render/resources/texture.h"
#include "game/render/texture_slot.h"

namespace tarn::render {

using core::GuestRef;

namespace {

struct SamplerCall {
  uint32_t state;
  uint32_t value;
};
// The calls of addressing bytes 0 to 2; bytes 1 and 2 are one set. Byte 4 has its own, 3 and
// above 4 none.
constexpr std::array<SamplerCall, 3> kAddressingCalls[3] = {
    {{{StageSamplerState::kSetA, 1}, {StageSamplerState::kSetB, 0}, {StageSamplerState::kSetC, 0}}},
    {{{StageSamplerState::kSetA, 1}, {StageSamplerState::kSetB, 1}, {StageSamplerState::kSetC, 1}}},
    {{{StageSamplerState::kSetA, 1}, {StageSamplerState::kSetB, 1}, {StageSamplerState::kSetC, 1}}},
};
// Differs from the calls of bytes 1 and 2 only in the kSetB value, 4 instead of 1. kLevel is not
// listed because its value comes from the stage.
constexpr std::array<SamplerCall, 3> kLevelAddressingCalls = {
    {{StageSamplerState::kSetA, 1}, {StageSamplerState::kSetB, 4}, {StageSamplerState::kSetC, 1}}};

uint32_t TextureObject(uint32_t record) { return record != 0 ? uint32_t(GuestRef<TextureRecord>(record).texture) : 0; }

uint32_t StageTexture(uint32_t stage) { return TextureObject(StageTextureRecord(stage)); }

}  // namespace

uint32_t StageTextureRecord(uint32_t stage) {
  const uint32_t slot = stage + uint32_t(offsetof(MaterialStage, slot));
  // A movie's bind and release set the fallback on another thread than the render job's draw: one
  // whole word either way.
  if (const uint32_t fallback = orvix::load_shared_be(GuestRef<TextureSlot>(slot).fallback)) return fallback;
  // Has to run before resolved is read below, since that field holds its result.
  ResolveBoundTexture(slot);
  return GuestRef<TextureSlot>(slot).resolved;
}

uint32_t BatchFindTextureStage(uint32_t batch, uint32_t k) {
  if (k >= std::size(kStageSamplerTable)) return 0;
  const MaterialRecord& r = GuestRef<MaterialRecord>(batch);
  const uint32_t stages = r.stages;
  if (stages == 0) return 0;
  // Stages are tried in index order, so when two use the same sampler the lower index wins.
  for (uint32_t j = 0; j < r.stage_count; ++j) {
    const uint32_t stage = MaterialStageAddress(stages, j);
    if (GuestRef<MaterialStage>(stage).sampler == kStageSamplerTable[k]) return stage;
  }
  return 0;
}

void MaterialRecordMarkShown(uint32_t record) {
  MaterialRecord& r = GuestRef<MaterialRecord>(record);
  // Only the shown bit is added; the other flag bits are written back as they were read.
  orvix::store_shared<uint8_t>(&r.flags, uint8_t(orvix::load_shared<uint8_t>(&r.flags) | kMaterialRecordShown));
}

void MaterialStageApply(uint32_t device, uint32_t stage) {
  const uint32_t sampler = GuestRef<MaterialStage>(stage).sampler;
  orvix::console::GpuSetTexture(device, sampler, StageTexture(stage));
  // Looked up after the texture was resolved and bound, so the filter and addressing bytes used
  // below are the ones in guest memory at this point.
  const MaterialStage& after = GuestRef<MaterialStage>(stage);
  // The filter byte packs two three-bit values: 0x68 gives 3 from bits 5-7 here and 2 from bits
  // 2-4 below. The upper one needs no mask because no bits lie above it in the byte.
  DeviceSamplerStateSet(device, sampler, StageSamplerState::kFilterHigh, after.filter >> MaterialStageBits::kFilterFirstShift);
  DeviceSamplerStateSet(device, sampler, StageSamplerState::kFilterLow, (after.filter >> MaterialStageBits::kFilterSecondShift) & MaterialStageBits::kFilterLevelMask);
  const uint8_t addressing = after.addressing;
  const std::array<SamplerCall, 3>* calls = nullptr;
  if (addressing < std::size(kAddressingCalls)) {
    calls = &kAddressingCalls[addressing];
  } else if (addressing == kStageAddressingWithLevel) {
    // An extra byte of 0x30 gives 3 + 1 = 4; the four bits cover 1 to 16.
    DeviceSamplerStateSet(device, sampler, StageSamplerState::kLevel, uint32_t(after.extra >> MaterialStageBits::kExtraShift) + 1);
    calls = &kLevelAddressingCalls;
  }
  // Texture and filter entries are already set by now. An addressing byte without calls leaves the
  // remaining sampler entries as the device had them.
  if (calls == nullptr) return;
  for (const SamplerCall& c : *calls) DeviceSamplerStateSet(device, sampler, c.state, c.value);
}

uint8_t BatchApplyBindings(uint32_t pass, uint32_t, uint32_t environment, float) {
  return BatchApplyBindingsOn(CurrentGpuDevice(), pass, environment);
}
TARN_GUEST_FUNCTION(BatchApplyBindings);

uint8_t BatchApplyBindingsOn(uint32_t device, uint32_t pass, uint32_t environment) {
  MaterialRecordMarkShown(pass);
  const MaterialRecord& r = GuestRef<MaterialRecord>(pass);
  const uint32_t bindings = r.bindings, binding_count = r.binding_count;
  // A count without an array skips the bindings but not the texture stages, which are still
  // applied below.
  if (binding_count != 0 && bindings == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "BatchApplyBindings: pass {:#010x} counts {} render states but holds none", pass,
                    binding_count);
  } else {
    for (uint32_t i = 0; i < binding_count; ++i) {
      const RenderStateBinding& b = GuestRef<RenderStateBinding>(MaterialBindingAddress(bindings, i));
      // A sampler state's setter also takes the sampler: called with two words it would read a third.
      if (b.state >= orvix::console::kGpuSamplerStateFirst && b.state <= orvix::console::kGpuSamplerStateLast) {
        ORVIX_LOG_ERROR(core::CoreLog(), "BatchApplyBindings: pass {:#010x} binds sampler state {} as a render state",
                        pass, uint32_t(b.state));
        // Skips this binding alone; the ones after it are still set.
        continue;
      }
      DeviceStateSet(device, b.state, b.value);
    }
  }
  // An environment of 0 has no option word to read, so the stages are applied. With the bit set,
  // the render states have already gone out and only textures and samplers are left untouched.
  if (environment != 0 && (GuestRef<orvix::be<uint32_t>>(environment) & kNoTextureStages)) return 1;
  const MaterialRecord& after = GuestRef<MaterialRecord>(pass);
  const uint32_t stages = after.stages, stage_count = after.stage_count;
  if (stage_count != 0 && stages == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "BatchApplyBindings: pass {:#010x} counts {} texture stages but holds none", pass,
                    stage_count);
    return 1;
  }
  for (uint32_t j = 0; j < stage_count; ++j) MaterialStageApply(device, MaterialStageAddress(stages, j));
  return 1;
}

}  // namespace tarn::render
