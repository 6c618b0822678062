// Getting the device ready for one batch of a render object: the material record's bindings, the
// detail level, the lights, a shader variant chosen by a key built here, and the remaining pixel
// and vertex constants and sampler 7's texture. The draw itself is the caller's.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/render/object_lights.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

extern bridge::PlacedGuestGlobal<uint8_t> g_scene_pass_switch;       // bit 0: key bit 3
extern bridge::PlacedGuestGlobal<uint8_t> g_default_resource_switch;  // not 0: sets without a resource take the default
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_default_resource;  // RegisteredResource
// Thresholds of the render data: the squared camera distance from which a draw is far, and the
// box depths below which the renderer constant modes are dropped.
inline constexpr float kFarThreshold = 250000.0f;
inline constexpr float kDepthThresholdT0 = 5.0f;
inline constexpr float kDepthThresholdT1 = 40.0f;
inline constexpr float kDepthThresholdT2 = 100.0f;
inline constexpr float kBatchConstantG1 = 1.0f;
inline constexpr float kBatchConstantG2[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// RenderObject::flags2 bits that ask for a renderer constant mode.
struct ConstantModeBits {
  static constexpr uint16_t kMask = 0xF000;
  static constexpr uint16_t kMode1 = 0x1000;
  static constexpr uint16_t kMode2 = 0x2000;
  static constexpr uint16_t kMode3 = 0x4000;
  static constexpr uint16_t kMode0 = 0x8000;
};
inline constexpr uint32_t kLightListLive = 0x80000;  // RenderObject::flags

// MaterialSet::flags_word bits: take colours 1 to 3 from record 0's parameters 2, 0 and 1.
struct BatchColourSources {
  static constexpr uint32_t kColour1 = 0x1;
  static constexpr uint32_t kColour2 = 0x2;
  static constexpr uint32_t kColour3 = 0x4;
};
// MaterialRecord::material_flags bits that keep the default resource away.
inline constexpr uint32_t kNoDefaultResource = 0x1000 | 0x800;

// 1 when the device is ready and the caller may draw, 0 when it must skip the batch. object may
// be 0; resource_override (a registered resource, or 0) replaces the set's, at level 0.
uint8_t DrawObjectBatches(uint32_t set, uint8_t record_index, uint32_t object, uint32_t lights, uint32_t centre_matrix,
                          uint8_t lights_count, float alpha, uint32_t resource_override);
// The set's resource, else the default resource when the switch is on and record 0 allows it.
uint32_t RenderObjectResourceOrDefault(uint32_t set);
// count pixel shader constant registers from first; one register goes straight into the device's
// constant shadow with its group's dirty bit set.
void SetPsConstantsCached(uint32_t first, uint32_t values, uint32_t count);

}  // namespace tarn::render
