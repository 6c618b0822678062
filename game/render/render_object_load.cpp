/*
 * Fills a render object from a live source object or from a stored record, and can also condense a
 * stored record into a summary. The two stream readers walk the same leading fields in the same
 * order and take an optional field only when its flag is stored, so a layout change has to be made
 * in both. Each commits its cursors once its own part is read. Loading then requests the mesh set
 * by id, while copying shares the sets that the source already has.
 */
#include "game/render/render_object_load.h"

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/object_mesh_set.h"
#include "game/render/object_part_buffers.h"
#include "game/render/part_slot_array.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "game/scene/mesh_set.h"
#include "game/scene/shadows/lighting_record.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::render {
namespace {

using Flags = RenderObjectFlags;

// Flag bits that a copy never takes from its source, and option bits it drops.
constexpr uint32_t kFlagsNotCopied = Flags::kPartBuffers | 0x20 | Flags::kSeparate;
constexpr uint32_t kOptionsNotCopied = 0x20 | Flags::kSeparate;
constexpr uint32_t kSummaryFlags = Flags::kLightLinked | 0x1000 | Flags::kHoldsByte;
// Each acquisition holds one reference of what it delivers.
constexpr uint32_t kAcquireFlags = core::RequestState::kAddReference;
// Must equal what the field-by-field read in RenderObjectRead consumes: three floats and four
// single bytes take 16, extra_words the rest. Otherwise a skip would misplace the part buffer
// count that follows.
constexpr uint32_t kExtraStoredBytes = 32;
constexpr uint32_t kReassignDelay = 1;

RenderObject& Object(uint32_t object) { return core::GuestRef<RenderObject>(object); }

// Whether the stored record carries a fade value.
bool FadeStored(uint32_t format, uint32_t flags) {
  // Format 0 stores a fade with every light-linked object; other formats store one only when
  // kKeepFade is set too.
  return (flags & Flags::kLightLinked) && (format == 0 || (flags & Flags::kKeepFade));
}

// Compares each buffer's value count, extra / kPartBufferValueSize, with the vertex count of the
// part at the same index. A part of 100 vertices keeps a buffer of 100 values and loses one of 80;
// a part without a resource counts as 0 vertices.
void ClearMisfittingPartBuffers(uint32_t target) {
  const RenderObject& t = Object(target);
  const uint32_t set = t.mesh_set;
  if (set == 0 || t.part_buffers == 0) return;
  const uint32_t n = PartSlotWalkCount(t.part_buffers, core::GuestRef<MeshSet>(set).count);
  // part_buffers is read again on each pass, so the loop stops once a clear leaves the field 0.
  for (uint32_t i = 0; i < n && Object(target).part_buffers != 0; ++i) {
    const uint32_t buffer = PartSlot(Object(target).part_buffers, i);
    if (buffer == 0) continue;  // an empty slot has no length to compare
    const uint32_t resource = core::GuestRef<MeshPart>(MeshPartAddress(set, i)).resource;
    const uint32_t vertices = resource != 0 ? uint32_t(core::GuestRef<scene::MeshResource>(resource).vertex_count) : 0;
    if (core::GuestRef<PartBuffer>(buffer).extra / kPartBufferValueSize != vertices) {
      ObjectPartBufferClear(target, i);
    }
  }
}

// A zero source leaves the target's record untouched. Otherwise the target needs a record of its
// own before the bytes are copied over it.
void LightingRecordsCopy(orvix::be<uint32_t>& to, uint32_t from) {
  if (from == 0) return;
  if (scene::LightingRecordEnsure(to) == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "ObjectListRebuild: no room for a copy of lighting record {:#010x}", from);
    return;
  }
  orvix::console::GuestMemcpy(to, from, sizeof(scene::LightingRecord));
}

}  // namespace

