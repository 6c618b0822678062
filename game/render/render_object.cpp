#include "game/render/render_object.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/core/shape_manager.h"
#include "game/render/marks/mark_pool.h"
#include "game/render/mesh_set.h"
#include "game/render/object_light_links.h"
#include "game/render/object_mesh_set.h"
#include "game/render/object_part_buffers.h"
#include "game/render/part_slot_array.h"
#include "game/render/pose_record.h"
#include "game/render/render_texture.h"
#include "game/scene/ptr_array_object_reset.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {
namespace {

using Flags = RenderObjectFlags;

// Values of the game's data.
constexpr float kInitialLevelBlend = 1.0f;
constexpr float kExtraA = 1.0f;
constexpr float kExtraB = 1.0f;
constexpr float kOne = 1.0f;
constexpr float kZero = 0.0f;

RenderObject& Object(uint32_t object) { return core::GuestRef<RenderObject>(object); }

uint32_t PoseRecordNew() {
  const uint32_t record = core::NewLocked(sizeof(PoseRecord));
  if (record != 0) orvix::console::GuestMemset(record, 0, sizeof(PoseRecord));
  return record;
}

uint32_t ExtraRecordNew() {
  const uint32_t record = core::NewLocked(sizeof(ObjectExtraRecord));
  if (record == 0) return 0;
  ObjectExtraRecord& e = core::GuestRef<ObjectExtraRecord>(record);
  e.extra_a = kExtraA;
  e.extra_b = kExtraB;
  e.extra_scale = kOne;
  e.extra_flag_a = 0;
  e.extra_flag_b = 0;
  e.extra_target = 0;
  return record;
}

// The bits whose change UpdateParts acts on: a word that keeps them makes, frees and drops nothing.
constexpr uint32_t kPartBits =
    Flags::kPose | Flags::kLightList | Flags::kExtra | Flags::kDropsSeparate | Flags::kPartBuffers;

// The parts of bits kPose, kLightList, kExtra and kPartBuffers, by the change from old to n.
// A part the heap has no room for leaves its bit out of n (logged), so that the bit never says
// that a missing part exists.
void UpdateParts(uint32_t object, uint32_t old, uint32_t& n) {
  RenderObject& r = Object(object);
  const auto changes = [&](uint32_t bit) { return ((old ^ n) & bit) != 0; };
  if (changes(Flags::kPose)) {
    if (n & Flags::kPose) {
      r.pose = PoseRecordNew();
      if (r.pose == 0) {
        ORVIX_LOG_ERROR(core::CoreLog(), "render object {:#x}: no room for a pose record", object);
        n &= ~Flags::kPose;
      }
    } else {
      PoseRecordFreePartBuffers(object);
      if (r.pose != 0) {
        PoseRecordFreeArrays(r.pose);
        core::HeapFreeLocked(r.pose);
      }
      r.pose = 0;
    }
  }
  if (changes(Flags::kLightList)) {
    if (n & Flags::kLightList) {
      // A list that linking made already is the one kept.
      if (r.lights == 0u) {
        const uint32_t links = core::NewLockedZeroed(kLightLinkGrowth * uint32_t(sizeof(LightLink)));
        r.lights = links;
        r.light_capacity = links != 0 ? kLightLinkGrowth : 0;
      }
    } else {
      ObjectFlushPending(object);
      if (r.lights != 0u) core::HeapFreeLocked(r.lights);
      r.light_capacity = 0;
      r.lights = 0;
    }
  }
  if (changes(Flags::kExtra) && (n & Flags::kExtra) && r.extra == 0) {
    r.extra = ExtraRecordNew();
    if (r.extra == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "render object {:#x}: no room for an extra record", object);
      n &= ~Flags::kExtra;
    }
  }
  if (changes(Flags::kDropsSeparate) && (n & Flags::kDropsSeparate)) n &= ~Flags::kSeparate;
  if (changes(Flags::kPartBuffers) && !(n & Flags::kPartBuffers)) ObjectPartBuffersRelease(object);
}

uint32_t BlockPayload(uint32_t payload) {
  return core::Block(core::BlockOfPayload(payload)).size() - core::kHeapPayloadOffset;
}

// Relocates the field and, when it held a pointer, visits the block it names once.
uint32_t RelocateVisit(orvix::be<uint32_t>& field) {
  const uint32_t value = field;
  if (value < core::kGcPlainNumberLimit) return 0;
  const uint32_t block = core::GcRelocateField(field);
  return core::GcVisitObject(block) ? block : 0;
}

