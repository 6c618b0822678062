/*
 * Prepares the device for one batch: binds a record's resources, resolves the material resource
 * and detail level, gathers lights, settles the shader key, binds a program and loads the
 * remaining constants. DrawObjectBatches drives the sequence and returns 0 early when the record,
 * bindings, resource or program cannot be had. The guest PassLightSet carries state between the
 * steps; ChooseDistanceMode alters it just for the program bind, and UndoDistanceSwitch puts those
 * bits back. The key must be final before ProgramSetBind receives it. One scratch register in
 * guest memory is refilled for upload after upload, so its contents last only until the next fill.
 */
#include "game/render/object_batches.h"

#include <algorithm>
#include <bit>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/curves/curve.h"
#include "game/render/batches/material_arrays.h"
#include "game/render/batches/render_bindings.h"
#include "game/render/builtin_shaders.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/map/view_draw_services.h"
#include "game/render/material_set.h"
#include "game/render/lod_select.h"
#include "game/render/materials/program_cache.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/resources/texture.h"
#include "game/render/shader_keys.h"
#include "game/scene/format_size.h"
#include "game/scene/shadows/scene_light_constants.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

// Only bit 0 is read. Once in the key it forces mode 1 and a light count of 1, whatever the object
// or the pass reference asks for.
bridge::PlacedGuestGlobal<uint8_t> g_scene_pass_switch{"render.scene_pass_switch"};
bridge::PlacedGuestGlobal<uint8_t> g_default_resource_switch{"render.default_resource_switch"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_default_resource{"render.default_resource"};

namespace {

using core::GuestRef;
using orvix::be;

constexpr uint32_t kSampler7 = 7;
// Parameter ids looked up in record 0. They have the same numbers as the pixel registers below,
// but one set is searched for and the other written to, so they can change independently.
constexpr uint32_t kParamColour1 = 2, kParamColour2 = 0, kParamColour3 = 1;
constexpr uint32_t kPixelColour1 = 2, kPixelColour2 = 0, kPixelColour3 = 1;
constexpr uint32_t kPixelReferenceRow = 3, kPixelReferenceRest = 9;
constexpr uint32_t kBatchParamRegister = 8;        // pixel c8 and vertex c8
// Takes the same four values as pixel c8, alpha first; vertex c8 gets kBatchConstantG2 instead.
constexpr uint32_t kVertexBatchParamRegister = 117;
constexpr uint32_t kPixelBoolCount = 5;
constexpr uint8_t kModeBits = 0x3;

// Remembers which bit of the shared pass record ChooseDistanceMode changed, so that
// UndoDistanceSwitch reverts that one. A far object returns before a mode is chosen, so at most
// one of the two is set.
struct DistanceSwitch {
  bool far = false;
  bool applied = false;
};

void SetMode(be<uint32_t>& key, uint32_t m) {
  // The old mode is cleared first, and the shifted value is masked so that an oversized m cannot
  // spill into neighbouring key bits.
  key = (uint32_t(key) & ~ShaderKeyBits::kModeMask) | ((m << ShaderKeyBits::kModeShift) & ShaderKeyBits::kModeMask);
}

// d: the box's far depth along the first column of the renderer's matrix.
float BoxDepth(const SceneRenderer& r, const RenderObject& o) {
  // Six floats, the low corner and then the high one. The caller must have checked that bounds is
  // not 0.
  const be<float>* b = &GuestRef<be<float>>(o.bounds);
  float d = r.view_matrix.m[3][0];
  for (int axis = 0; axis < 3; ++axis) {
    const float c = r.view_matrix.m[axis][0];
    // Taking the larger product per axis finds the farthest corner without trying all eight. With
    // c = -1 and an extent of 2 to 5 the products are -2 and -5, so -2 is added.
    d = d + std::max(c * float(b[axis]), c * float(b[3 + axis]));
  }
  return d;
}

// The renderer constant mode that the object's flags2 bits (and, for several or none, its box
// depth) ask for; the second word marks the choice while the variant is chosen.
DistanceSwitch ChooseDistanceMode(PassLightSet& set, const RenderObject& o) {
  DistanceSwitch result;
  // Far objects lose the shadow bit for this draw and leave the renderer's cascade level as it is.
  if (float(o.view_distance_squared) >= kFarThreshold) {
    set.shadow_word = uint32_t(set.shadow_word) & ~kShadowAllowed;
    result.far = true;
    return result;
  }
  const uint32_t renderer = *g_renderer;
  if (renderer == 0) return result;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  // A single bit selects its mode directly. No bits, or several, fall to the default case, where
  // the box depth decides.
  uint16_t n = uint16_t(o.flags2) & ConstantModeBits::kMask;
  uint8_t mode = 0;
  switch (n) {
    case ConstantModeBits::kMode1: mode = 1; result.applied = true; break;
    case ConstantModeBits::kMode2: mode = 2; result.applied = true; break;
    case ConstantModeBits::kMode3: mode = 3; result.applied = true; break;
    case ConstantModeBits::kMode0: mode = 0; result.applied = true; break;
    default: {
      // Without a box no depth is below a threshold.
      if (o.bounds == 0u) break;
      const float d = BoxDepth(r, o);
      bool changed = false;
      // An object with no mode bits and a depth under 5 also counts as changed: n stays 0 and mode
      // 0 is applied.
      if (d < kDepthThresholdT0) {
        n &= uint16_t(~ConstantModeBits::kMode0);
        changed = true;
      }
      // The tests run in sequence and the last one to match wins. Bits 0x6000 at depth 20 drop
      // 0x4000 and then 0x2000, which ends in mode 2 with n at 0.
      if ((n & ConstantModeBits::kMode3) != 0 && d < kDepthThresholdT1) {
        n &= uint16_t(~ConstantModeBits::kMode3);
        mode = 3;
        changed = true;
      }
      if ((n & ConstantModeBits::kMode2) != 0 && d < kDepthThresholdT2) {
        n &= uint16_t(~ConstantModeBits::kMode2);
        mode = 2;
        changed = true;
      }
      // A single remaining bit overrides the mode of the bit just dropped. Bits 0x5000 at depth 20
      // drop 0x4000, leave 0x1000 and so give mode 1; at depth 50 nothing is dropped and nothing
      // is applied.
      if (changed && (n == 0 || n == ConstantModeBits::kMode1 || n == ConstantModeBits::kMode2 ||
                      n == ConstantModeBits::kMode3)) {
        if (n == ConstantModeBits::kMode1) mode = 1;
        if (n == ConstantModeBits::kMode2) mode = 2;
        if (n == ConstantModeBits::kMode3) mode = 3;
        result.applied = true;
      }
      break;
    }
  }
  // The cascade switch is made on the renderer itself and is not reverted by UndoDistanceSwitch.
  // The comparison skips the call when the level is already current.
  if (mode != uint32_t(r.cascade_level)) scene::ShadowCascadeSelect(renderer, mode);
  if (result.applied) set.second_word = uint32_t(set.second_word) | PassSecondBits::kModeChosen;
  return result;
}

void UndoDistanceSwitch(PassLightSet& set, const DistanceSwitch& s) {
  if (s.far) {
    // Setting the bit outright restores it, because ChooseDistanceMode is called only for passes
    // that had it set.
    set.shadow_word = uint32_t(set.shadow_word) | kShadowAllowed;
  } else if (s.applied) {
    set.second_word = uint32_t(set.second_word) & ~PassSecondBits::kModeChosen;
  }
}

// A parameter curve at device constant A; a constant curve holds its value.
float CurveValue(uint32_t curve) {
  const math::CurveRecord& r = GuestRef<math::CurveRecord>(curve);
  // A constant curve keeps the bits of its float in the data word, so they are reinterpreted and
  // not converted.
  if (r.kind == uint8_t(math::CurveKind::kConstant)) return std::bit_cast<float>(uint32_t(r.data));
  return math::CurveEvaluate(curve, kDeviceConstantA);
}

// A colour register: the level's colour, or with the set's source bit record 0's parameter id
// (its constant, or its curves at device constant A with device constant B as the fourth). A set
// whose record 0 lacks that parameter takes the level's colour too: the register is the draw's
// own, and keeping it as it was drew the batch in whatever colour the last program left there.
void SetColourConstant(uint32_t set, uint32_t source_bit, const be<float>* level_colour, uint8_t id, uint32_t reg,
                       uint32_t scratch) {
  ShaderConstant& c = GuestRef<ShaderConstant>(scratch);
  const bool from_record = (uint32_t(GuestRef<MaterialSet>(set).flags_word) & source_bit) != 0;
  // A parameter of 0 stands both for a set that does not ask for record 0 and for a record without
  // the id, so the two share the fallback below.
  const uint32_t param = from_record ? FindElementAt20(MaterialSetRecord(set, 0), id) : 0;
  if (param == 0) {
    for (int i = 0; i < 4; ++i) c.v[i] = float(level_colour[i]);
    SetPsConstantsCached(reg, scratch, 1);
    return;
  }
  const scene::ParamElement& h = GuestRef<scene::ParamElement>(param);
  const uint32_t values = param + uint32_t(sizeof(scene::ParamElement));
  // For an element with curves this is also the number of curves stored one after another behind
  // the header.
  const uint32_t layout = scene::ElementType(h);
  if (layout == 0) {
    if (h.count == 0) return;
    const ShaderConstant& v = GuestRef<ShaderConstant>(values);
    for (int i = 0; i < 4; ++i) c.v[i] = float(v.v[i]);
  } else if (scene::ElementHasCurves(h)) {
    // Components past the item's curves take device constant A.
    for (uint32_t i = 0; i < 3; ++i) c.v[i] = i < layout ? CurveValue(values + i * scene::kElementCurveSize) : kDeviceConstantA;
    c.v[3] = kDeviceConstantB;
  } else {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "DrawObjectBatches: parameter {} of set {:#010x} holds no values", id,
                             set);
    return;
  }
  SetPsConstantsCached(reg, scratch, 1);
}

uint32_t Sampler7Texture(const SceneRenderer& r) {
  uint32_t record = r.sampler7_source;
  // Follows the chain two steps to its third record. A chain of one or two records ends at 0, and
  // so does the result.
  for (int step = 0; step < 2 && record != 0; ++step) record = GuestRef<SamplerSourceRecord>(record).next;
  return record != 0 ? uint32_t(GuestRef<TextureRecord>(record).texture) : 0;
}

template <uint32_t N>
void InvalidateCache(BindingCache<N>& cache) {
  // The count is clamped to the array's size because it bounds the writes. The count itself is
  // left as it was.
  const uint32_t count = std::min<uint32_t>(cache.count, N);
  for (uint32_t i = 0; i < count; ++i) cache.entries[i] = kUncachedSampler;
}

}  // namespace