// The mesh sets and flags are settled first, because the pose and part buffer steps test the
// target's resulting state. The source may be updated as well, when its pose has no nodes yet.
void ObjectListRebuild(uint32_t target, uint32_t source) {
  RenderObject& t = Object(target);
  RenderObject& s = Object(source);
  ObjectAssignMeshSet(target, s.mesh_set);
  // Equal sets are skipped, so a set is not released just to be taken again. The pointer is stored
  // directly, hence the reference counted by hand.
  if (t.assigned_mesh_set != s.assigned_mesh_set) {
    if (t.assigned_mesh_set != 0) MeshSetRelease(t.assigned_mesh_set);
    t.assigned_mesh_set = s.assigned_mesh_set;
    if (const uint32_t set = t.assigned_mesh_set; set != 0) {
      core::GuestRef<MeshSet>(set).ref_count = uint16_t(core::GuestRef<MeshSet>(set).ref_count + 1);
    }
  }
  // kPartBuffers comes from the target alone: set only in the source it is dropped, set only in
  // the target it survives.
  ObjectListUpdate(target, (s.flags & ~kFlagsNotCopied) | (t.flags & Flags::kPartBuffers));
  t.options = s.options & ~kOptionsNotCopied;
  if ((t.flags & Flags::kPose) && t.pose != 0) {
    const uint32_t table = s.mesh_set != 0 ? uint32_t(core::GuestRef<MeshSet>(s.mesh_set).node_table) : 0;
    const bool source_nodes = s.pose != 0 && core::GuestRef<PoseRecord>(s.pose).node_count != 0;
    if (!source_nodes && table != 0) ObjectListPendingUpdateB(source, core::GuestRef<NodeTable>(table).node_count);
    // Tested afresh, since the update above was given the source and source_nodes describes the
    // state before it.
    if (s.pose != 0) PoseRecordCopy(t.pose, s.pose);
  }
  t.level_shown = s.level_shown;
  t.level_wanted = s.level_wanted;
  t.weight = s.weight;
  t.size_measure = s.size_measure;
  t.level_index = s.level_index;
  t.held_byte = s.held_byte;
  t.held_default = s.held_default;
  t.fade = s.fade;
  t.light_mask = s.light_mask;
  // The copy lights as its source does, through records of its own.
  LightingRecordsCopy(t.lighting_loaded, s.lighting_loaded);
  LightingRecordsCopy(t.lighting, s.lighting);
  // Has to follow the mesh set assignment, as the buffers are measured against the new set's
  // parts.
  if (t.flags & Flags::kPartBuffers) ClearMisfittingPartBuffers(target);
}

uint32_t RenderObjectRead(uint32_t object, uint32_t load_context) {
  core::LoadStream s = core::LoadStream::Open();
  const uint32_t format = s.U32();
  const uint32_t stored = s.U32();
  const uint16_t level = s.U16();
  const uint16_t light_mask = s.U16();
  const uint32_t set_id = s.Id();
  // Stored flags are added to those the object already has. This precedes the optional fields
  // because r.extra decides below whether the extra record is read or skipped.
  ObjectListUpdate(object, Object(object).flags | stored);
  RenderObject& r = Object(object);
  r.level_wanted = level;
  r.level_shown = level;
  // Only the high byte flips: a stored 0xFF03 becomes 0x0003.
  r.light_mask = uint16_t(light_mask ^ kStoredLightMaskFlip);
  if (stored & Flags::kHoldsByte) {
    r.held_default = s.U8();
    r.held_byte = r.held_default;
  }
  if (FadeStored(format, stored)) {
    const float fade = s.F32();
    // A format 0 fade is read to move the cursor on, then dropped.
    if (format != 0) r.fade = fade;
  }
  r.options = stored;
  if (stored & Flags::kExtra) {
    if (r.extra != 0) {
      ObjectExtraRecord& e = core::GuestRef<ObjectExtraRecord>(r.extra);
      e.extra_a = s.F32();
      e.extra_b = s.F32();
      e.extra_scale = s.F32();
      e.extra_flag_a = s.U8();
      e.extra_flag_b = s.U8();
      e.bytes14[0] = s.U8();
      e.bytes14[1] = s.U8();
      for (auto& w : e.extra_words) w = s.U32();
    } else {
      s.Skip(kExtraStoredBytes);
    }
  }
  if (!s.ok()) ORVIX_LOG_ERROR(core::CoreLog(), "RenderObjectRead: the stored object {:#x} is cut short", object);
  // ObjectPartBuffersRead is handed no stream, so the cursors must be committed before it runs.
  s.Commit();
  // The part buffers read the rest of the block before any acquisition can move its cursors.
  if (stored & Flags::kPartBuffers) ObjectPartBuffersRead(object);
  // Posted before the acquisition, and also when there is no registry.
  core::DeferredCallPostFor(core::kNotARegistryRecord, TARN_GUEST_ADDRESS(RenderObjectReassignMeshSet), kReassignDelay,
                            object, 0, 0, load_context);
  const uint32_t registry = *core::g_resource_registry;
  if (registry == 0) return 0;
  return core::RegistryAcquireByIdOfKind(set_id, kMeshSetType, kAcquireFlags, object,
                                         object + uint32_t(offsetof(RenderObject, assigned_mesh_set)));
}