// The word's own rules: full weight drops kKeepWeightScale, a word without kLightLinked the light-link bits.
uint32_t WordRules(uint32_t n) {
  if (n & Flags::kFullWeight) n &= ~Flags::kKeepWeightScale;
  if (!(n & Flags::kLightLinked)) n &= ~Flags::kLightLinkBits;
  return n;
}

void FullWeightSet(RenderObject& r) {
  r.weight_scale = kFullWeightScale;
  r.weight_product = uint16_t(r.weight * kFullWeightScale);
}

void UnkeptFieldsReset(RenderObject& r, uint32_t n) {
  if (!(n & Flags::kKeepFade)) r.fade = kOne;
  if (!(n & Flags::kHoldsByte)) r.held_byte = 0;
}

bool HasLightLinks(const RenderObject& r) { return r.lights != 0u && r.light_count != 0 && r.light_capacity != 0; }

// The object's own links stay; the lights that list it let it go.
void LightsLetGo(uint32_t object) {
  const RenderObject& r = Object(object);
  for (uint32_t i = 0; r.lights != 0u && i < r.light_count && i < r.light_capacity; ++i) {
    const uint32_t light = core::GuestRef<LightLink>(r.lights + i * uint32_t(sizeof(LightLink))).light;
    if (light != 0 && (core::GuestRef<LoadedRecord>(light).flags & LightFlags::kOwnsLists)) {
      LightUnlinkObject(light, object);
    }
  }
}

bool ResetsSceneList(const RenderObject& r, uint32_t old, uint32_t n) {
  return r.pointer_array != 0u && ((n ^ old) & ~Flags::kKeepWeightScale) != 0;
}

// The update of a word that keeps every part's bit (the view bands' cull bit alone changes) when it
// would call nothing: no light to let go, no scene list to reset. False, having written nothing, else.
// Its writes are the full update's in the same order.
bool UpdateWithoutCalls(RenderObject& r, uint32_t old, uint32_t flags) {
  if (((old ^ flags) & kPartBits) != 0) return false;
  const uint32_t n = WordRules(flags);
  if ((!(n & Flags::kLightLinked) && HasLightLinks(r)) || ResetsSceneList(r, old, n)) return false;
  if (n & Flags::kFullWeight) FullWeightSet(r);
  UnkeptFieldsReset(r, n);
  r.flags = n;
  return true;
}

}  // namespace

uint32_t RenderObjectCreate() {
  const uint32_t object = core::NewLocked(sizeof(RenderObject));
  if (object == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "no room for a render object");
    return 0;
  }
  RenderObjectInit(object);
  return object;
}

void RenderObjectInit(uint32_t object) {
  RenderObject& r = Object(object);
  r.cull_distance = kZero;
  r.flags = 0;
  r.options = 0;
  r.transform = 0;
  r.level_blend = kInitialLevelBlend;
  r.pose = 0;
  r.mesh_set = 0;
  r.assigned_mesh_set = 0;
  r.bounds = 0;
  r.group_word = 0;
  r.weight = kFullWeightScale;
  r.weight_scale = kFullWeightScale;
  r.weight_product = kFullWeightProduct;
  r.held_default = 0;
  r.flags2 = 0;
  r.level_shown = 1;
  r.level_wanted = 1;
  r.light_mask = kInitialLightMask;
  r.part_buffers = 0;
  r.map_flags = RenderObjectMapBits::kInitial;
  // Nothing links the fresh record: the flush only clears the counts.
  r.lights = 0;
  r.light_capacity = 0;
  ObjectFlushPending(object);
  r.size_measure = kNearestSizeMeasure;
  r.level_index = 0;
  ObjectListUpdate(object, 0);
  r.view_distance_squared = kZero;
  r.held_byte = 0;
  r.extra = 0;
  r.fade_countdown = 0;
  r.fade = kOne;
  r.map_flags = uint16_t(r.map_flags & RenderObjectMapBits::kKeptAtInit);
  r.light_bits = 0;
  r.pose_bits = 0;
  r.map_channel_mask = uint16_t(kAllMapChannels >> 16);
  r.draw_word_a = uint16_t(kAllMapChannels);
  r.channel_bits = 0;
  r.last_summary = 0;
  r.pointer_array = 0;
  r.light_signature = 0;
  r.shape_chain = kNoShapeChain;
  r.drawing_object = 0;
  r.visible_mark = 0;
  r.scratch = 0;
  // The scene draws read it as the mark kind: the block's old bytes would mark a fresh object.
  r.byte95 = 0;
  r.lighting_loaded = 0;
  r.lighting = 0;
}