uint32_t RenderObjectResourceOrDefault(uint32_t set) {
  const MaterialSet& s = GuestRef<MaterialSet>(set);
  if (s.resource != 0u) return s.resource;
  // The record count is tested before record 0 is addressed, since an empty set has no options to
  // read.
  if (*g_default_resource_switch == 0 || s.record_count == 0) return 0;
  const uint32_t flags = GuestRef<MaterialRecord>(MaterialSetRecord(set, 0)).options;
  // Either of the two option bits is enough to refuse the default: 0x800 alone gives 0, which
  // makes DrawObjectBatches skip the batch unless it has an override.
  return (flags & kNoDefaultResource) == 0 ? uint32_t(*g_default_resource) : 0;
}

void SetPsConstantsCached(uint32_t first, uint32_t values, uint32_t count) {
  const uint32_t device = CurrentGpuDevice();
  // A count other than 1, zero included, goes to the console call without the register check
  // below.
  if (count != 1) {
    orvix::console::GpuSetPixelShaderConstants(device, first, values, count);
    return;
  }
  // The shadow holds pixel registers from kGpuPixelConstantFirst up, so the difference is how many
  // there are. A larger first would write past the end of the register range.
  if (device == 0 || first >= orvix::console::kGpuConstantRegisterCount - orvix::console::kGpuPixelConstantFirst) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "SetPsConstantsCached: no pixel register {} on device {:#010x}", first,
                             device);
    return;
  }
  ConstantShadowWrite(device, orvix::console::kGpuPixelConstantFirst + first, values);
}
TARN_GUEST_FUNCTION(SetPsConstantsCached);

