// Material records: the per-batch drawing state inside a material set. A record owns its
// render-state pairs, its samplers (each holding references on the textures of its binding), its
// two parameter blocks and up to two animation channels of five curves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/scene/material_channels.h"
#include "game/render/texture_slot.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct MaterialStatePair {
  orvix::be<uint32_t> state;  // the device's render-state id
  orvix::be<uint32_t> value;
};
static_assert(sizeof(MaterialStatePair) == 8);

struct MaterialSampler {
  uint8_t unit_kind;     // low byte of the device's sampler-unit word
  uint8_t sampler_byte;
  uint8_t filter_bits;   // bits 5-7 first filter code, 2-4 second
  uint8_t address_bits;  // bits 4-7 the stored address value - 1
  TextureSlot binding;
};
static_assert(offsetof(MaterialSampler, binding) == 4 && sizeof(MaterialSampler) == 28);

struct MaterialRecord {
  orvix::be<uint32_t> render_states;  // state_count MaterialStatePair
  orvix::be<uint32_t> samplers;       // sampler_count MaterialSampler
  uint8_t state_count;
  uint8_t sampler_count;
  uint8_t flags;         // MaterialRecordFlags; the other bits are the draw code's
  uint8_t channel_info;  // high nibble channel count, low nibble state 56's value
  orvix::be<uint32_t> material_flags;
  orvix::be<uint32_t> word16;         // not read from the stream; copied
  orvix::be<uint32_t> param_block1;   // MaterialParamBlock, kind 1
  orvix::be<uint32_t> param_block2;   // kind 2
  orvix::be<uint32_t> channels;       // channel_info >> 4 MaterialChannel
};
static_assert(offsetof(MaterialRecord, flags) == 10 && offsetof(MaterialRecord, material_flags) == 12);
static_assert(offsetof(MaterialRecord, param_block1) == 20 && offsetof(MaterialRecord, channels) == 28);
static_assert(sizeof(MaterialRecord) == 32);

struct MaterialRecordFlags {
  static constexpr uint8_t kChannelA = 0x02;
  static constexpr uint8_t kChannelB = 0x04;
  static constexpr uint8_t kState56Known = 0x10;  // channel_info's low nibble holds its value
};
struct MaterialFlagWord {
  static constexpr uint32_t kChannelA = 0x100000;
  static constexpr uint32_t kChannelB = 0x200000;
};

inline constexpr uint32_t kChannelInfoState56Mask = 0x0F;
inline constexpr uint32_t kRenderState56 = 56;

inline uint32_t MaterialParamBlockField(uint32_t record, uint8_t kind) {
  return record + uint32_t(kind == 1 ? offsetof(MaterialRecord, param_block1) : offsetof(MaterialRecord, param_block2));
}
inline uint32_t MaterialChannelAddress(uint32_t channels, uint32_t i) {
  return channels + i * uint32_t(sizeof(scene::MaterialChannel));
}
inline uint32_t MaterialSamplerAddress(uint32_t samplers, uint32_t i) {
  return samplers + i * uint32_t(sizeof(MaterialSampler));
}

// Fills the cleared record from the load stream.
void MaterialRecordRead(uint32_t record);
// destination becomes an independent copy of source; nothing when they are the same.
void MaterialRecordCopy(uint32_t destination, uint32_t source);
// Releases all the record holds and clears flags.
void MaterialRecordClear(uint32_t record);
void GcMarkMaterialRecord(uint32_t record);
// Stores flags and makes the channels match its bits 0x2 and 0x4.
void MaterialChannelsSet(uint32_t record, uint8_t flags);
// Makes the sampler's binding show texture.
void MaterialSamplerSetTexture(uint32_t sampler, uint32_t texture);

}  // namespace tarn::render
