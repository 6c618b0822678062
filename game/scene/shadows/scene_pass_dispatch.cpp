// The per-frame scheduling of the scene passes.
#include <bit>
#include <cmath>
#include <cstring>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/radix_sort.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/lights/light_frame.h"
#include "game/render/lights/light_slots.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/render_frame_arena.h"
#include "game/render/render_object.h"
#include "game/render/loaded_record.h"
#include "game/render/materials/render_state_steps.h"
#include "game/render/pass_registers.h"
#include "game/render/resources/texture.h"
#include "game/render/scene_record.h"
#include "game/render/scene_services.h"
#include "game/scene/shadows/scene_passes.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {

using core::GuestRef;
using render::LightFlags;
using render::LoadedRecord;
using render::PassRecordFlags;
using render::ScenePassState;
using render::SceneRenderer;

// A free function with a guest address of its own, so that the sort in ScenePassPrepare can call
// ScenePassSortKey for each list element.
uint32_t ScenePassSortKeyGuest(uint32_t element) { return ScenePassSortKey(element); }
TARN_GUEST_FUNCTION(ScenePassSortKeyGuest);

namespace {

constexpr uint32_t kEntrySize = render::kSceneEntryWords * 4;
constexpr uint32_t kPointerSize = 4;
constexpr uint32_t kSamplerValueDepthInColour = 0;
constexpr uint32_t kSamplerValueDefault = 0xFFFFFFFF;

uint32_t DeviceRecordAddress() { return *render::g_device_record_pointer; }
uint32_t Device() { return GuestRef<render::DeviceRecord>(DeviceRecordAddress()).device; }
void SetState(uint32_t s, uint32_t value) { render::DeviceStateSet(Device(), s, value); }
void Push(uint32_t s) { render::CallStateTableEntry(DeviceRecordAddress(), s); }
void Pop(uint32_t s) { render::RenderStateSavePop(DeviceRecordAddress(), s); }

// Does no range check: the caller keeps i below the list's count and makes sure that data is set.
// The word returned may still be 0.
uint32_t PassAt(const SceneRenderer& s, uint32_t i) {
  return GuestRef<orvix::be<uint32_t>>(s.projector_list.data + i * kPointerSize);
}

void SetPassFlags(uint32_t pass, uint16_t flags) { render::LoadedRecordSetFlags(pass, flags); }

// Empties to and appends every entry of from to it.
void EntryListCopy(uint32_t to, uint32_t from) {
  // The two arrays must differ: with the same array on both sides this reset would also empty the
  // source. A failed push ends the loop and leaves the entries copied so far.
  GuestRef<core::ShortArray>(to).count = 0;
  const core::ShortArray& f = GuestRef<core::ShortArray>(from);
  for (uint32_t i = 0; i < f.count; ++i)
    if (!ShortArrayPush24(to, uint32_t(f.data) + i * kEntrySize)) break;
}

// Linear search; a list without storage holds nothing.
bool ListHolds(const core::ShortArray& list, uint32_t word) {
  for (uint32_t i = 0; list.data != 0 && i < list.count; ++i)
    if (GuestRef<orvix::be<uint32_t>>(list.data + i * kPointerSize) == word) return true;
  return false;
}

// Empties to and appends to it every word of from that passes keep.
template <typename Keep>
void WordListCopy(uint32_t to, const core::ShortArray& from, Keep keep) {
  GuestRef<core::ShortArray>(to).count = 0;
  for (uint32_t i = 0; from.data != 0 && i < from.count; ++i) {
    const uint32_t word = GuestRef<orvix::be<uint32_t>>(from.data + i * kPointerSize);
    // A word that keep refuses is skipped, but a push that fails ends the copy, so the target then
    // holds the leading part of the kept words.
    if (keep(word) && !core::ShortArrayPushWord(to, word)) return;
  }
}

// A frame's copy of a light (on a thread of the frame's arena) keeps a list it was given, the
// render records of the objects it reaches. Without one it takes the renderer's visible objects
// as they stand: a list of its own would be a heap block a frame, which the copy, gone with the
// arena, never gives back. The passes skip the objects without a box.
void CastersOffer(const SceneRenderer& s, uint32_t light, bool fresh) {
  core::ShortArray& casters = GuestRef<LoadedRecord>(light).first_list;
  if (render::RenderFrameArenaThreadValue() != 0) {
    if (casters.data == 0) casters = s.visible_objects;
    return;
  }
  // When no objects were queued this frame the light keeps the caster list it already has.
  if (fresh)
    WordListCopy(light + offsetof(LoadedRecord, first_list), s.render_objects,
                 [](uint32_t o) { return o != 0 && GuestRef<render::RenderObject>(o).bounds != 0; });
}

}  // namespace

