#include "game/render/object_lights.h"

#include <atomic>
#include <cfloat>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_point.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/lights/light_slots.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/map/view_draw_services.h"
#include "game/render/object_batches.h"
#include "game/render/object_light_links.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<LightStaging> g_light_staging{"render.light_staging"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_shadow_light{"render.shadow_light"};
bridge::PlacedGuestGlobal<ShaderConstant> g_shadow_origin{"render.shadow_origin"};
bridge::PlacedGuestGlobal<orvix::be<float>> g_shadow_far{"render.shadow_far"};
bridge::PlacedGuestGlobal<orvix::be<float>> g_shadow_near{"render.shadow_near"};
bridge::PlacedGuestGlobal<uint8_t> g_lighting_off{"render.lighting_off"};

namespace {

std::atomic<uint64_t> g_lights_gathered{0};

using core::GuestRef;

// The box centre is (minimum + maximum) times this.
constexpr float kBoxCentreScale = 0.5f;
// No light farther than this (squared) is the nearest.
constexpr float kNearestSearchLimit = FLT_MAX;
// The nearest light's weight: above 1 it is this, and at or below 0 the second.
constexpr float kNearestWeightAbove = 1.0f;
constexpr float kNearestWeightBelow = 0.0f;
// A directional light is placed this far from the object, against its axis: far past the world, so
// that the direction to it is the light's own wherever a vertex stands.
constexpr float kDirectionalDistance = 1.0e5f;
// A directional light's attenuation is (-1/K1, -K2/K1, -1/K3, -K4/K3): no fall-off over the
// distances of the world.
constexpr double kDirectionalK1 = 1.0e8;
constexpr float kDirectionalK2 = 0.0f;
constexpr double kDirectionalK3 = 1.0;
constexpr float kDirectionalK4 = 0.0f;
// The shadow origin: the reference matrix's first row plus Q times its second and P times the
// light's shadow vector.
constexpr float kShadowOriginQ = 10.0f;
constexpr float kShadowOriginP = 50.0f;

// The generated vertex programs read how many lights each group holds here (group 1, 3, 2 and 4
// counts as floats): a slot past the count holds an earlier object's light.
constexpr uint32_t kLightCountsRegister = 9;
// And the view's translation below the object draw's three rows of its rotation (c16 to c18), so
// that the lights' world positions can be taken into view space.
constexpr uint32_t kViewTranslationRegister = 19;

struct LightGroups {
  static constexpr uint32_t kPointPosA = 10, kPointAttenA = 27, kPointColourA = 44;
  static constexpr uint32_t kSpotPosC = 61, kSpotAxisC = 71, kSpotConeC = 81, kSpotColourC = 91;
  static constexpr uint32_t kSpotPosD = 60, kSpotAxisD = 70, kSpotConeD = 80, kSpotColourD = 90;
  static constexpr uint32_t kPointPosB = 36, kPointAttenB = 44, kPointColourB = 52;
  static constexpr uint32_t kBoolA = 0, kBoolC = 5, kBoolD = 8, kBoolB = 0;
};

// What the lighting reads of a light. The scene's lights are the loaded light records, read
// here in one place: kind and group are the type and channel bytes, the world matrix is the slot's
// entry of the record matrix table (the world matrix table), the radii are the near and far
// ranges that the frame update turned into the fall-off pairs, the pixel share is the first
// range pair's factor (flag kFirstPairBelowUnit says it is below 1); the shadow vector (below) is
// the light's own axis.
struct Light {
  uint8_t kind;
  uint8_t group;
  uint16_t flags;
  uint32_t matrix;        // math::Matrix44 of the light itself, 0 for none
  uint32_t world_matrix;  // its entry of the world matrix table, 0 for none
  float cone[4];          // cone pair, then the squared-distance fall-off scale and offset
  float outer_radius, inner_radius, search_radius;
  float colour[4];
  float intensity;
  float pixel_share;
};

Light LightOf(uint32_t record) {
  const LoadedRecord& r = GuestRef<LoadedRecord>(record);
  Light l{};
  l.kind = r.type;
  l.group = r.state;
  l.flags = r.flags;
  l.matrix = r.matrix;
  l.world_matrix = RecordSlotMatrix(r.slot);
  l.cone[0] = r.cone_falloff.a;
  l.cone[1] = r.cone_falloff.b;
  l.cone[2] = -float(r.quadratic_falloff.a);
  l.cone[3] = r.quadratic_falloff.b;
  l.outer_radius = r.far_range;
  l.inner_radius = r.near_range;
  l.search_radius = r.outer_radius;
  l.colour[0] = r.colour.r, l.colour[1] = r.colour.g, l.colour[2] = r.colour.b, l.colour[3] = r.colour.a;
  l.intensity = r.intensity_factor;
  l.pixel_share = r.first_pair_factor;
  return l;
}

// The shadow vector: the light's own axis, the second row of its matrix; read for the shadow light
// alone, not with every light of a batch. Zero without a matrix.
math::Vec3f ShadowVector(const Light& l) {
  if (l.matrix == 0) return {0.0f, 0.0f, 0.0f};
  const math::Matrix44& own = GuestRef<math::Matrix44>(l.matrix);
  return {own.m[1][0], own.m[1][1], own.m[1][2]};
}

const math::Matrix44& WorldMatrix(const Light& l) { return GuestRef<math::Matrix44>(l.world_matrix); }

void SetKeyField(uint32_t key, uint32_t shift, uint32_t value) {
  orvix::be<uint32_t>& k = GuestRef<orvix::be<uint32_t>>(key);
  k = (uint32_t(k) & ~(0xFFu << shift)) | ((value & 0xFFu) << shift);
}

void SetRow3(ShaderConstant& c, const orvix::be<float>* row) {
  for (int i = 0; i < 3; ++i) c.v[i] = float(row[i]);
}

// Red, green and blue of the light's colour times factor; the fourth float is left as it was.
void SetScaledColour(ShaderConstant& c, const Light& l, float factor) {
  for (int i = 0; i < 3; ++i) c.v[i] = l.colour[i] * factor;
}

struct Attenuation {
  float scale, offset;
};
Attenuation RadiusAttenuation(const Light& l) {
  const float outer = l.outer_radius, inner = l.inner_radius;
  const float span = outer * outer - inner * inner;
  return {1.0f / span, -(inner * inner) / span};
}

void WritePointEntry(ShaderConstant& pos, ShaderConstant& atten, const Light& l) {
  SetRow3(pos, WorldMatrix(l).m[3]);
  const Attenuation a = RadiusAttenuation(l);
  atten.v[0] = a.scale;
  atten.v[1] = a.offset;
  atten.v[2] = l.cone[2];
  atten.v[3] = l.cone[3];
}

void WriteFullColour(ShaderConstant& c, const Light& l) {
  SetScaledColour(c, l, l.intensity);
  c.v[3] = l.colour[3];
}

struct Box {
  math::Vec3f centre;
  float diagonal;
};
Box BoxOf(uint32_t bounds) {
  const orvix::be<float>* b = &GuestRef<orvix::be<float>>(bounds);
  const float min[3] = {b[0], b[1], b[2]}, max[3] = {b[3], b[4], b[5]};
  const float d[3] = {max[0] - min[0], max[1] - min[1], max[2] - min[2]};
  return {{(min[0] + max[0]) * kBoxCentreScale, (min[1] + max[1]) * kBoxCentreScale,
           (min[2] + max[2]) * kBoxCentreScale},
          std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])};
}

