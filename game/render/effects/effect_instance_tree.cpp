// Walks over a template tree (child extent, drawable memo, containment, key-array release), level
// selection, child bindings and the two draw-side walks of an instance tree.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/short_array.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/effect_instance_walk.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/material_set.h"
#include "game/render/object_batches.h"
#include "game/render/renderer.h"
#include "game/scene/particles/key_array.h"
#include "game/scene/particles/sprite_quad.h"
#include "orvix/memory/memory.h"

namespace tarn::render {
namespace {

using core::GuestRef;

constexpr uint32_t kFarDistanceDouble = 0x8209AD40;  // the distance of an instance without one
constexpr uint32_t kRenderObjectMapHidden = 0x1000;  // SourceRenderObjectHead::flags

// The head of the render object a template draws with: its flag word follows the first word.
struct SourceRenderObjectHead {
  orvix::be<uint32_t> word0;
  orvix::be<uint32_t> flags;
};
static_assert(offsetof(SourceRenderObjectHead, flags) == 4);

// Guest address of one field of child entry k, counted from the start of the template record.
uint32_t ChildSlotArray(uint32_t source, uint32_t k, uint32_t field) {
  return source + uint32_t(offsetof(BatchSource, child_emitters) + k * sizeof(ChildEmitter)) + field;
}

void FreeKeyArraysAt(uint32_t source, uint32_t depth) {
  BatchSource& s = SourceRecord(source);
  if (s.key_arrays_released != 0) return;
  // Held until the function returns, so the recursion below enters the section again on the same
  // thread. It has to stay re-enterable by its owner.
  EffectSectionScope section;
  // Tested again inside the section: of two threads that race here, one releases.
  if (s.key_arrays_released == 0) {
    for (const uint32_t offset : kBatchSourceKeyArrayOffsets) scene::KeyArrayRelease(source + offset);
    // Set before the children are visited, so a template that reaches itself again returns at the
    // first test.
    s.key_arrays_released = 1;
  }
  for (uint32_t k = 0; k < kBatchSourceChildEmitters; ++k) {
    if (const uint32_t child = ChildSource(source, k); child != 0) {
      if (DescendTemplateOrLog("BatchSourceFreeKeyArrays", source, depth)) FreeKeyArraysAt(child, depth + 1);
    } else {
      // The two rate arrays are released only for an entry that names no child template.
      scene::KeyArrayRelease(ChildSlotArray(source, k, offsetof(ChildEmitter, rate_a)));
      scene::KeyArrayRelease(ChildSlotArray(source, k, offsetof(ChildEmitter, rate_b)));
    }
  }
}

// Stores the highest used entry plus one, not the number of children: children in entries 0 and 3
// give 4. Loops bounded by it must still skip the empty entries between. The result is kept until
// child_count_known is cleared.
void ChildExtentAt(uint32_t source, uint32_t depth) {
  if (source == 0 || SourceRecord(source).child_count_known != 0) return;
  SourceRecord(source).child_count = 0;
  for (uint32_t k = 0; k < kBatchSourceChildEmitters; ++k) {
    const uint32_t child = ChildSource(source, k);
    if (child == 0) continue;
    if (DescendTemplateOrLog("BatchSourceChildExtent", source, depth)) ChildExtentAt(child, depth + 1);
    SourceRecord(source).child_count = int32_t(k + 1);
  }
  SourceRecord(source).child_count_known = 1;
}

// A drawable value of 0 means not yet worked out; any other value is returned without a walk. One
// render object anywhere below is enough, and the search stops at the first one found.
uint8_t TreeDrawableAt(uint32_t source, uint32_t depth) {
  BatchSource& s = SourceRecord(source);
  if (s.drawable != 0) return s.drawable;
  s.drawable = kTreeNotDrawable;  // so that a cycle ends
  if (s.render_object != 0) {
    s.drawable = kTreeDrawable;
    return kTreeDrawable;
  }
  // A refused descent leaves the not-drawable value set above in place, and later calls return it
  // from the memo.
  if (!DescendTemplateOrLog("BatchSourceTreeDrawable", source, depth)) return s.drawable;
  for (uint32_t k = 0; k < kBatchSourceChildEmitters; ++k) {
    const uint32_t child = ChildSource(source, k);
    if (child != 0 && TreeDrawableAt(child, depth + 1) == kTreeDrawable) {
      SourceRecord(source).drawable = kTreeDrawable;
      return kTreeDrawable;
    }
  }
  return SourceRecord(source).drawable;
}

// Takes up the binding's template again when the instance lost its own; the template, or 0.
uint32_t SourceOrRebuild(uint32_t instance) {
  if (Instance(instance).source == 0) {
    const uint32_t own = Instance(instance).root_binding;
    if (own != 0 && Binding(own).source != 0) BatchInstanceBuild(instance, Binding(own).source);
  }
  // Read again, since the build may have set it. A result of 0 means there is still no template to
  // work with.
  return Instance(instance).source;
}

// A batch with a registered resource, or without one but with material records, which the world
// view draws through their passes as a mesh element's (the batch-list path of a set without a
// resource).
bool RenderObjectDrawable(uint32_t object) {
  return RenderObjectResourceOrDefault(object) != 0 || GuestRef<MaterialSet>(object).record_count != 0;
}

// Queues parents before their children. What is pushed is the instance's root_binding, not the
// instance. An instance that is not visible is left out, but its children are still visited.
void QueueDrawAt(uint32_t instance, uint32_t depth) {
  if (instance == 0) return;
  const BatchInstance& in = Instance(instance);
  const uint32_t own = in.root_binding, source = in.source;
  if (own == 0 || source == 0) return;
  const uint32_t object = SourceRecord(source).render_object;
  if (in.visible != 0 && object != 0 && RenderObjectDrawable(object)) {
    if (const uint32_t renderer = *g_renderer; renderer != 0) {
      core::ShortArrayPushWord(renderer + uint32_t(offsetof(SceneRenderer, pointer_list_a)), own);
    }
  }
  if (!DescendOrLog("BatchInstanceQueueDraw", instance, depth)) return;
  // The signed extent is brought into the range of the child entries: -1 gives no round, and a
  // value too large stops at kBatchSourceChildEmitters.
  for (uint32_t k = 0; k < std::min<uint32_t>(uint32_t(std::max<int32_t>(SourceRecord(source).child_count, 0)),
                                              kBatchSourceChildEmitters);
       ++k) {
    if (ChildSource(source, k) == 0) continue;
    if (const uint32_t child = ChildInstance(instance, k); child != 0) QueueDrawAt(child, depth + 1);
  }
}

// Reads the render object's flags, so the caller must have made sure that render_object is not 0.
// With the filter byte at 0 nothing is hidden here.
bool HiddenFromMap(const BatchSource& src) {
  if (*kMapFilterByte == 0) return false;
  return (src.draw_flags & kSourceDrawMapFiltered) ||
         (GuestRef<SourceRenderObjectHead>(src.render_object).flags & kRenderObjectMapHidden);
}

}  // namespace

// Brings child binding k in line with entry k of the template. A missing binding is created, one
// with another template is given the new one, and one without a template is deleted; a match is
// left untouched. If entry 2 changes from A to B, the binding stays and only its source changes.
// Returns 0 when the entry is empty or the creation gave nothing.
uint32_t ChildBindingMatch(uint32_t instance, uint32_t source, uint32_t k, bool mark_changes) {
  const uint32_t child_source = ChildSource(source, k);
  uint32_t binding = Instance(instance).child_bindings[k];
  if (child_source != 0 && binding == 0) {
    if (mark_changes) *kChildBindingsChanged = 1;
    // The new binding is created with the root of the tree, not with the instance that holds it.
    binding = scene::BatchBindingCreate(RootOf(instance));
    Instance(instance).child_bindings[k] = binding;
    if (binding != 0) scene::BatchBindingSetSource(binding, child_source);
  } else if (child_source != 0) {
    if (Binding(binding).source != child_source) {
      if (mark_changes) *kChildBindingsChanged = 1;
      scene::BatchBindingSetSource(binding, child_source);
    }
  } else if (binding != 0) {
    if (mark_changes) *kChildBindingsChanged = 1;
    scene::BatchBindingDelete(binding);
    Instance(instance).child_bindings[k] = 0;
    binding = 0;
  }
  return binding;
}

void BatchSourceFreeKeyArrays(uint32_t source) { FreeKeyArraysAt(source, 0); }

void BatchSourceChildExtent(uint32_t source) { ChildExtentAt(source, 0); }

uint8_t BatchSourceTreeDrawable(uint32_t source) { return TreeDrawableAt(source, 0); }

// Breadth first, each template once and from its shallowest path: templates shared by many
// slots would otherwise be walked once a path, sixteen to the power of the depth.
uint32_t BatchSourceTreeContains(uint32_t a, uint32_t b) {
  struct Pending {
    uint32_t source, depth;
  };
  std::vector<Pending> pending{{a, 0}};
  std::vector<uint32_t> seen;
  // Runs by index and copies the entry, because push_back below may move the vector's storage
  // while it is being walked.
  for (size_t next = 0; next < pending.size(); ++next) {
    const Pending p = pending[next];
    // Tested before the duplicates and the depth bound, so a template contains itself and a match
    // at the bound still counts.
    if (p.source == b) return 1;
    if (std::find(seen.begin(), seen.end(), p.source) != seen.end()) continue;
    seen.push_back(p.source);
    if (!DescendTemplateOrLog("BatchSourceTreeContains", p.source, p.depth)) continue;
    for (uint32_t k = 0; k < kBatchSourceChildEmitters; ++k) {
      if (const uint32_t child = ChildSource(p.source, k); child != 0) pending.push_back({child, p.depth + 1});
    }
  }
  return 0;
}

// Picks the last entry with a child whose threshold lies below the distance. With thresholds 0,
// 10, 50 and a distance of 20, entries 0 and 1 are passed and 1 is chosen. If entry 1 has no
// child, the loop keeps 0, but the step after it moves on to 1, and UpdateChildren then shows no
// level at all.
uint32_t BatchInstanceSelectLevel(uint32_t instance) {
  // The stored distance is squared while the thresholds are plain distances, hence the root. A
  // negative value means no distance and takes the far one.
  const float d = Instance(instance).view_distance_sq;
  const float distance =
      d >= 0.0f ? std::sqrt(d) : float(*orvix::memory::Memory::active()->At<orvix::be<double>>(kFarDistanceDouble));
  const uint32_t source = Instance(instance).source;
  const BatchSource& s = SourceRecord(source);
  uint32_t k = 0, sel = 0;
  for (; k < kBatchSourceLevels; ++k) {
    if (!(float(s.level_thresholds[k]) < distance)) break;
    if (ChildSource(source, k) != 0) sel = k;
  }
  if (sel + 1 < kBatchSourceLevels) {
    const float next = s.level_thresholds[sel + 1];
    // An unset threshold is not a real distance and must not count as passed.
    if (distance > next && next != TitleK(kUnsetFloat)) ++sel;
  }
  return sel;
}

void BatchInstanceSyncChild(uint32_t instance, uint32_t k) {
  *kLastSyncedInstance = instance;
  if (instance == 0) return;
  // Bits above the mask are dropped before the range test, so only a masked index that is still
  // too large is refused.
  k &= kChildIndexMask;
  if (k >= kBatchChildBindings) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "BatchInstanceSyncChild: child index {} of instance {:#x} is refused", k,
                             instance);
    return;
  }
  const uint32_t source = SourceOrRebuild(instance);
  if (source == 0) return;
  ChildBindingMatch(instance, source, k, false);
}

