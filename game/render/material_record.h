// Material records: the drawing state of one pass of a material. A record owns its render-state
// bindings, its texture stages (each holding references on the textures of its slot), its vertex
// and pixel parameter lists and up to two animation channels (texture transforms) of five curves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/render/material_param_block.h"
#include "game/scene/material_channels.h"
#include "game/render/texture_slot.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// A device state the pass sets: the state's byte offset in the device's render-state call table
// and the value handed to that entry.
struct RenderStateBinding {
  orvix::be<uint32_t> state;
  orvix::be<uint32_t> value;
};
static_assert(sizeof(RenderStateBinding) == 8);

struct MaterialStage {
  uint8_t sampler;     // the device's sampler number
  uint8_t addressing;  // which addressing call set the stage uses (0 to 4)
  uint8_t filter;      // MaterialStageBits: two sampling levels and two kept bits
  uint8_t extra;       // bits 4-7: addressing set 4's value - 1
  TextureSlot slot;
};
static_assert(offsetof(MaterialStage, slot) == 4 && sizeof(MaterialStage) == 28);

struct MaterialStageBits {
  static constexpr uint32_t kFilterFirstShift = 5;   // the value of sampler state 0x1E4
  static constexpr uint32_t kFilterSecondShift = 2;  // the value of sampler state 0x1E8
  static constexpr uint8_t kFilterLevelMask = 7;
  static constexpr uint8_t kFilterKeptMask = 0x03;
  static constexpr uint32_t kExtraShift = 4;
  static constexpr uint8_t kExtraKeptMask = 0x0F;
};

struct MaterialRecord {
  orvix::be<uint32_t> bindings;  // binding_count RenderStateBinding
  orvix::be<uint32_t> stages;    // stage_count MaterialStage
  uint8_t binding_count;
  uint8_t stage_count;
  uint8_t flags;         // MaterialRecordFlags; the other bits are the draw code's
  uint8_t channel_info;  // high nibble channel count, low nibble state 56's value
  orvix::be<uint32_t> options;        // render-state option bits (MaterialOptionBits)
  orvix::be<uint32_t> word16;         // not read from the stream; copied
  orvix::be<uint32_t> vertex_params;  // ParamElementList or 0
  orvix::be<uint32_t> pixel_params;   // ParamElementList or 0
  orvix::be<uint32_t> channels;       // channel_info >> 4 MaterialChannel, one per set channel bit
};
static_assert(offsetof(MaterialRecord, binding_count) == 8 && offsetof(MaterialRecord, stage_count) == 9);
static_assert(offsetof(MaterialRecord, flags) == 10 && offsetof(MaterialRecord, options) == 12);
static_assert(offsetof(MaterialRecord, vertex_params) == 20 && offsetof(MaterialRecord, pixel_params) == 24);
static_assert(offsetof(MaterialRecord, channels) == 28 && sizeof(MaterialRecord) == 32);

// A reference-counted engine object's first part: the MaterialRecord at this offset.
inline constexpr uint32_t kEngineObjectParamBlock = 68;

struct MaterialRecordFlags {
  static constexpr uint8_t kChannel0 = 0x02;
  static constexpr uint8_t kChannel1 = 0x04;
  static constexpr uint8_t kState56Known = 0x10;  // channel_info's low nibble holds its value
};
struct MaterialOptionBits {
  static constexpr uint32_t kChannel0 = 0x100000;
  static constexpr uint32_t kChannel1 = 0x200000;
};

inline constexpr uint32_t kChannelInfoState56Mask = 0x0F;
inline constexpr uint32_t kRenderState56 = 56;

// The field of the record's vertex list (kVertexParamList) or pixel list (any other value).
inline uint32_t MaterialParamListField(uint32_t record, uint32_t list) {
  return record + uint32_t(list == kVertexParamList ? offsetof(MaterialRecord, vertex_params)
                                                    : offsetof(MaterialRecord, pixel_params));
}
inline uint32_t MaterialChannelAddress(uint32_t channels, uint32_t i) {
  return channels + i * uint32_t(sizeof(scene::MaterialChannel));
}
inline uint32_t MaterialStageAddress(uint32_t stages, uint32_t i) {
  return stages + i * uint32_t(sizeof(MaterialStage));
}
inline uint32_t MaterialBindingAddress(uint32_t bindings, uint32_t i) {
  return bindings + i * uint32_t(sizeof(RenderStateBinding));
}

// Fills the cleared record from the load stream.
void MaterialRecordRead(uint32_t record);
// destination becomes an independent copy of source; nothing when they are the same.
void MaterialRecordCopy(uint32_t destination, uint32_t source);
// Releases all the record holds and clears flags.
void MaterialRecordClear(uint32_t record);
void GcMarkMaterialRecord(uint32_t record);
// Stores flags and makes the channels match its bits 0x2 and 0x4: one entry per set bit, channel 0's
// first.
void MaterialChannelsSetFlags(uint32_t record, uint8_t flags);
// The entry of channel 0 or 1 (found by its position among the set channel bits), or 0 when the
// channel is not in use.
uint32_t MaterialChannelEntry(uint32_t record, uint32_t channel);
// Makes the stage's slot show texture.
void MaterialStageSetTexture(uint32_t stage, uint32_t texture);

// n bindings, new ones cleared; 0 frees the array.
void MaterialBindingsResize(uint32_t record, uint8_t n);
// n stages, new ones cleared; dropped stages give their textures back and kept ones stay linked
// in the slot table at their new address. 0 frees the array.
void MaterialStagesResize(uint32_t record, uint8_t n);
// Puts texture into the stage of its kind (0 to 6), adding the stage when there is none.
void MaterialSetTexture(uint32_t record, uint32_t texture, uint32_t kind, uint8_t addressing);
// The channel's (0 to 2) single value, pair A or pair B as constants; the neutral value turns the
// channel off.
void MaterialSetChannelValue(uint32_t record, uint32_t channel, float value);
void MaterialSetChannelPairA(uint32_t record, uint32_t channel, float value1, float value2);
void MaterialSetChannelPairB(uint32_t record, uint32_t channel, float value1, float value2);

}  // namespace tarn::render