bool InGroup(uint8_t group, uint16_t light_mask) {
  return group >= 1 && group <= kLightGroupCount && (light_mask >> (group - 1)) & 1u;
}

// The renderer light nearest to the box that may light the object (a later one wins a tie),
// handed to the view renderer; the nearest-light field of the key.
uint32_t NearestLight(const RenderObject& o, const Box& box) {
  const uint32_t renderer = *g_renderer;
  if (renderer == 0) return 0;
  const SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  float best = kNearestSearchLimit;
  uint32_t nearest = 0;
  const uint32_t count = r.light_count < kRendererLightSlots ? r.light_count : kRendererLightSlots;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t light = r.light_list[i];
    if (light == 0) continue;
    // Only the group, matrix, kind and reach: the whole of LightOf is read for the nearest alone.
    const LoadedRecord& l = GuestRef<LoadedRecord>(light);
    const uint32_t matrix = l.matrix;
    if (!InGroup(l.state, o.light_mask) || matrix == 0) continue;
    const float reach = l.type == kDirectionalLight ? 0.0f : float(l.outer_radius);
    const orvix::be<float>* p = GuestRef<math::Matrix44>(matrix).m[3];
    const float dx = p[0] - box.centre.x, dy = p[1] - box.centre.y, dz = p[2] - box.centre.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    const float limit = reach + box.diagonal;
    if (d2 <= limit * limit && d2 <= best) {
      best = d2;
      nearest = light;
    }
  }
  const uint32_t flag = r.light_flag != 0 ? 1 : 0;
  if (nearest == 0) {
    NearestLightNone(renderer);
    return flag;
  }
  const Light l = LightOf(nearest);
  const float outer = l.outer_radius;
  const float t = (outer * outer - best) * l.cone[2];
  const float v = t <= 1.0f ? t : kNearestWeightAbove;
  NearestLightShade(renderer, nearest, v > 0.0f ? v : kNearestWeightBelow);
  return 1 + flag;
}