// A kNoRange light gets in on the final pass flags alone, without the eligibility test. The mask
// is compared with itself, so every bit of kFinalPass has to be set.
bool ScenePassLight(uint8_t kind, uint16_t flags) {
  if (kind == render::LightType::kNoRange && (flags & PassRecordFlags::kFinalPass) == PassRecordFlags::kFinalPass)
    return true;
  return ScenePassEligible(kind, flags);
}

// Fills visible_objects before it walks the lights, because CastersOffer may hand that very list
// to a light as its casters.
void ScenePassInputsGather(uint32_t scene) {
  SceneRenderer& s = GuestRef<SceneRenderer>(scene);
  const core::ShortArray& queued = s.render_objects;
  const bool fresh = queued.data != 0 && queued.count != 0;
  if (fresh) WordListCopy(scene + offsetof(SceneRenderer, visible_objects), queued, [](uint32_t) { return true; });
  const render::PublishedTable lights = render::FrameLightTable();
  for (uint32_t i = 0; lights.entries != 0 && i < lights.count; ++i) {
    const uint32_t light = GuestRef<orvix::be<uint32_t>>(lights.entries + i * kPointerSize);
    if (light == 0) continue;
    const LoadedRecord& l = GuestRef<LoadedRecord>(light);
    // A light that is already listed is passed over entirely: it gets no second entry, which would
    // cost it a second slot, and its casters are not offered again here.
    if (!ScenePassLight(l.type, l.flags) || ListHolds(s.projector_list, light)) continue;
    // When the list cannot grow the gather stops; the lights joined so far stay.
    if (!core::ShortArrayPushWord(scene + offsetof(SceneRenderer, projector_list), light)) return;
    // Only a light that owns its lists may have its caster list written; the passes cull the
    // casters by their own views and layer masks, so each queued object with a box is offered.
    if ((l.flags & LightFlags::kOwnsLists) != 0) CastersOffer(s, light, fresh);
  }
}

bool ScenePassEligible(uint8_t kind, uint16_t flags) {
  if ((flags & PassRecordFlags::kNotPrepared) != 0 || kind == 1 || kind == 4) return false;
  if (kind != render::kPassKindCamera) return true;
  // Three bits are masked and must leave just kKind2Enabled: a camera record that also has
  // kKind2Off or kKind2Held set fails the comparison.
  return (flags & (PassRecordFlags::kKind2Off | PassRecordFlags::kKind2Enabled | PassRecordFlags::kKind2Held)) ==
         PassRecordFlags::kKind2Enabled;
}

// The bits of non-negative floats order like unsigned integers, so the sort can compare distances
// as plain words. A node at (3, 4, 0) gives 25.0, or 0x41C80000, and sorts before one at (3, 4,
// 12), whose 169.0 is 0x43290000. Even infinity, 0x7F800000, stays below kFittedPassKey.
uint32_t ScenePassSortKey(uint32_t element) {
  const uint32_t pass = GuestRef<orvix::be<uint32_t>>(element);
  if (pass == 0) return kIneligiblePassKey;
  const LoadedRecord& p = GuestRef<LoadedRecord>(pass);
  const uint8_t kind = p.type;
  // Returned before the node is looked up, so a fitted record needs no node to get its place.
  if (kind == render::kPassKindFitted) return kFittedPassKey;
  const uint16_t flags = p.flags;
  if (kind == render::kPassKindCamera &&
      ((flags & PassRecordFlags::kKind2Off) != 0 || (flags & PassRecordFlags::kKind2Enabled) == 0 ||
       (flags & PassRecordFlags::kKind2Held) != 0))
    return kIneligiblePassKey;
  const uint32_t node = render::RecordSlotMatrix(p.slot);
  if (node == 0) return kIneligiblePassKey;
  const math::Matrix44& m = GuestRef<math::Matrix44>(node);
  // Row 3 is the node's translation, so the distance is measured from the origin of the space this
  // matrix maps to.
  const float x = m.m[3][0], y = m.m[3][1], z = m.m[3][2];
  const float yy = y * y;
  const float xy = std::fma(x, x, yy);
  return std::bit_cast<uint32_t>(std::fma(z, z, xy));
}