// Goes over every binding slot and not just the child extent, so bindings left behind by emptied
// template entries are deleted as well. The depth is handed on to the refresh, which keeps the
// bound counting across that call.
void BatchBindingsUpdateAt(uint32_t instance, uint32_t depth) {
  if (instance == 0) return;
  const uint32_t source = SourceOrRebuild(instance);
  if (source == 0) return;
  if (!DescendOrLog("BatchBindingsUpdate", instance, depth)) return;
  for (uint32_t k = 0; k < kBatchChildBindings; ++k) {
    const uint32_t binding = ChildBindingMatch(instance, source, k, false);
    if (binding != 0) scene::BatchBindingRefreshAt(binding, depth + 1);
  }
}

void BatchBindingsUpdate(uint32_t instance) { BatchBindingsUpdateAt(instance, 0); }

void BatchInstanceQueueDraw(uint32_t instance) { QueueDrawAt(instance, 0); }

// Writes the quads of the live slots one after another and returns the number of vertices;
// capacity is in vertices too. Nothing is written without a template, slots, live bits or a render
// object.
uint32_t BatchInstanceBuildVertices(uint32_t instance, uint32_t buffer, uint32_t capacity) {
  if (instance == 0 || buffer == 0) return 0;
  const BatchInstance& in = Instance(instance);
  if (in.source == 0 || in.slots == 0 || in.live_bits == 0 || in.live_count <= 0) return 0;
  const BatchSource& src = SourceRecord(in.source);
  if (src.render_object == 0 || HiddenFromMap(src)) return 0;
  // keep_shown overrides this template flag, but not the map filter tested above.
  if (in.keep_shown == 0 && (src.flags & kSourceMapHidden)) return 0;
  // The room handed to each slot is a signed count: a larger buffer is offered as the most it holds.
  const uint32_t room = std::min<uint32_t>(capacity, uint32_t(std::numeric_limits<int32_t>::max()));
  uint32_t written = 0;
  for (int32_t i = 0; i < in.slot_count && written < room; ++i) {
    if (!LiveBit(in.live_bits, uint32_t(i))) continue;
    const int32_t n = scene::SpriteQuadBuild(SlotAddress(in.slots, uint32_t(i)),
                                             buffer + written * uint32_t(sizeof(scene::SpriteVertex)),
                                             int32_t(room - written), instance);
    // Keeps written within room whatever the builder returns: with room 10, 8 written and a return
    // of 4, only 2 are added and the loop ends. A negative return adds nothing.
    written += uint32_t(std::clamp<int32_t>(n, 0, int32_t(room - written)));
  }
  return written;
}

}  // namespace tarn::render
