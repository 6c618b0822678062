// The lights of the render object being drawn: the renderer light nearest to its box goes to the
// view renderer, and the pass's lights are sorted into four groups of shader constants (point and
// spot lights, each per vertex or per pixel), staged in one global record and sent to the device
// before the batch is drawn. A light may be split between its vertex and pixel group by a share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/render/shader_constant.h"
#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "game/render/lights/loaded_record.h"
#include "game/scene/shadows/lighting_record.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kVertexPointSlots = 17;
inline constexpr uint32_t kPixelPointSlots = 8;
inline constexpr uint32_t kSpotSlots = 10;

struct LightStaging {
  ShaderConstant point_pos_a[kVertexPointSlots];
  ShaderConstant point_atten_a[kVertexPointSlots];
  ShaderConstant point_colour_a[kVertexPointSlots];
  ShaderConstant point_pos_b[kPixelPointSlots];
  ShaderConstant point_atten_b[kPixelPointSlots];
  ShaderConstant point_colour_b[kPixelPointSlots];
  ShaderConstant spot_pos_c[kSpotSlots];  // position, attenuation scale
  ShaderConstant spot_axis_c[kSpotSlots];  // axis, attenuation offset
  ShaderConstant spot_cone_c[kSpotSlots];
  ShaderConstant spot_colour_c[kSpotSlots];
  ShaderConstant spot_pos_d[kSpotSlots];
  ShaderConstant spot_axis_d[kSpotSlots];
  ShaderConstant spot_cone_d[kSpotSlots];
  ShaderConstant spot_colour_d[kSpotSlots];
  ShaderConstant shadow_pair[2];  // the shadowing light's direction, then its colour
  // Each count is also the group's boolean constant word.
  orvix::be<uint32_t> count_a;  // point lights per vertex
  orvix::be<uint32_t> count_b;  // point lights per pixel
  orvix::be<uint32_t> count_c;  // spot lights per vertex
  orvix::be<uint32_t> count_d;  // spot lights per pixel
};
static_assert(offsetof(LightStaging, point_pos_b) == 51 * 16 && offsetof(LightStaging, spot_pos_c) == 75 * 16);
static_assert(offsetof(LightStaging, spot_pos_d) == 115 * 16 && offsetof(LightStaging, shadow_pair) == 155 * 16);
static_assert(offsetof(LightStaging, count_a) == 157 * 16 && sizeof(LightStaging) == 157 * 16 + 16);

// The pass's reference record, a LightingRecord seen from the batch draw (the drawn object's own or
// the renderer's ambient record): its first four light-cube vectors as a matrix, whose first two
// rows the lighting and the batch constants read, and its flag byte, whose low two bits are the
// lighting mode and whose bit 3 says the record carries a colour (ScenePassSetPsConstants sets
// nothing without one).
struct PassReferenceRecord {
  math::Matrix44 matrix;
  uint8_t padding64[44];
  uint8_t mode;
  uint8_t padding109[19];
};
static_assert(offsetof(PassReferenceRecord, mode) == offsetof(scene::LightingRecord, flags));
static_assert(sizeof(PassReferenceRecord) == sizeof(scene::LightingRecord));
inline constexpr uint8_t kPassReferenceHasColour = scene::LightingRecordFlags::kHasColour;

// The light set a pass hands to the batch draw, often on its stack.
struct PassLightSet {
  orvix::be<uint32_t> shadow_word;  // kShadowAllowed
  orvix::be<uint32_t> second_word;  // PassSecondBits
  orvix::be<uint32_t> reference;    // PassReferenceRecord
  orvix::be<uint32_t> lights;       // light_count LoadedRecord pointers
  uint8_t light_count;
  uint8_t lighting_flags;  // kRestrictedLighting
  uint8_t padding18[2];
};
static_assert(offsetof(PassLightSet, lights) == 12 && offsetof(PassLightSet, lighting_flags) == 17);
static_assert(sizeof(PassLightSet) == 20);

inline constexpr uint32_t kShadowAllowed = 0x80000000;
// The shadowing light's direction and colour, which the gathering sends to the pixel program.
inline constexpr uint32_t kShadowPairRegister = 11;
struct PassSecondBits {
  static constexpr uint32_t kShadows = 0x2;            // with kShadowAllowed: shadows and the distance switch
  static constexpr uint32_t kVertexBool0 = 0x400;      // becomes vertex boolean constant 0
  static constexpr uint32_t kModeChosen = 0x80000;     // set only while the shader variant is chosen
};
inline constexpr uint8_t kRestrictedLighting = 0x20;  // PassLightSet::lighting_flags

// The shader key word's fields that the lighting writes, and its request bits.
struct ShaderKeyBits {
  static constexpr uint32_t kRestricted = 0x2;  // per-vertex point and directional lights only
  static constexpr uint32_t kDefineSwitch = 0x4;
  static constexpr uint32_t kScenePass = 0x8;
  static constexpr uint32_t kModeShift = 5;
  static constexpr uint32_t kModeMask = 0x7 << kModeShift;
  static constexpr uint32_t kPixelSpotShift = 8;
  static constexpr uint32_t kPixelPointShift = 16;
  static constexpr uint32_t kNearestShift = 24;
  static constexpr uint32_t kLightFields = 0xFFFFFF00;
  static constexpr uint32_t kPixelCounts = 0x00FFFF00;
};

// LoadedRecord::flags bits that the lighting reads (LightFlags: the first pair's evaluation
// makes a light per pixel, its factor below 1 and the option bit choose the share, a type-3 light
// with cascades that owns its lists casts the object's shadow).
struct LightLightingBits {
  static constexpr uint16_t kShareSet = LightFlags::kFirstPairBelowUnit;  // the share is taken (spots: unless kSpotShare)
  static constexpr uint16_t kSpotShare = LightFlags::kOptionBit;
  static constexpr uint16_t kPerPixel = LightFlags::kEvaluateFirstPair;
  static constexpr uint16_t kCastsShadow = LightFlags::kCascades | LightFlags::kOwnsLists;  // both bits
};
enum LightKind : uint8_t { kPointLight = 1, kSpotLight = 2, kDirectionalLight = 3 };

extern bridge::PlacedGuestGlobal<LightStaging> g_light_staging;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_shadow_light;  // LoadedRecord, 0 for none
extern bridge::PlacedGuestGlobal<ShaderConstant> g_shadow_origin;
extern bridge::PlacedGuestGlobal<orvix::be<float>> g_shadow_far;   // squared distances that bound the ramp
extern bridge::PlacedGuestGlobal<orvix::be<float>> g_shadow_near;
extern bridge::PlacedGuestGlobal<uint8_t> g_lighting_off;
inline constexpr float kShadowFarDefault = 2500.0f;
inline constexpr float kShadowNearDefault = 1600.0f;

// Static initialiser of the shadow ramp's bounds.
void ObjectLightsStaticInit();

// Stages the lights of object for the current batch and writes the key's light fields (the
// nearest-light field, the pixel point and pixel spot counts). set, colour_out and lights_count are
// the batch draw's and not read.
void ObjectLightsGather(uint32_t set, uint32_t object, uint32_t lights, uint32_t centre_matrix, uint32_t key,
                        uint32_t colour_out, uint8_t lights_count);
// Sends the staged groups and their boolean constants to the device.
void ObjectLightsUpload();
// The lights the gathers have staged since the start (each light once a batch it lights): the frame
// summary's count.
uint64_t LightsGathered();

}  // namespace tarn::render