void RenderObjectDestroy(uint32_t object) {
  RenderObject& r = Object(object);
  if (r.pointer_array != 0) scene::PtrArrayObjectReset(r.pointer_array);
  PoseRecordFreePartBuffers(object);
  if (const uint32_t scratch = r.scratch; scratch != 0) {
    orvix::console::GuestMemset(scratch, 0, BlockPayload(scratch));
    core::HeapFreeLocked(scratch);
    r.scratch = 0;
  }
  ObjectListUpdate(object, 0);
  if (r.mesh_set != 0) {
    MeshSetRelease(r.mesh_set);
    r.mesh_set = 0;
  }
  if (r.assigned_mesh_set != 0) {
    MeshSetRelease(r.assigned_mesh_set);
    r.assigned_mesh_set = 0;
  }
  if (r.extra != 0) {
    core::HeapFreeLocked(r.extra);
    r.extra = 0;
  }
  for (orvix::be<uint32_t>* record : {&r.lighting_loaded, &r.lighting}) {
    if (*record != 0u) core::HeapFreeLocked(*record);
    *record = 0;
  }
  if (const uint32_t shapes = *core::g_shape_manager_instance; shapes != 0) ChainClear(shapes, r.shape_chain);
}

void GcMarkRenderObject(uint32_t object) {
  if (object < core::kGcPlainNumberLimit || !core::GcVisitObject(object)) return;
  RenderObject& o = Object(object);
  GcMarkMeshSetSlot(object + uint32_t(offsetof(RenderObject, mesh_set)));
  const uint32_t set = o.mesh_set;
  const uint8_t parts = set >= core::kGcPlainNumberLimit ? core::GuestRef<MeshSet>(set).count : 0;
  if (o.pose != 0) GcMarkPoseRecord(core::GcRelocateField(o.pose), parts);
  core::GcRelocateField(o.transform);
  core::GcRelocateField(o.bounds);
  const uint32_t lights = core::GcRelocateField(o.lights);
  if (lights >= core::kGcPlainNumberLimit) {
    for (uint32_t i = 0; i < o.light_count && i < o.light_capacity; ++i) {
      core::GcRelocateField(core::GuestRef<LightLink>(lights + i * uint32_t(sizeof(LightLink))).light);
    }
  }
  if (const uint32_t extra = RelocateVisit(o.extra); extra != 0) {
    GcRelocateMarkRenderTextureField(extra + uint32_t(offsetof(ObjectExtraRecord, extra_target)));
  }
  if (o.part_buffers != 0) {
    const uint32_t slots = core::GcRelocateField(o.part_buffers);
    if (slots >= core::kGcPlainNumberLimit && set >= core::kGcPlainNumberLimit) {
      const uint32_t n = PartSlotWalkCount(slots, parts);
      for (uint32_t i = 0; i < n; ++i) RelocateVisit(PartSlotField(slots, i));
    }
  }
  GcMarkMeshSetSlot(object + uint32_t(offsetof(RenderObject, assigned_mesh_set)));
  if (const uint32_t list = core::GcRelocateField(o.pointer_array); list >= core::kGcPlainNumberLimit) {
    scene::GcMarkPtrArrayObject(list);
  }
  core::GcRelocateField(o.drawing_object);
  RelocateVisit(o.lighting_loaded);
  RelocateVisit(o.lighting);
}

void ObjectListUpdateAllSteps(uint32_t object, uint32_t flags) {
  RenderObject& r = Object(object);
  const uint32_t old = r.flags;
  uint32_t n = flags;
  UpdateParts(object, old, n);
  n = WordRules(n);
  if (n & Flags::kFullWeight) FullWeightSet(r);
  if (!(n & Flags::kLightLinked)) LightsLetGo(object);
  UnkeptFieldsReset(r, n);
  if (ResetsSceneList(r, old, n)) scene::PtrArrayObjectReset(r.pointer_array);
  r.flags = n;
}

void ObjectListUpdate(uint32_t object, uint32_t flags) {
  RenderObject& r = Object(object);
  if (!UpdateWithoutCalls(r, r.flags, flags)) ObjectListUpdateAllSteps(object, flags);
}

// Leaves the render object unchanged: safe on any render object, including one with no record.
void RenderObjectReset(uint32_t /*object*/) {}

}  // namespace tarn::render