bool ShortArrayPush24(uint32_t array, uint32_t entry) {
  core::ShortArray& a = GuestRef<core::ShortArray>(array);
  const uint16_t count = a.count;
  // The limit is tested before the count is raised, and the array is grown before anything is
  // written, so a refusal leaves the entries as they were.
  if (count == core::kShortArrayCapacityLimit || !render::ShortArrayEnsure192(array, uint16_t(count + 1)))
    return false;
  // The data pointer is read after the growth, which may have moved the storage.
  std::memmove(&GuestRef<uint8_t>(uint32_t(a.data) + uint32_t(count) * kEntrySize), &GuestRef<uint8_t>(entry),
               kEntrySize);
  a.count = uint16_t(count + 1);
  return true;
}

// Runs inside ScenePassDispatch, after the render states are saved and set. The order matters:
// sort first, then take the leading records, because a record's place in the sorted list is also
// its slot number.
void ScenePassPrepare(uint32_t scene) {
  SceneRenderer& s = GuestRef<SceneRenderer>(scene);
  if (s.projector_list.count == 0 || s.visible_objects.count == 0 || s.projector_list.data == 0) return;
  const uint32_t list_a = scene + offsetof(SceneRenderer, entry_list_a);
  const uint32_t list_b = scene + offsetof(SceneRenderer, entry_list_b);
  // With entry_list_flag set, list B moves into list A and is emptied; with it clear, the end of
  // this function copies A into B instead. Either step needs a non-zero entry_source_count.
  if (s.entry_list_flag != 0 && s.entry_source_count != 0) {
    EntryListCopy(list_a, list_b);
    s.entry_list_b.count = 0;
  }
  const uint32_t device = Device();
  render::DeviceSamplerStateSet(device, *render::g_shadow_sampler_slot, ScenePassState::kSamplerValue,
                                s.target_mode != 0 ? kSamplerValueDepthInColour : kSamplerValueDefault);
  if (int32_t(*render::g_device_mode_class) < render::kAuxColumnsModeLimit) AuxColumnsUpload(scene);

  const uint32_t n = s.projector_list.count;
  core::ArraySortCopy(s.projector_list.data, kPointerSize, n, TARN_GUEST_ADDRESS(ScenePassSortKeyGuest));
  // Records past the fourth place lose kRendered, so a mark from an earlier frame cannot pass for
  // a result of this one. With six records, places 4 and 5 are cleared here.
  for (uint32_t i = render::kPassSlotCount; i < n; ++i) {
    const uint32_t pass = PassAt(s, i);
    if (pass == 0) continue;
    SetPassFlags(pass, uint16_t(GuestRef<LoadedRecord>(pass).flags & ~PassRecordFlags::kRendered));
  }
  const uint32_t m = n < render::kPassSlotCount ? n : render::kPassSlotCount;
  for (uint32_t i = 0; i < m; ++i) {
    const uint32_t pass = PassAt(s, i);
    if (pass == 0) continue;
    const LoadedRecord& p = GuestRef<LoadedRecord>(pass);
    const uint16_t flags = p.flags;
    // An ineligible or null record among the first four leaves its slot unused. slot_count
    // therefore counts the passes rendered and is not the highest slot in use: records rendered at
    // places 0 and 2 give 2.
    if (ScenePassEligible(p.type, flags)) {
      SetPassFlags(pass, uint16_t(flags | PassRecordFlags::kRendered));
      ScenePassA(scene, pass, i);
      s.slot_count = uint8_t(s.slot_count + 1);
    } else {
      SetPassFlags(pass, uint16_t(flags & ~PassRecordFlags::kRendered));
    }
  }
  if (s.entry_list_flag == 0 && s.entry_source_count != 0) EntryListCopy(list_b, list_a);
}