struct Share {
  bool pixel_group;
  float s;
};
Share ShareOf(const Light& l, uint32_t key) {
  const uint16_t flags = l.flags;
  if ((key & ShaderKeyBits::kRestricted) != 0 || (flags & LightLightingBits::kPerPixel) == 0) return {false, 0.0f};
  if ((flags & LightLightingBits::kShareSet) == 0) return {true, 1.0f};
  if (l.kind == kSpotLight && (flags & LightLightingBits::kSpotShare) == 0) return {false, 1.0f};
  return {false, l.pixel_share};
}

void StagePointLight(LightStaging& st, const Light& l, const Share& share) {
  const float s = share.s;
  if (!(s > 0.0f && s < 1.0f)) {
    if (!share.pixel_group) {
      const uint32_t n = st.count_a;
      WritePointEntry(st.point_pos_a[n], st.point_atten_a[n], l);
      WriteFullColour(st.point_colour_a[n], l);
      st.count_a = n + 1;
    } else if (st.count_b < kPixelPointSlots) {
      const uint32_t n = st.count_b;
      WritePointEntry(st.point_pos_b[n], st.point_atten_b[n], l);
      WriteFullColour(st.point_colour_b[n], l);
      st.count_b = n + 1;
    }
    return;
  }
  // Split between the groups; with the pixel group full the vertex entry keeps no colour.
  const bool pixel_room = st.count_b < kPixelPointSlots;
  const float share_pixel = pixel_room ? s : 1.0f;
  const float intensity = l.intensity;
  const uint32_t n = st.count_a;
  WritePointEntry(st.point_pos_a[n], st.point_atten_a[n], l);
  SetScaledColour(st.point_colour_a[n], l, intensity * (1.0f - share_pixel));
  if (pixel_room) {
    const uint32_t m = st.count_b;
    st.point_pos_b[m] = st.point_pos_a[n];
    st.point_atten_b[m] = st.point_atten_a[n];
    SetScaledColour(st.point_colour_b[m], l, intensity * share_pixel);
    st.count_b = m + 1;
  }
  st.count_a = n + 1;
}

