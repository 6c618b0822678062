#include "game/physics/shape_record_settings.h"

#include <atomic>

#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/objects/world_entry_lookup.h"
#include "game/physics/mesh_holders.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_log.h"
#include "game/physics/physics_material_entry.h"
#include "game/physics/physics_materials.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/shape_entry.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

namespace kit = orvix::physics;

namespace {

std::atomic<bool> g_wide_material_index_logged{false};

uint32_t KitShapeOf(uint32_t record) {
  const PhysicsShapeRecord* r = core::GuestRecordOrNull<PhysicsShapeRecord>(record);
  return r != nullptr ? uint32_t(r->kit_shape) : 0;
}

void PostMasks(uint32_t record, const PhysicsShapeRecord& r) {
  PhysicsCommandPostRecord(PhysicsCommandId::kShapeSetMasks,
                           MasksPayload{record, r.masks[1], r.masks[0], r.masks[3], r.masks[2]});
}

// The material entry of id when it is of kind, else 0.
uint32_t MaterialOfKind(uint16_t id, uint8_t kind) {
  const uint32_t address = objects::FindGlobalEntryById16(0, id);
  const auto* entry = core::GuestRecordOrNull<PhysicsMaterialEntry>(address);
  return entry != nullptr && entry->kind == kind ? address : 0;
}

// Command 6 carries the index in 8 bits: the material map holds no more than 255 kit materials, so
// a wider index names none the start-up made.
uint16_t PostedMaterialIndex(uint16_t index) {
  if (index > kShapeMaterialIndexLimit && !g_wide_material_index_logged.exchange(true)) {
    ORVIX_LOG_WARN(PhysicsLog(), "ShapeRecordApplySurface: material index {} is past {}; its low 8 bits are posted",
                   index, kShapeMaterialIndexLimit);
  }
  return index & kShapeMaterialIndexLimit;
}

}  // namespace

bool ShapeRecordGetPosition(uint32_t record, uint32_t out) {
  const uint32_t shape = KitShapeOf(record);
  math::Vec3* v = core::GuestRecordOrNull<math::Vec3>(out);
  if (shape == 0 || v == nullptr) return false;
  const kit::KitVec3 p = kit::KitShapeGetGlobalPosition(shape);
  *v = {p.x, p.y, p.z};
  return true;
}

void ShapeRecordGetOrientation(uint32_t record, uint32_t out) {
  const uint32_t shape = KitShapeOf(record);
  math::Matrix44* m = core::GuestRecordOrNull<math::Matrix44>(out);
  if (shape == 0 || m == nullptr) return;
  const kit::KitPose pose = kit::KitShapeGetGlobalPose(shape);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m->m[i][j] = pose.rotation[j][i];
  }
}

void ShapeRecordGetMatrix(uint32_t record, uint32_t out) {
  math::Matrix44* m = core::GuestRecordOrNull<math::Matrix44>(out);
  if (m == nullptr) return;
  ShapeRecordGetOrientation(record, out);
  if (const uint32_t shape = KitShapeOf(record); shape != 0) {
    const kit::KitVec3 p = kit::KitShapeGetGlobalPosition(shape);
    m->m[3][0] = p.x;
    m->m[3][1] = p.y;
    m->m[3][2] = p.z;
  }
  for (int i = 0; i < 3; ++i) m->m[i][3] = 0.0f;
  m->m[3][3] = 1.0f;
}

void ShapeRecordGetCapsuleSize(uint32_t record, uint32_t radius_out, uint32_t height_out) {
  const uint32_t shape = KitShapeOf(record);
  auto* radius = core::GuestRecordOrNull<orvix::be<float>>(radius_out);
  auto* height = core::GuestRecordOrNull<orvix::be<float>>(height_out);
  if (shape == 0 || radius == nullptr || height == nullptr) return;
  if (kit::KitShapeGetType(shape) != kit::KitShapeType::kCapsule) return;
  *radius = kit::KitCapsuleShapeGetRadius(shape);
  *height = kit::KitCapsuleShapeGetHeight(shape);
}

uint32_t MeshHolderIndexCount(uint32_t holder) {
  const MeshHolder* h = core::GuestRecordOrNull<MeshHolder>(holder);
  kit::KitShapeDesc desc;
  if (h == nullptr || h->description == 0 || !kit::KitShapeDescRead(h->description, &desc) || desc.mesh == 0) return 0;
  kit::KitTriangleMeshArrays arrays;
  const bool known = desc.type == kit::KitShapeType::kConvex ? kit::KitConvexMeshBase(desc.mesh, &arrays)
                                                             : kit::KitTriangleMeshBase(desc.mesh, &arrays);
  return known ? 3 * arrays.triangle_count : 0;
}

void ShapeRecordChangeMaskLow(uint32_t record, uint32_t set1, uint32_t set0, uint32_t clear1, uint32_t clear0) {
  PhysicsShapeRecord* r = core::GuestRecordOrNull<PhysicsShapeRecord>(record);
  if (r == nullptr) return;
  r->masks[1] = set1 | (r->masks[1] & ~clear1);
  r->masks[0] = set0 | (r->masks[0] & ~clear0);
  PostMasks(record, *r);
}

void ShapeRecordChangeMaskHigh(uint32_t record, uint32_t set3, uint32_t set2, uint32_t clear3, uint32_t clear2) {
  PhysicsShapeRecord* r = core::GuestRecordOrNull<PhysicsShapeRecord>(record);
  if (r == nullptr) return;
  r->masks[3] = set3 | (r->masks[3] & ~clear3);
  r->masks[2] = set2 | (r->masks[2] & ~clear2);
  PostMasks(record, *r);
}

void ShapeRecordApplySurface(uint32_t record, uint32_t entry) {
  const ShapeEntry* e = core::GuestRecordOrNull<ShapeEntry>(entry);
  if (e == nullptr || core::GuestRecordOrNull<PhysicsShapeRecord>(record) == nullptr) return;
  if ((e->flags & kShapeEntryTrigger) != 0) {
    PhysicsCommandPostRecord(PhysicsCommandId::kShapeSetTrigger, TargetPayload{record});
  }

  if (const auto* filter = core::GuestRecordOrNull<FilterMaterialEntry>(
          MaterialOfKind(e->ids[kShapeEntryMaskMaterialId], PhysicsMaterialKind::kFilter))) {
    // Stored from word 3 down to word 0.
    ShapeRecordSetMasks(record, filter->words[2], filter->words[3], filter->words[0], filter->words[1]);
  } else {
    ShapeRecordSetMasks(record, 0, 0, 0, 0);
  }

  const uint16_t material_id = e->ids[kShapeEntryMaterialId];
  if (MaterialOfKind(material_id, PhysicsMaterialKind::kPhysical) != 0) {
    const uint16_t index = PostedMaterialIndex(PhysicsMaterialIndexForId(material_id));
    PhysicsCommandPostRecord(PhysicsCommandId::kShapeSetMaterial, TargetHalfPayload{record, index, {0, 0}});
  }
}

}  // namespace tarn::physics