void ScenePassDispatch(uint32_t scene) {
  SceneRenderer& s = GuestRef<SceneRenderer>(scene);
  // The flag and the slot count are reset before the early return, so a frame without lights or
  // objects does not carry over the results of the last one.
  s.render_flags = s.render_flags & ~render::SceneFlags::kFinalPassConstants;
  s.slot_count = 0;
  if (s.projector_list.count == 0 || s.visible_objects.count == 0 || s.projector_list.data == 0) return;
  const uint32_t record = DeviceRecordAddress();
  const bool depth_in_colour = s.target_mode != 0;
  // These four states are pushed just when the target mode asks for them. The pops at the end test
  // the same depth_in_colour value, taken once here, so saves and restores stay paired.
  if (depth_in_colour) {
    for (uint32_t st : {ScenePassState::kState212, ScenePassState::kState40, ScenePassState::kState60,
                        ScenePassState::kState312})
      Push(st);
    render::DeviceStateToggle408(record, 0);
    SetState(ScenePassState::kState212, 0);
    SetState(ScenePassState::kState40, 1);
    SetState(ScenePassState::kState60, 0);
  }
  Push(ScenePassState::kState48);
  Push(ScenePassState::kDepthBias);
  Push(ScenePassState::kState56);
  SetState(ScenePassState::kState48, 1);
  SetState(ScenePassState::kState56, 6);
  Push(ScenePassState::kBiasState);
  // Render states take a 32-bit word, so the float is passed by its bits: 1.0 goes in as
  // 0x3F800000.
  SetState(ScenePassState::kBiasState, std::bit_cast<uint32_t>(kBiasStateConstant));

  ScenePassPrepare(scene);

  uint32_t final_pass = 0;
  // The search runs after ScenePassPrepare has sorted the list, so of several final pass records
  // the first in sort order wins.
  for (uint32_t i = 0; i < s.projector_list.count && final_pass == 0; ++i) {
    const uint32_t pass = PassAt(s, i);
    if (pass != 0 && (GuestRef<LoadedRecord>(pass).flags & PassRecordFlags::kFinalPass) == PassRecordFlags::kFinalPass)
      final_pass = pass;
  }
  if (final_pass != 0) {
    // The device's pixel shader profile is its render path: up to 10 the slot pass stands in.
    if (int32_t(uint32_t(*render::g_pixel_shader_profile_id)) <= render::kSlotPathLevelLimit) {
      const uint32_t t = ScenePassA(scene, final_pass, 0);
      ScenePassBindResult(scene, t, scene + offsetof(SceneRenderer, slot_matrices));
    } else {
      ScenePassB(scene, final_pass);
      uint32_t u = s.large_target;
      // With depth in colour the companion texture is bound instead; a missing target binds 0 on
      // the sampler.
      if (depth_in_colour && u != 0) u = GuestRef<render::TextureRecord>(u).depth_texture;
      const uint32_t device = Device();
      orvix::console::GpuSetTexture(device, *render::g_shadow_sampler_slot,
                                    u != 0 ? uint32_t(GuestRef<render::TextureRecord>(u).texture) : 0u);
      orvix::console::GpuSetPixelShaderConstants(device, *render::g_pass_constant_register,
                                                 scene + offsetof(SceneRenderer, pass_constants),
                                                 render::kPassConstantCount);
      // Set on the cascaded path alone; the slot path binds its result through ScenePassBindResult
      // and leaves the flag clear.
      s.render_flags = s.render_flags | render::SceneFlags::kFinalPassConstants;
    }
    // A frame without a final pass leaves main_light at its previous value.
    s.main_light = final_pass;
  }

  if (depth_in_colour)
    for (uint32_t st : {ScenePassState::kState212, ScenePassState::kState40, ScenePassState::kState60,
                        ScenePassState::kState312})
      Pop(st);
  for (uint32_t st : {ScenePassState::kState48, ScenePassState::kDepthBias, ScenePassState::kState56,
                      ScenePassState::kBiasState})
    Pop(st);
}

}  // namespace tarn::scene