void WriteSpotEntry(ShaderConstant& pos, ShaderConstant& axis, ShaderConstant& cone, ShaderConstant& colour,
                    const Light& l, float factor) {
  const math::Matrix44& w = WorldMatrix(l);
  const Attenuation a = RadiusAttenuation(l);
  SetRow3(pos, w.m[3]);
  pos.v[3] = a.scale;
  SetRow3(axis, w.m[1]);
  axis.v[3] = a.offset;
  for (int i = 0; i < 4; ++i) cone.v[i] = l.cone[i];
  SetScaledColour(colour, l, l.intensity * factor);
  colour.v[3] = l.colour[3];
}

// The number of spot lights put into the pixel group.
uint32_t StageSpotLight(LightStaging& st, const Light& l, const Share& share, uint32_t key) {
  if ((key & ShaderKeyBits::kRestricted) != 0) return 0;
  const bool per_pixel = (l.flags & LightLightingBits::kPerPixel) != 0;
  const float s = share.s;
  if (st.count_c < kSpotSlots && (!per_pixel || s < 1.0f)) {
    const uint32_t n = st.count_c;
    WriteSpotEntry(st.spot_pos_c[n], st.spot_axis_c[n], st.spot_cone_c[n], st.spot_colour_c[n], l, 1.0f - s);
    st.count_c = n + 1;
  }
  if (per_pixel && s > 0.0f && st.count_d < kSpotSlots) {
    const uint32_t n = st.count_d;
    WriteSpotEntry(st.spot_pos_d[n], st.spot_axis_d[n], st.spot_cone_d[n], st.spot_colour_d[n], l, s);
    st.count_d = n + 1;
    return 1;
  }
  return 0;
}

bool ShadowsAllowed(const PassLightSet& set) {
  return (uint32_t(set.shadow_word) & kShadowAllowed) != 0 && (uint32_t(set.second_word) & PassSecondBits::kShadows) != 0;
}

void ShadowPairUpload() {
  orvix::console::GpuSetPixelShaderConstants(CurrentGpuDevice(), kShadowPairRegister,
                                             g_light_staging.address() + uint32_t(offsetof(LightStaging, shadow_pair)), 2);
}

void StageDirectionalLight(LightStaging& st, uint32_t light, const RenderObject& o, const PassLightSet& set,
                           const Box& box, uint32_t centre_matrix) {
  const Light l = LightOf(light);
  const math::Matrix44& w = WorldMatrix(l);
  const uint32_t n = st.count_a;
  ShaderConstant& colour = st.point_colour_a[n];
  const float distance = o.view_distance_squared;
  const float far = *g_shadow_far, near = *g_shadow_near;
  if (ShadowsAllowed(set) && (l.flags & LightLightingBits::kCastsShadow) == LightLightingBits::kCastsShadow &&
      distance < far) {
    *g_shadow_light = light;
    for (int i = 0; i < 4; ++i) st.shadow_pair[0].v[i] = float(w.m[1][i]);
    if (distance <= near) {
      for (int i = 0; i < 4; ++i) st.shadow_pair[1].v[i] = l.colour[i];
      SetScaledColour(colour, l, 0.0f);
    } else {
      const float f = (far - distance) / (far - near);
      SetScaledColour(st.shadow_pair[1], l, f);
      st.shadow_pair[1].v[3] = l.colour[3];
      SetScaledColour(colour, l, 1.0f - f);
    }
    ShadowPairUpload();
  } else {
    for (int i = 0; i < 4; ++i) colour.v[i] = l.colour[i];
  }
  math::Vec3 centre{}, q{};
  math::Store(centre, box.centre);
  math::TransformPoint(&q, &GuestRef<math::Matrix44>(centre_matrix), &centre);
  ShaderConstant& pos = st.point_pos_a[n];
  pos.v[0] = float(q.x) - kDirectionalDistance * float(w.m[1][0]);
  pos.v[1] = float(q.y) - kDirectionalDistance * float(w.m[1][1]);
  pos.v[2] = float(q.z) - kDirectionalDistance * float(w.m[1][2]);
  ShaderConstant& atten = st.point_atten_a[n];
  atten.v[0] = float(-1.0 / kDirectionalK1);
  atten.v[1] = float(-double(kDirectionalK2) / kDirectionalK1);
  atten.v[2] = float(-1.0 / kDirectionalK3);
  atten.v[3] = float(-double(kDirectionalK4) / kDirectionalK3);
  st.count_a = n + 1;
}

