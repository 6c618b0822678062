// The per-frame update of an effect instance tree: serials, distance culling, slot count and
// matrix, child bindings, the children (one level shown below a level switch), release of empty
// slot arrays, rate emission and evaluation of the live slots.
#include <algorithm>
#include <cstdint>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/effect_instance_walk.h"
#include "game/render/effects/effect_spawn.h"
#include "orvix/console/critical_section.h"

namespace tarn::render {
namespace {

using core::GuestRef;
using orvix::be;


// Lives in a guest stack frame and is handed to the children by guest address, hence the
// big-endian floats and the fixed size.
struct OffsetVector {
  be<float> x, y, z, w;
};
static_assert(sizeof(OffsetVector) == 16);

// The three floats at offset (or three unset floats), plus the instance's origin when with_origin.
OffsetVector OffsetPlusOrigin(uint32_t instance, uint32_t offset, bool with_origin, bool unset_base) {
  // A base of (1, 2, 3) with an origin of (10, 0, 0) gives (11, 2, 3). The fourth float is always
  // the unset value.
  const float unset = TitleK(kUnsetFloat);
  float p[3] = {unset, unset, unset};
  if (offset != 0) {
    const be<float>* f = &GuestRef<be<float>>(offset);
    for (int i = 0; i < 3; ++i) p[i] = f[i];
  } else if (!unset_base) {
    for (float& v : p) v = 0.0f;
  }
  if (with_origin) {
    for (int i = 0; i < 3; ++i) p[i] = p[i] + float(Instance(instance).offset[i]);
  }
  return {p[0], p[1], p[2], unset};
}

// The memoised extent as a loop bound, with a negative value taken as 0. BatchSourceChildExtent
// must have run for the template first.
uint32_t ChildExtentNow(uint32_t source) {
  return std::min<uint32_t>(uint32_t(std::max<int32_t>(SourceRecord(source).child_count, 0)), kBatchSourceChildEmitters);
}

bool VectorSet(const SourceVec4& v) {
  return float(v.x) != 0.0f || float(v.y) != 0.0f || float(v.z) != 0.0f || float(v.w) != 0.0f;
}

void UpdateChildren(uint32_t instance, uint32_t source, uint32_t depth, uint32_t matrix, uint32_t hidden,
                    uint32_t origin_offset, uint32_t point, uint32_t counter, float time, float step) {
  // A hidden instance does not select a level; its children take the ordinary path and inherit
  // hidden.
  const bool levels = (SourceRecord(source).flags & kSourceLevelSwitch) != 0 && hidden == 0;
  const uint32_t sel = levels ? BatchInstanceSelectLevel(instance) : 0;
  for (uint32_t j = 0; j < ChildExtentNow(source); ++j) {
    if (ChildSource(source, j) == 0) continue;
    const uint32_t child = ChildInstance(instance, j);
    if (child == 0) continue;
    if (levels) {
      // Levels not selected are updated too, but as hidden: they emit nothing new by rate while
      // their live slots are still evaluated.
      BatchInstanceTreeUpdate(child, depth + 1, matrix, j == sel ? 0 : 1, point, counter, time, step);
    } else {
      bridge::GuestStackFrame locals;
      auto o = locals.Local<OffsetVector>();
      const bool with_origin = (SourceRecord(source).child_emitters[j].flags & kChildOffsetByOrigin) != 0;
      *o = OffsetPlusOrigin(instance, origin_offset, with_origin, true);
      BatchInstanceTreeUpdate(child, depth + 1, matrix, hidden, o.address(), counter, time, step);
    }
    *kEffectTreeDepth = depth;
  }
}

void EvaluateSlots(uint32_t instance) {
  for (int32_t i = 0; i < Instance(instance).slot_count; ++i) {
    const BatchInstance& in = Instance(instance);
    // The evaluator can release nothing, but a slot array may be gone after a kill in the tree.
    if (in.slots == 0 || in.live_bits == 0) return;
    if (!LiveBit(in.live_bits, uint32_t(i))) continue;
    const uint32_t slot = SlotAddress(in.slots, uint32_t(i));
    scene::BatchSlotUpdate(slot, instance);
    // Read again because the slot update may have changed the instance, including the loss of its
    // arrays.
    const BatchInstance& after = Instance(instance);
    if (after.slots == 0 || after.live_bits == 0) return;
    // The slot ended during its update, so its bit and the count are lowered together. The count
    // is never taken below 0.
    if ((GuestRef<scene::BatchSlot>(slot).flags & scene::kSlotLive) == 0) {
      ClearLiveBit(after.live_bits, uint32_t(i));
      if (after.live_count > 0) Instance(instance).live_count = after.live_count - 1;
    }
  }
}

}  // namespace

// Updates one instance and, through UpdateChildren, everything below it. Children come before the
// instance's own emission and evaluation, and an early return on the template's flags or on
// distance leaves them out as well.
void BatchInstanceTreeUpdate(uint32_t instance, uint32_t depth, uint32_t matrix, uint32_t hidden,
                             uint32_t origin_offset, uint32_t counter, float time, float step) {
  // Must come before the store below, which would otherwise run past the end of the path array.
  if (depth >= kEffectTreeLevels) {
    scene::BindingTreeTooDeep("BatchInstanceTreeUpdate", instance);
    return;
  }
  kEffectTreePath->instance[depth] = instance;
  *kEffectTreeDepth = depth;
  if (counter != 0) {
    be<uint32_t>& c = GuestRef<be<uint32_t>>(counter);
    // Serials are handed out parent first: with a counter of 5 the instance takes 5 and its first
    // child 6. This happens before any culling, so a culled instance still uses up a number.
    Instance(instance).serial = uint32_t(c);
    c = uint32_t(c) + 1;
  }
  hidden &= 0xFF;
  // Cleared up front so that every early return leaves the instance out of QueueDrawAt. It is set
  // again only once live slots are known to exist.
  Instance(instance).visible = 0;
  const uint32_t source = Instance(instance).source;
  if (source == 0) return;
  bridge::GuestStackFrame locals;
  auto point = locals.Local<OffsetVector>();
  *point = OffsetPlusOrigin(instance, origin_offset, true, false);
  BatchSourceChildExtent(source);
  BatchSource& s = SourceRecord(source);
  if (Instance(instance).keep_shown == 0) {
    if (s.flags & kSourceKillAll) {
      BatchInstanceTreeKillAll(instance);
      return;
    }
    if (s.flags & kSourceSkipUpdate) return;
  }
  // Beyond the update distance the live slots are kept but not advanced.
  if (float(Instance(instance).view_distance_sq) > float(s.update_distance_sq)) return;
  *kEffectDistancePassed = *kEffectDistancePassed + 1;
  if (s.template_key == kEffectDebugTemplateKey) *kEffectDebugMarker = kEffectDebugMarkerValue;
  if (SourceRecord(source).slot_count != Instance(instance).slot_count) {
    // Freed before slot_count changes, because the byte total is lowered by the old count.
    BatchInstanceFreeSlots(instance);
    BatchSource& t = SourceRecord(source);
    if (t.slot_count < 0) t.slot_count = 0;
    Instance(instance).slot_count = t.slot_count;
  }
  {
    BatchSource& t = SourceRecord(source);
    t.flags = VectorSet(t.overlay_params) ? (t.flags | kSourceOverlayParamsSet) : (t.flags & ~uint32_t(kSourceOverlayParamsSet));
  }
  // Without a matrix the instance keeps the one from an earlier update.
  if (matrix != 0) Instance(instance).matrix = GuestRef<math::Matrix44>(matrix);
  // A level past the depth bound gets no child bindings: it would not be updated.
  if (DescendOrLog("BatchInstanceTreeUpdate", instance, depth)) {
    // Bindings are matched before the children are updated, so a child template that was just
    // added or changed is seen in the same pass.
    for (uint32_t j = 0; j < ChildExtentNow(source); ++j) ChildBindingMatch(instance, source, j, true);
    UpdateChildren(instance, source, depth, matrix, hidden, origin_offset, point.address(), counter, time, step);
  }
  {
    EffectSectionScope section;
    // Gives back an array that no live slot uses. The test and the release happen in one section.
    if (Instance(instance).live_count == 0 && Instance(instance).slots != 0) BatchInstanceFreeSlots(instance);
  }
  const uint32_t flags = SourceRecord(source).flags;
  if (Instance(instance).slot_count == 0) return;
  if ((flags & kSourceBurstOnly) && Instance(instance).live_count == 0) return;
  if (Instance(instance).stopped == 0 && hidden == 0 && (flags & (kSourceLevelSwitch | kSourceBurstOnly)) == 0) {
    BatchInstanceEmitByRate(instance, matrix, origin_offset, time, step);
  }
  // Read again after the emission, which may have added the first live slots.
  if (Instance(instance).live_count == 0) return;
  Instance(instance).visible = 1;
  if (Instance(instance).slots == 0) return;
  BatchInstance& in = Instance(instance);
  // BatchSlotUpdate is passed only the slot and the instance, so the values of this step are
  // stored in the instance before the slots are evaluated.
  in.step_time = time;
  in.step_length = step;
  in.step_frame = matrix;
  in.child_instance = instance;
  in.step_source = source;
  EvaluateSlots(instance);
}

}  // namespace tarn::render