uint8_t DrawObjectBatches(uint32_t set, uint8_t record_index, uint32_t object, uint32_t lights, uint32_t centre_matrix,
                          uint8_t lights_count, float alpha, uint32_t resource_override) {
  const MaterialSet& s = GuestRef<MaterialSet>(set);
  if (record_index >= s.record_count) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "DrawObjectBatches: set {:#010x} has {} records, not {}", set,
                             s.record_count, record_index);
    return 0;
  }
  const uint32_t record = MaterialSetRecord(set, record_index);
  // The bindings come first, so a refusal here ends the batch before the pass record or any
  // constant is touched by the code below.
  if (BatchApplyBindings(record, object, lights, alpha) == 0) return 0;

  PassLightSet& pass = GuestRef<PassLightSet>(lights);
  // These locals live in guest memory because the helpers take guest addresses, not host pointers.
  bridge::GuestStackFrame frame;
  auto key_pair = frame.Local<ShaderKey>();
  auto scratch = frame.Local<ShaderConstant>();
  auto blend = frame.Local<be<float>>();
  be<uint32_t>& key = key_pair->word0;
  // Only three switches are known at this point. ObjectLightsGather gets the key's address, and
  // the mode and nearest bits are read back after that call.
  key = ((pass.lighting_flags & kRestrictedLighting) != 0 ? ShaderKeyBits::kRestricted : 0u) |
        ((*g_render_option_byte & 1) != 0 ? ShaderKeyBits::kDefineSwitch : 0u) |
        ((*g_scene_pass_switch & 1) != 0 ? ShaderKeyBits::kScenePass : 0u);
  key_pair->word1 = 0;
  for (auto& v : scratch->v) v = 4.0f * kDeviceConstantA;
  *blend = kDeviceConstantA;

  uint32_t resource = RenderObjectResourceOrDefault(set);
  uint32_t level = 0;
  // With an override, or without an object, no level is selected: level stays 0 and blend keeps
  // device constant A, which later reaches the fourth component of pixel c9.
  if (resource_override != 0) {
    resource = resource_override;
  } else {
    if (resource == 0) return 0;
    if (object != 0) level = uint32_t(LodSelectByDistance(resource, object, blend.address()));
  }
  // A level past the resource's four is the selection's fault: draw the last.
  level = std::min<uint32_t>(level, kMaterialGraphCount - 1);
  const uint32_t level_record = MaterialGraphAddress(resource, level);

  ObjectLightsGather(set, object, lights, centre_matrix, key_pair.address(), scratch.address(), lights_count);

  uint32_t m = (uint32_t(key) & ShaderKeyBits::kModeMask) >> ShaderKeyBits::kModeShift;
  // A result of 0 discards the mode found in the key. Otherwise the reference's low two bits
  // decide: 1 gives mode 2, 2 and 3 give mode 1, and 0 keeps the key's mode.
  if (scene::ScenePassSetPsConstants(pass.reference, s.flags_byte) == 0) {
    m = 0;
  } else {
    switch (GuestRef<PassReferenceRecord>(pass.reference).mode & kModeBits) {
      case 1: m = 2; break;
      case 2:
      case 3: m = 1; break;
      default: break;
    }
  }
  const RenderObject* o = object != 0 ? &GuestRef<RenderObject>(object) : nullptr;
  // These rules outrank the reference. If it gave mode 2 but the object's kLightListLive bit is
  // clear and lighting is not restricted, m drops to 0; restricted lighting keeps 2.
  if ((uint32_t(key) & ShaderKeyBits::kScenePass) != 0) {
    m = 1;
  } else if ((uint32_t(key) & ShaderKeyBits::kRestricted) == 0 && (o == nullptr || (uint32_t(o->flags) & kLightListLive) == 0)) {
    m = 0;
  }
  SetMode(key, m);

  DistanceSwitch distance;
  // The pass must both allow shadows and have them on, and there must be an object whose distance
  // and box can be examined.
  if ((uint32_t(pass.shadow_word) & kShadowAllowed) != 0 && (uint32_t(pass.second_word) & PassSecondBits::kShadows) != 0 &&
      o != nullptr) {
    distance = ChooseDistanceMode(pass, *o);
  }
  // This runs after the gather so that it overrides the gathered counts. The light count of 1
  // stays in the caller's pass record after the return.
  if ((uint32_t(key) & ShaderKeyBits::kScenePass) != 0) {
    key = uint32_t(key) & ~ShaderKeyBits::kPixelCounts;
    pass.light_count = 1;
    pass.shadow_word = uint32_t(pass.shadow_word) & ~kShadowAllowed;
  }

  const uint32_t device = CurrentGpuDevice();
  auto bools = frame.Local<std::array<be<uint32_t>, kPixelBoolCount>>();
  (*bools)[0] = (uint32_t(pass.second_word) & PassSecondBits::kVertexBool0) != 0 ? 1u : 0u;
  // Slot 0 serves the vertex switch first and is then refilled for the pixel set, so this call has
  // to precede the assignments below.
  orvix::console::GpuSetIntConstantsA(device, 0, bools.address(), 1);
  // Slots 3 and 4 count upwards: a nearest of 1 sets slot 3 alone, and 2 or more sets both.
  const uint32_t nearest = uint32_t(key) >> ShaderKeyBits::kNearestShift;
  (*bools)[0] = (uint32_t(key) & ShaderKeyBits::kDefineSwitch) != 0 ? 1u : 0u;
  (*bools)[1] = m == 1 ? 1u : 0u;
  (*bools)[2] = m == 2 ? 1u : 0u;
  (*bools)[3] = nearest >= 1 ? 1u : 0u;
  (*bools)[4] = nearest >= 2 ? 1u : 0u;
  orvix::console::GpuSetIntConstantsB(device, 0, bools.address(), kPixelBoolCount);

  const uint8_t bound = ProgramSetBind(level_record, lights, key_pair->word0);
  // Undone before the result is tested, so that a failed bind also hands the pass record back with
  // its bits restored.
  UndoDistanceSwitch(pass, distance);
  if (bound == 0) return 0;

  const uint32_t record_device = *g_device_record_pointer;
  ShaderConstant& c = *scratch;
  c.v[0] = alpha;
  c.v[1] = kDeviceConstantA;
  c.v[2] = kDeviceConstantA;
  c.v[3] = kBatchConstantG1;
  SetPsConstantsCached(kBatchParamRegister, scratch.address(), 1);
  // Vertex constants go through the device record's pointer, while SetPsConstantsCached looks up
  // the current device by itself.
  SetVsConstantsCached(record_device, kVertexBatchParamRegister, scratch.address(), 1);
  for (int i = 0; i < 4; ++i) c.v[i] = kBatchConstantG2[i];
  SetVsConstantsCached(record_device, kBatchParamRegister, scratch.address(), 1);

  const MaterialGraph& lr = GuestRef<MaterialGraph>(level_record);
  // The level's colours 0, 1 and 2 land in pixel registers 2, 0 and 1. Each call overwrites
  // scratch, so nothing may be kept there across them.
  SetColourConstant(set, BatchColourSources::kColour1, lr.colours[0], kParamColour1, kPixelColour1, scratch.address());
  SetColourConstant(set, BatchColourSources::kColour2, lr.colours[1], kParamColour2, kPixelColour2, scratch.address());
  SetColourConstant(set, BatchColourSources::kColour3, lr.colours[2], kParamColour3, kPixelColour3, scratch.address());

  ObjectLightsUpload();

  const uint32_t renderer = *g_renderer;
  SceneRenderer* r = renderer != 0 ? &GuestRef<SceneRenderer>(renderer) : nullptr;
  orvix::console::GpuSetTexture(device, kSampler7, r != nullptr ? Sampler7Texture(*r) : 0);

  // Row 0 of the reference matrix fills c3 whole. Row 1 gives c9 three components, and the level
  // blend takes the fourth.
  if (pass.reference != 0u) {
    const math::Matrix44& ref = GuestRef<PassReferenceRecord>(pass.reference).matrix;
    for (int i = 0; i < 4; ++i) c.v[i] = float(ref.m[0][i]);
    SetPsConstantsCached(kPixelReferenceRow, scratch.address(), 1);
    for (int i = 0; i < 3; ++i) c.v[i] = float(ref.m[1][i]);
    c.v[3] = float(*blend);
    SetPsConstantsCached(kPixelReferenceRest, scratch.address(), 1);
  }
  // Reached only on success, after sampler 7 has been set on the device directly; the early
  // returns leave both caches alone.
  if (r != nullptr) {
    InvalidateCache(r->sampler_cache_a);
    InvalidateCache(r->sampler_cache_b);
  }
  return 1;
}

}  // namespace tarn::render