uint32_t RenderObjectReadSummary(uint32_t summary) {
  core::LoadStream s = core::LoadStream::Open();
  const uint32_t format = s.U32();
  const uint32_t stored = s.U32();
  s.U16();
  const uint16_t light_mask = s.U16();
  RenderObjectSummary* out = summary != 0 ? &core::GuestRef<RenderObjectSummary>(summary) : nullptr;
  if (out != nullptr) {
    out->summary_flags = stored & kSummaryFlags;
    out->light_mask = uint16_t(light_mask ^ kStoredLightMaskFlip);
  }
  const uint32_t id = s.Id();
  if (stored & Flags::kHoldsByte) {
    const uint8_t held = s.U8();
    if (out != nullptr) out->held_default = held;
  }
  if (FadeStored(format, stored)) s.Skip(sizeof(float));
  if (stored & Flags::kExtra) s.Skip(kExtraStoredBytes);
  if (!(stored & Flags::kPartBuffers)) {
    s.Commit();
    return id;
  }
  const uint8_t n = s.U8();
  // Each part buffer has two ids stored, so 3 buffers need 6 ids left.
  if (!s.ok() || uint32_t(n) * 2 > s.ids_left()) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RenderObjectReadSummary: {} part buffers, {} ids stored", n, s.ids_left());
    s.End("render object summary");
    s.Commit();
    if (out != nullptr) {
      out->part_count = 0;
      out->missing = 0;
      out->buffers = 0;
    }
    return id;
  }
  // The count is a single byte, at most 255, so the ids fit.
  uint32_t ids[256];
  for (uint32_t i = 0; i < n; ++i) ids[i] = s.Id();
  // The second group of ids is not used here, but has to be consumed to leave the id cursor behind
  // this record.
  for (uint32_t i = 0; i < n; ++i) s.Id();
  s.Commit();
  if (out == nullptr) return id;
  out->part_count = n;
  out->missing = 0;
  const uint32_t buffers = n != 0 ? core::NewLocked(uint32_t(n) * uint32_t(sizeof(uint32_t))) : 0;
  out->buffers = buffers;
  // A zero count also gives buffers 0, but is no failure.
  if (buffers == 0 && n != 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RenderObjectReadSummary: no room for {} part buffers", n);
    out->part_count = 0;
    out->missing = n;
    return id;
  }
  const uint32_t registry = *core::g_resource_registry;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t slot = buffers + i * uint32_t(sizeof(uint32_t));
    // A part that can't be acquired keeps its position with a 0 entry: with 3 ids and one not
    // acquired, part_count stays 3 and missing becomes 1.
    if (registry == 0 || core::RegistryAcquireByIdOfKind(ids[i], kPartBufferType, kAcquireFlags, 0, slot) == 0) {
      core::GuestRef<orvix::be<uint32_t>>(slot) = 0;
      out->missing = uint8_t(out->missing + 1);
    }
  }
  return id;
}

}  // namespace tarn::render