// A set that lets a light shadow the object but found none for it sends a pair of no colour: its
// programs add the pair's colour, which an earlier object's light would have left there.
void ShadowPairClear(LightStaging& st) {
  for (ShaderConstant& c : st.shadow_pair)
    for (auto& v : c.v) v = 0.0f;
  ShadowPairUpload();
}

void ShadowOriginUpdate(const PassLightSet& set) {
  const uint32_t light = *g_shadow_light;
  if (light == 0 || set.reference == 0u) return;
  const math::Matrix44& m = GuestRef<PassReferenceRecord>(set.reference).matrix;
  const math::Vec3f s = ShadowVector(LightOf(light));
  const float v[3] = {s.x, s.y, s.z};
  ShaderConstant& origin = *g_shadow_origin;
  for (int i = 0; i < 3; ++i) origin.v[i] = float(m.m[0][i]) + kShadowOriginQ * float(m.m[1][i]) + kShadowOriginP * v[i];
  origin.v[3] = 1.0f;
}

}  // namespace

void ObjectLightsStaticInit() {
  *g_shadow_far = kShadowFarDefault;
  *g_shadow_near = kShadowNearDefault;
}
TARN_GUEST_FUNCTION(ObjectLightsStaticInit);

void ObjectLightsGather(uint32_t, uint32_t object, uint32_t lights, uint32_t centre_matrix, uint32_t key, uint32_t,
                        uint8_t) {
  LightStaging& st = *g_light_staging;
  st.count_a = 0;
  st.count_b = 0;
  st.count_c = 0;
  st.count_d = 0;
  *g_shadow_light = 0;
  if (*g_lighting_off != 0) {
    GuestRef<orvix::be<uint32_t>>(key) = uint32_t(GuestRef<orvix::be<uint32_t>>(key)) & ~ShaderKeyBits::kLightFields;
    return;
  }
  // A batch drawn without an object has no box to light.
  const uint32_t bounds = object != 0 ? uint32_t(GuestRef<RenderObject>(object).bounds) : 0;
  if (bounds == 0) {
    SetKeyField(key, ShaderKeyBits::kPixelPointShift, 0);
    return;
  }
  const RenderObject& o = GuestRef<RenderObject>(object);
  const Box box = BoxOf(bounds);
  SetKeyField(key, ShaderKeyBits::kNearestShift, NearestLight(o, box));

  const PassLightSet& set = GuestRef<PassLightSet>(lights);
  const uint32_t request = GuestRef<orvix::be<uint32_t>>(key);
  uint32_t pixel_spots = 0;
  for (uint32_t i = 0; i < set.light_count; ++i) {
    const uint32_t light = GuestRef<orvix::be<uint32_t>>(set.lights + 4 * i);
    if (light == 0) continue;
    const Light l = LightOf(light);
    // A light without a slot has no matrix in the table: nothing places it yet.
    if (l.world_matrix == 0) continue;
    const Share share = ShareOf(l, request);
    switch (l.kind) {
      case kPointLight:
        if (share.pixel_group || st.count_a < kVertexPointSlots) StagePointLight(st, l, share);
        break;
      case kSpotLight:
        pixel_spots += StageSpotLight(st, l, share, request);
        break;
      case kDirectionalLight:
        if (st.count_a < kVertexPointSlots) StageDirectionalLight(st, light, o, set, box, centre_matrix);
        break;
      default:
        break;
    }
  }
  SetKeyField(key, ShaderKeyBits::kPixelSpotShift, pixel_spots);
  if (ShadowsAllowed(set) && *g_shadow_light == 0) ShadowPairClear(st);
  ShadowOriginUpdate(set);
  SetKeyField(key, ShaderKeyBits::kPixelPointShift, st.count_b);
  g_lights_gathered.fetch_add(uint64_t(st.count_a) + st.count_b + st.count_c + st.count_d, std::memory_order_relaxed);
}

