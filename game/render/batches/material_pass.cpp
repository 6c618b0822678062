/*
 * Turns a material, a draw environment and an optional object into device state for one pass.
 * MaterialPassSetupOn builds a two-word shader key, asks the pixel table for a variant, takes the
 * lights that variant covers off the key and asks the vertex table with the rest. The lights then
 * go the same way: pixel slots first, vertex slots next, and what is left is added to the light
 * sum. The two light id caches persist between passes and spare repeated register writes, so
 * MaterialPassStaticInit has to run before the first pass.
 */
#include "game/render/batches/material_pass.h"

#include <algorithm>
#include <array>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_array.h"
#include "game/core/guest_ref.h"
#include "game/render/batches/batch_constants.h"
#include "game/render/batches/batch_tables.h"
#include "game/render/batches/render_bindings.h"
#include "game/render/batches/shader_binding.h"
#include "game/render/batches/shader_key_table.h"
#include "game/render/batches/texture_transform.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/lights/light_slots.h"
#include "game/render/material_param_block.h"
#include "game/render/material_record.h"
#include "game/render/object_batches.h"
#include "game/render/render_object.h"
#include "game/scene/shadows/light_accumulation.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<int32_t>> g_lighting_mode_word{"render.lighting_mode_word"};
bridge::PlacedGuestGlobal<orvix::be<float>> g_pixel_light_fade_start{"render.pixel_light_fade_start"};
bridge::PlacedGuestGlobal<orvix::be<float>> g_pixel_light_fade_end{"render.pixel_light_fade_end"};
bridge::PlacedGuestGlobal<LightRegisterBases> g_ps_light_registers{"render.ps_light_registers"};
bridge::PlacedGuestGlobal<LightRegisterBases> g_vs_light_registers{"render.vs_light_registers"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_vs_light_sum_register{"render.vs_light_sum_register"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_tex_transform_registers[2] = {
    bridge::PlacedGuestGlobal<orvix::be<uint32_t>>{"render.tex_transform_register0"},
    bridge::PlacedGuestGlobal<orvix::be<uint32_t>>{"render.tex_transform_register1"}};
bridge::PlacedGuestGlobal<orvix::be<uint16_t>[kLightSlotCount]> g_ps_light_id_cache{"render.ps_light_id_cache"};
bridge::PlacedGuestGlobal<orvix::be<uint16_t>[kLightSlotCount]> g_vs_light_id_cache{"render.vs_light_id_cache"};
bridge::PlacedGuestGlobal<uint8_t> g_renderer_pixel_shader_off{"render.renderer_pixel_shader_off"};

namespace {

using core::GuestRef;

// The register layout of the shader sources: each base leaves room for every slot of a stage.
constexpr uint32_t kPixelLightRegisters[kLightRegisterBases] = {100, 120, 140, 160};
// Bases lie 20 apart and a stage has 18 slots, so the last slot of the first base is register 117,
// short of 120. Both stages can use the same numbers because LightStage adds the stage's own first
// register.
constexpr uint32_t kVertexLightRegisters[kLightRegisterBases] = {100, 120, 140, 160};

void SetBases(LightRegisterBases& out, const uint32_t (&bases)[kLightRegisterBases]) {
  out.a = bases[0];
  out.b = bases[1];
  out.c = bases[2];
  out.d = bases[3];
}
// The light slots end at 160 + 17 = 177. The sum fills kLightSumRegisters (6) registers, 180 to
// 185, which is why the texture transforms start at 186.
constexpr uint32_t kVertexLightSumRegister = 180;
constexpr uint32_t kTexTransformRegister0 = 186;
constexpr uint32_t kTexTransformRegister1 = 188;
// Both fade limits are compared with view_distance_squared, so they are squares: the fade runs
// from 20 to 30 units.
constexpr float kPixelLightFadeStart = 400.0f;
constexpr float kPixelLightFadeEnd = 900.0f;

// Key word 0 holds count P in bits 2 to 4, Q in bits 5 to 7 and R in bits 8 and 9.
constexpr uint32_t kCountShiftP = 2, kCountShiftQ = 5, kCountShiftR = 8;
constexpr uint32_t kCountMaskPQ = 7, kCountMaskR = 3;

// The value is masked, so it can't spill into a neighbouring count, but it wraps: 0 - 1 would be
// stored as 7 in P or Q and as 3 in R.
uint32_t WithCount(uint32_t word, uint32_t shift, uint32_t mask, uint32_t value) {
  return (word & ~(mask << shift)) | ((value & mask) << shift);
}
uint32_t WithP(uint32_t w, uint32_t v) { return WithCount(w, kCountShiftP, kCountMaskPQ, v); }
uint32_t WithQ(uint32_t w, uint32_t v) { return WithCount(w, kCountShiftQ, kCountMaskPQ, v); }
uint32_t WithR(uint32_t w, uint32_t v) { return WithCount(w, kCountShiftR, kCountMaskR, v); }

// All bits of kSpecialLightFlags must be set; a directional light with just some of them is
// treated as an ordinary one.
bool IsSpecial(const LoadedRecord& l) {
  return l.type == scene::kDirectionalLightKind && (l.flags & scene::kSpecialLightFlags) == scene::kSpecialLightFlags;
}

// The two stages' light slots, written into the pass's device: the device is found once a pass,
// not once a register.
struct LightStage {
  const LightRegisterBases& bases;
  orvix::be<uint16_t>* cache;
  uint32_t device;
  uint32_t first;  // the stage's first constant register
  // One register of the stage, as SetVsConstantsCached and SetPsConstantsCached write one.
  void set(uint32_t reg, uint32_t data) const {
    // The vertex stage starts at 0, so a reg of kGpuPixelConstantFirst or more would land among
    // the pixel constants.
    if (device == 0 || reg >= orvix::console::kGpuPixelConstantFirst) {
      ORVIX_LOG_ERROR(core::CoreLog(), "MaterialPassSetup: no light register {} of stage {} on device {:#010x}", reg,
                      first, device);
      return;
    }
    ConstantShadowWrite(device, first + reg, data);
  }
};

// light_count is a byte, so at most 255 lights index the 256 entries of used.
struct LightFrame {
  uint32_t lights;  // the environment's pointer array
  uint32_t count;
  const orvix::be<uint32_t>* table;  // the same in host memory when it lies in one span, else null
  std::array<uint8_t, 256> used;  // the first count cleared at the start: only those are read
  // Lights that no slot has taken. Null entries of the array stay counted, so the light sum has to
  // skip them itself.
  uint32_t remaining = 0;
  float distance = 0.0f;
};

// The pass walks the lights several times: the array is translated once.
uint32_t LightAt(const LightFrame& f, uint32_t i) {
  return f.table != nullptr ? uint32_t(f.table[i]) : uint32_t(GuestRef<orvix::be<uint32_t>>(f.lights + 4 * i));
}
// 0 (logged) for a slot past the table: a light without a slot has no block to upload.
uint32_t LightBlock(const LoadedRecord& l) {
  const uint32_t block = RecordSlotMatrix(l.slot);
  if (block == 0) ORVIX_LOG_ERROR(core::CoreLog(), "MaterialPassSetup: light slot {} has no constant block", uint32_t(l.slot));
  return block;
}

// Free slots of each kind in one variant: kind 1 in Q, kind 2 in P, kind 3 in R.
struct FreeSlots {
  uint32_t q, p, r;
  // Returns a pointer so that the caller can count the slot down; an unknown kind gets null and is
  // passed over.
  uint32_t* of(uint8_t kind) {
    switch (kind) {
      case scene::kPointLightKind: return &q;
      case scene::kSpotLightKind: return &p;
      case scene::kDirectionalLightKind: return &r;
      default: return nullptr;
    }
  }
};
// The initialisers follow the member order q, p, r, not the order of the counts in the key.
FreeSlots SlotsOf(uint32_t word0) { return {KeyCountQ(word0), KeyCountP(word0), KeyCountR(word0)}; }

// One light into slot of the stage, unless the slot still holds its values.
void UploadLight(const LightStage& stage, uint32_t slot, uint32_t light) {
  if (slot >= kLightSlotCount) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MaterialPassSetup: no light slot {}", slot);
    return;
  }
  const LoadedRecord& l = GuestRef<LoadedRecord>(light);
  // Just the light's slot number is compared, so a light whose colour changed under the same
  // number causes no new write here.
  if (stage.cache[slot] == l.slot) return;
  const uint32_t block = LightBlock(l);
  // Leaving before the cache is changed keeps the cached id in step with the registers, which
  // still hold the earlier light.
  if (block == 0) return;
  stage.cache[slot] = l.slot;
  const uint32_t colour = light + uint32_t(offsetof(LoadedRecord, current_colour));
  const uint32_t falloff = light + uint32_t(offsetof(LoadedRecord, linear_falloff));
  // A point light has no direction, and a directional light has neither position nor falloff; the
  // registers for those keep what an earlier light left there.
  if (l.type != scene::kPointLightKind) stage.set(stage.bases.b + slot, block + kLightBlockDirection);
  if (l.type != scene::kDirectionalLightKind) stage.set(stage.bases.a + slot, block + kLightBlockPosition);
  stage.set(stage.bases.c + slot, colour);
  if (l.type != scene::kDirectionalLightKind) stage.set(stage.bases.d + slot, falloff);
}

// The split light's colour times weight, in a register of the guest stack.
void UploadScaledColour(const LightStage& stage, uint32_t reg, const LoadedRecord& l, float weight) {
  bridge::GuestStackFrame frame;
  const bridge::GuestLocal<scene::LightingVector> c = frame.Local<scene::LightingVector>();
  const LightColour& colour = l.current_colour;
  const float rgba[4] = {colour.r, colour.g, colour.b, colour.a};
  // Alpha is scaled too, so the pixel share w and the vertex share 1 - w add up to the full colour
  // in all four components.
  for (uint32_t i = 0; i < 4; ++i) c->v[i] = rgba[i] * weight;
  stage.set(reg, c.address());
}

// With kPositionOnly set, transform points straight at a position; otherwise it points at a matrix
// whose row 3 is the position.
uint32_t ObjectPositionAddress(uint32_t object) {
  const RenderObject& o = GuestRef<RenderObject>(object);
  return o.transform + ((o.flags & RenderObjectFlags::kPositionOnly) ? 0u : uint32_t(offsetof(math::Matrix44, m[3][0])));
}

// Must follow both slot loops, since it relies on their final used marks and remaining count. With
// nothing left the environment's block goes to the device as it is.
void UploadLightSum(uint32_t device, uint32_t object, const DrawEnvironment& env, const LightFrame& f) {
  const uint32_t block = env.light_sum;
  if (block == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MaterialPassSetup: the environment has no light-sum block");
    return;
  }
  if (f.remaining == 0) {
    orvix::console::GpuSetVertexShaderConstants(device, *g_vs_light_sum_register, block, kLightSumRegisters);
    return;
  }
  // The additions go into a copy on the guest stack, so that this draw's leftover lights don't
  // pile up in the environment's block.
  bridge::GuestStackFrame frame;
  const bridge::GuestLocal<scene::LightingVectors> sum = frame.Local<scene::LightingVectors>();
  *sum = GuestRef<scene::LightingVectors>(block);
  if (object != 0) {
    // The adders receive just the sum and the light, so the point being lit has to be in the sum
    // before the loop starts.
    sum->lit_point = GuestRef<math::Vec3>(ObjectPositionAddress(object));
  } else {
    ORVIX_LOG_ERROR(core::CoreLog(), "MaterialPassSetup: lights left for the light sum of a draw without an object");
  }
  for (uint32_t i = 0; i < f.count; ++i) {
    const uint32_t light = LightAt(f, i);
    // A used light already shines through its own slot; adding it here would count it twice.
    if (f.used[i] == 1 || light == 0) continue;
    switch (GuestRef<LoadedRecord>(light).type) {
      case scene::kPointLightKind: scene::LightingAddPoint(sum.address(), light); break;
      case scene::kSpotLightKind: scene::LightingAddSpot(sum.address(), light); break;
      case scene::kDirectionalLightKind: scene::LightingAddDirectional(sum.address(), light); break;
      default: break;
    }
  }
  orvix::console::GpuSetVertexShaderConstants(device, *g_vs_light_sum_register, sum.address(), kLightSumRegisters);
}

// Stored word 0 of the table's entry index.
uint32_t StoredKeyWord0(uint32_t table, uint32_t index) {
  return GuestRef<ShaderKey>(ShaderKeyTableKey(GuestRef<ShaderKeyTable>(table), index)).word0;
}

// The list's elements and their count, none for no list.
struct ParamElements {
  uint32_t first = 0, count = 0;
};
ParamElements ElementsOf(uint32_t list) {
  if (list == 0) return {};
  // The elements follow the list header directly in memory.
  return {list + uint32_t(sizeof(ParamElementList)), GuestRef<ParamElementList>(list).item_count};
}

}  // namespace

void MaterialPassStaticInit() {
  SetBases(*g_ps_light_registers, kPixelLightRegisters);
  SetBases(*g_vs_light_registers, kVertexLightRegisters);
  *g_vs_light_sum_register = kVertexLightSumRegister;
  *g_tex_transform_registers[0] = kTexTransformRegister0;
  *g_tex_transform_registers[1] = kTexTransformRegister1;
  *g_pixel_light_fade_start = kPixelLightFadeStart;
  *g_pixel_light_fade_end = kPixelLightFadeEnd;
  // A cache full of zeros would match a light whose slot number is 0 and skip its first upload.
  LightIdCachesReset();
}
TARN_GUEST_FUNCTION(MaterialPassStaticInit);

void LightIdCachesReset() {
  for (uint32_t s = 0; s < kLightSlotCount; ++s) {
    (*g_ps_light_id_cache)[s] = kNoCachedLight;
    (*g_vs_light_id_cache)[s] = kNoCachedLight;
  }
}

uint32_t MaterialPassSetup(uint32_t material, uint32_t object, uint32_t environment, float time) {
  return MaterialPassSetupOn(CurrentGpuDevice(), material, object, environment, time);
}
TARN_GUEST_FUNCTION(MaterialPassSetup);

// The numbered steps depend on their order: each find sees the key as the steps before it left it.
// material and environment are read without a check for 0.
uint32_t MaterialPassSetupOn(uint32_t device, uint32_t material, uint32_t object, uint32_t environment, float time) {
  const MaterialRecord& m = GuestRef<MaterialRecord>(material);
  const DrawEnvironment& env = GuestRef<DrawEnvironment>(environment);
  const uint32_t a = env.options_a, b = env.options_b, options = m.options;
  LightFrame f;
  f.lights = env.lights;
  f.count = f.lights != 0 ? uint32_t(env.light_count) : 0u;
  f.table = core::GuestArrayInOneSpan<const orvix::be<uint32_t>>(f.lights, f.count);
  std::fill_n(f.used.begin(), f.count, uint8_t{0});
  // Without an object the distance is 0, below the start-up fade start of 400, so the special
  // light is neither split nor dropped from the pixel side.
  f.distance = object != 0 ? float(GuestRef<RenderObject>(object).view_distance_squared) : kMatrixZero;
  const float d = f.distance, fade_start = *g_pixel_light_fade_start, fade_end = *g_pixel_light_fade_end;
  const int32_t mode = *g_lighting_mode_word;

  // 1, 2: the key, the lighting bit and the special light.
  uint32_t w0 = (a & DrawOptionBitsA::kKeyBits) | (options & MaterialKeyBits::kOptions);
  // w0 now also holds the counts P, Q and R, which lie within kKeyBits: they come from the
  // caller's options_a and aren't counted from the light array.
  if ((options & MaterialKeyBits::kLitOption) && f.count != 0) w0 |= MaterialKeyBits::kLitOption;
  uint32_t w1 = b;
  const bool special_allowed = (a & DrawOptionBitsA::kSpecialLight) && (b & DrawOptionBitsB::kSpecialLight);
  const auto scan = [&f]() {
    bool found = false;
    for (uint32_t i = 0; i < f.count; ++i) {
      const uint32_t light = LightAt(f, i);
      if (light != 0 && IsSpecial(GuestRef<LoadedRecord>(light))) found = true;
    }
    return found;
  };
  bool special = false;
  // From mode 1 up, any light entry makes the key lit. Below that it takes an allowed special
  // light nearer than fade_end: at 899 the key is lit, at 900 it isn't.
  if (f.count != 0 && mode >= 1) {
    w0 |= PassKeyBits::kLit;
    if (special_allowed) special = scan();
  } else {
    // kLit lies within kKeyBits, so options_a may have brought it in.
    w0 &= ~PassKeyBits::kLit;
    if (special_allowed && d < fade_end && f.count != 0 && scan()) {
      special = true;
      w0 |= PassKeyBits::kLit;
    }
  }

  // 3: the device may ask for no pixel shader; so may the renderer for some keys.
  bool suppress = false;
  if (env.query_flags & kDrawQueryDevice) suppress = DeviceStateGet(device, kPixelShaderQueryState) == 0;
  // The shadow mode bits come from the material's options. Either of them blocks this second
  // reason, but not a suppression the device asked for.
  if ((w0 & DrawOptionBitsA::kNoPixelShader) && *g_renderer_pixel_shader_off != 0 &&
      (w0 & PassKeyBits::kShadowModes) == 0) {
    suppress = true;
  }

  // The finds copy the key into their own: it stays in host memory.
  const auto current_key = [&]() { return ShaderKey{w0, w1}; };

  // 4: the pixel side.
  uint32_t kp = 0;
  bool reduced = false;
  if (suppress) {
    orvix::console::GpuBindShaderA(device, 0);
  } else {
    if (special && d >= fade_end) {
      // From fade_end on, the special light is left to the vertex side. With R 2 the pixel find
      // asks for 1, and step 5 gives the light back to the vertex key.
      reduced = true;
      w1 &= ~PassKeyBits::kReducedSpecial;
      w0 &= ~DrawOptionBitsA::kSpecialLight;
      w0 = WithR(w0, KeyCountR(w0) - 1);
    }
    if ((w0 & PassKeyBits::kLit) && mode != 0 && (KeyCountQ(w0) != 0 || KeyCountP(w0) != 0)) {
      w1 |= PassKeyBits::kPerPixelLights;
    }
    const uint32_t table = *g_batch_tables[kPixelShaderTable];
    if (table == 0) return 0;
    // The key is built afresh for each find, because w0 and w1 change between them.
    const uint32_t i = PixelShaderFind(table, current_key());
    if (ShaderKeyTableShader(table, i) == 0) return 0;
    // The counts that matter from here on are those of the entry found, not those asked for.
    // Without a pixel shader kp stays 0, so nothing is subtracted and the pixel light loop is
    // skipped.
    kp = StoredKeyWord0(table, i);
    const ParamElements e = ElementsOf(m.pixel_params);
    PixelShaderBindConstantsOn(device, table, i, e.first, e.count, time);
  }

  // 5: what the pixel variant does not take is left to the vertex variant.
  bool split = false;
  w0 = WithR(w0, KeyCountR(w0) - KeyCountR(kp));
  // Past fade_start the special light needs a vertex slot as well. At 650 with R 1 and a pixel
  // variant that takes it, R falls to 0 and returns to 1.
  if (special && d > fade_start) {
    w0 = WithR(w0, KeyCountR(w0) + 1);
    split = true;
  }
  // With Q 5 and a pixel variant that takes 3 point lights, the vertex find asks for 2.
  w0 = WithQ(w0, KeyCountQ(w0) - KeyCountQ(kp));
  w0 = WithP(w0, KeyCountP(w0) - KeyCountP(kp));

  // 6: the vertex side.
  const bool vertex_side = (b & DrawOptionBitsB::kNoVertexSide) == 0;
  uint32_t kv = 0;
  if (vertex_side) {
    const uint32_t table = *g_batch_tables[kVertexShaderTable];
    if (table == 0) return 0;
    const uint32_t i = VertexShaderFind(table, current_key());
    if (ShaderKeyTableShader(table, i) == 0) return 0;
    kv = StoredKeyWord0(table, i);
    const ParamElements e = ElementsOf(GuestRef<MaterialRecord>(material).vertex_params);
    VertexShaderBindConstantsOn(device, table, i, e.first, e.count, time);
  }

  // 7: texture transforms; the second uses the first entry when the first transform is absent.
  const uint8_t channels = GuestRef<MaterialRecord>(material).flags;
  uint32_t k = 0;
  if (channels & MaterialRecordFlags::kChannel0) {
    TextureTransformUpload(material, 0, *g_tex_transform_registers[0], time);
    k = 1;
  }
  // The register doesn't follow the entry: with kChannel1 alone, entry 0 goes to the second
  // transform's register, 188.
  if (channels & MaterialRecordFlags::kChannel1) TextureTransformUpload(material, k, *g_tex_transform_registers[1], time);

  // 8, 9: the pixel lights.
  f.remaining = f.count;
  const LightStage pixel{*g_ps_light_registers, *g_ps_light_id_cache, device, orvix::console::kGpuPixelConstantFirst};
  const LightStage vertex{*g_vs_light_registers, *g_vs_light_id_cache, device, 0};
  // s and t are the next free pixel and vertex slots. They run across all kinds in array order, so
  // a point, a directional and a point light fill slots 0, 1 and 2.
  uint32_t s = 0, t = 0;
  if (f.count != 0 && (kp & PassKeyBits::kLit)) {
    FreeSlots free = SlotsOf(kp);
    for (uint32_t i = 0; i < f.count; ++i) {
      const uint32_t light = LightAt(f, i);
      if (light == 0) continue;
      const LoadedRecord& l = GuestRef<LoadedRecord>(light);
      uint32_t* left = free.of(l.type);
      // A light that finds no free slot stays unused and is offered to the vertex loop, then to
      // the light sum.
      if (left == nullptr || *left == 0) continue;
      const bool is_special = IsSpecial(l);
      // Tested before the slot is counted down, so the skipped light doesn't use up room that
      // another directional light could take.
      if (is_special && reduced) continue;
      --*left;
      f.used[i] = 1;
      --f.remaining;
      if (is_special && split) {
        // The pixel share falls linearly: at 525 it is 375 / 500 = 0.75, leaving 0.25 for the
        // vertex stage. Here d lies strictly between the two limits, so the divisor is positive
        // and w stays between 0 and 1.
        const float w = float(float(fade_end - d) / float(fade_end - fade_start));
        const uint32_t block = LightBlock(l);
        if (block == 0) continue;
        const uint32_t direction = block + kLightBlockDirection;
        if (s < kLightSlotCount) {
          pixel.set(pixel.bases.b + s, direction);
          UploadScaledColour(pixel, pixel.bases.c + s, l, w);
          // The slot holds a scaled colour, so no light id may match it; otherwise a later pass
          // would reuse the faded values as the full light.
          pixel.cache[s] = kNoCachedLight;
        }
        ++s;
        // The vertex share goes to slot 0, and raising t makes the vertex loop start at slot 1.
        vertex.set(vertex.bases.b, direction);
        UploadScaledColour(vertex, vertex.bases.c, l, kMatrixUnit - w);
        ++t;
        // The vertex variant's R includes the split light, so its place is taken off before the
        // free slots are counted.
        kv = WithR(kv, KeyCountR(kv) - 1);
        vertex.cache[0] = kNoCachedLight;
        continue;
      }
      UploadLight(pixel, s, light);
      ++s;
    }
  }

  // 10: the vertex lights.
  if (vertex_side && f.count != 0) {
    FreeSlots free = SlotsOf(kv);
    for (uint32_t i = 0; i < f.count; ++i) {
      const uint32_t light = LightAt(f, i);
      if (f.used[i] == 1 || light == 0) continue;
      uint32_t* left = free.of(GuestRef<LoadedRecord>(light).type);
      // Lights beyond the vertex variant's counts stay unused, which leaves them for the light
      // sum.
      if (left == nullptr || *left == 0) continue;
      --*left;
      f.used[i] = 1;
      --f.remaining;
      UploadLight(vertex, t, light);
      ++t;
    }
  }

  // 11: the light sum.
  if (vertex_side && (a & DrawOptionBitsA::kNoLightSum) == 0) UploadLightSum(device, object, env, f);

  // 12: render states and texture stages.
  BatchApplyBindingsOn(device, material, environment);
  return 1;
}

}  // namespace tarn::render