uint64_t LightsGathered() { return g_lights_gathered.load(std::memory_order_relaxed); }

namespace {

// The generated programs' own registers beside the groups: the counts and the view's translation.
void GeneratedLightRegistersUpload(uint32_t record, const LightStaging& st) {
  bridge::GuestStackFrame frame;
  auto row = frame.Local<ShaderConstant>();
  row->v[0] = float(uint32_t(st.count_a));
  row->v[1] = float(uint32_t(st.count_c));
  row->v[2] = float(uint32_t(st.count_b));
  row->v[3] = float(uint32_t(st.count_d));
  SetVsConstantsCached(record, kLightCountsRegister, row.address(), 1);
  if (const uint32_t renderer = *g_renderer; renderer != 0) {
    const SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
    for (int i = 0; i < 4; ++i) row->v[i] = float(r.view_matrix.m[3][i]);
    SetVsConstantsCached(record, kViewTranslationRegister, row.address(), 1);
  }
}

}  // namespace

void ObjectLightsUpload() {
  const uint32_t record = *g_device_record_pointer;
  const uint32_t device = CurrentGpuDevice();
  const uint32_t base = g_light_staging.address();
  const LightStaging& st = *g_light_staging;
  auto at = [base](size_t offset) { return base + uint32_t(offset); };
  using G = LightGroups;
  using S = LightStaging;

  orvix::console::GpuSetIntConstantsA(device, G::kBoolA, at(offsetof(S, count_a)), 1);
  if (const uint32_t n = st.count_a; n != 0) {
    SetVsConstantsCached(record, G::kPointPosA, at(offsetof(S, point_pos_a)), n);
    SetVsConstantsCached(record, G::kPointAttenA, at(offsetof(S, point_atten_a)), n);
    SetVsConstantsCached(record, G::kPointColourA, at(offsetof(S, point_colour_a)), n);
  }
  GeneratedLightRegistersUpload(record, st);
  orvix::console::GpuSetIntConstantsA(device, G::kBoolC, at(offsetof(S, count_c)), 1);
  if (const uint32_t n = st.count_c; n != 0) {
    SetVsConstantsCached(record, G::kSpotPosC, at(offsetof(S, spot_pos_c)), n);
    SetVsConstantsCached(record, G::kSpotAxisC, at(offsetof(S, spot_axis_c)), n);
    SetVsConstantsCached(record, G::kSpotConeC, at(offsetof(S, spot_cone_c)), n);
    SetVsConstantsCached(record, G::kSpotColourC, at(offsetof(S, spot_colour_c)), n);
  }
  orvix::console::GpuSetIntConstantsB(device, G::kBoolD, at(offsetof(S, count_d)), 1);
  if (const uint32_t n = st.count_d; n != 0) {
    SetPsConstantsCached(G::kSpotPosD, at(offsetof(S, spot_pos_d)), n);
    SetPsConstantsCached(G::kSpotAxisD, at(offsetof(S, spot_axis_d)), n);
    SetPsConstantsCached(G::kSpotConeD, at(offsetof(S, spot_cone_d)), n);
    SetPsConstantsCached(G::kSpotColourD, at(offsetof(S, spot_colour_d)), n);
  }
  orvix::console::GpuSetIntConstantsB(device, G::kBoolB, at(offsetof(S, count_b)), 1);
  if (const uint32_t n = st.count_b; n != 0) {
    SetPsConstantsCached(G::kPointPosB, at(offsetof(S, point_pos_b)), n);
    SetPsConstantsCached(G::kPointAttenB, at(offsetof(S, point_atten_b)), n);
    SetPsConstantsCached(G::kPointColourB, at(offsetof(S, point_colour_b)), n);
  }
}

}  // namespace tarn::render
