// The physics kit's records that guest code reads or supplies: the head of every kit object that
// game code holds (class table, user data), the class tables of the report objects that the game
// hands the kit, the hit and contact records the kit passes to them, and the shape description
// record that the game keeps in guest memory.
//
// Kit objects live outside the game heap (the console allocator's blocks), so the heap's collector
// never moves them; the collector does rewrite the user-data word, which the kit therefore reads
// from guest memory every time it needs it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace orvix::physics {

// What kind of kit object a record is; the kit keeps it beside the class table so that a handle of
// the wrong kind is refused.
enum class KitObjectKind : uint32_t {
  kSdk = 1,
  kFoundation,
  kScene,
  kMaterial,
  kActor,
  kShape,
  kJoint,
  kEffector,
  kTriangleMesh,
  kConvexMesh,
  kCcdSkeleton,
  kControllerManager,  // the controller layer's
  kController,         // the controller layer's
};
inline constexpr uint32_t kKitObjectKindCount = 14;  // one past the last kind

// The head of every kit object in guest memory. The handle of a kit object is the address of this
// record.
struct KitObjectRecord {
  be<uint32_t> class_table;  // the kind's class table
  be<uint32_t> user_data;    // the game's back-link (actors, shapes, joints); 0 when none
  be<uint32_t> kind;         // KitObjectKind
  be<uint32_t> serial;       // counts up over the kit's life: tells a reused block from the old object
};
static_assert(offsetof(KitObjectRecord, class_table) == 0 && offsetof(KitObjectRecord, user_data) == 4);
static_assert(offsetof(KitObjectRecord, kind) == 8 && offsetof(KitObjectRecord, serial) == 12);
static_assert(sizeof(KitObjectRecord) == 16);

// Report objects are the game's: one word, the address of a class table whose slots hold guest
// routines. The kit calls them with the report object as the first argument.
struct KitReportObject {
  be<uint32_t> class_table;
};
static_assert(sizeof(KitReportObject) == 4);

// Contact report: notify(report, pair record, u32 events) -> nothing. Events are KitContactPairFlag bits.
struct KitContactReportClass {
  be<uint32_t> on_contact_notify;
};
static_assert(offsetof(KitContactReportClass, on_contact_notify) == 0);

// Trigger report: notify(report, trigger shape, other shape, u32 status) -> nothing. Status bits are
// kKitTriggerOnEnter / Leave / Stay.
struct KitTriggerReportClass {
  be<uint32_t> on_trigger;
};
static_assert(offsetof(KitTriggerReportClass, on_trigger) == 0);

// The scene's notification object: joint break(report, f32 breaking impulse, joint) -> u32; a
// non-zero result lets the kit release the broken joint. Wake and sleep are never called (0 slots
// are allowed there).
struct KitUserNotifyClass {
  be<uint32_t> on_joint_break;
  be<uint32_t> on_wake;
  be<uint32_t> on_sleep;
};
static_assert(offsetof(KitUserNotifyClass, on_joint_break) == 0 && sizeof(KitUserNotifyClass) == 12);

// Ray report of the all-shapes ray query: hit(report, hit record) -> u32; 0 stops the query.
struct KitRaycastReportClass {
  be<uint32_t> on_hit;
};
static_assert(offsetof(KitRaycastReportClass, on_hit) == 0);

// Entity report of the sphere query: event(report, u32 count, address of count kit shapes) -> u32;
// 0 stops the query.
struct KitEntityReportClass {
  be<uint32_t> on_event;
};
static_assert(offsetof(KitEntityReportClass, on_event) == 0);

// A hit of a ray query, as the ray report receives it.
struct KitRaycastHitRecord {
  be<uint32_t> shape;           // the kit shape hit
  be<float> world_impact[3];    // +4
  be<float> world_normal[3];    // +16
  be<uint32_t> face_id;         // +28: the triangle of a mesh shape, else 0
  be<uint32_t> internal_face_id;  // +32: the same
  be<float> distance;           // +36: from the ray's origin
  be<float> u, v;               // +40, +44: barycentric coordinates on the face
  be<uint16_t> material_index;  // +48: the shape's kit material
  be<uint16_t> reserved;
  be<uint32_t> flags;           // +52: KitRaycastBit of the fields filled
};
static_assert(offsetof(KitRaycastHitRecord, world_impact) == 4 && offsetof(KitRaycastHitRecord, world_normal) == 16);
static_assert(offsetof(KitRaycastHitRecord, face_id) == 28 && offsetof(KitRaycastHitRecord, distance) == 36);
static_assert(offsetof(KitRaycastHitRecord, u) == 40 && offsetof(KitRaycastHitRecord, material_index) == 48);
static_assert(offsetof(KitRaycastHitRecord, flags) == 52 && sizeof(KitRaycastHitRecord) == 56);

// Which hit fields a ray query fills (the hint flags of the query; the kit fills what it has).
struct KitRaycastBit {
  static constexpr uint32_t kShape = 0x01;
  static constexpr uint32_t kImpact = 0x02;
  static constexpr uint32_t kNormal = 0x04;
  static constexpr uint32_t kFaceIndex = 0x08;
  static constexpr uint32_t kDistance = 0x10;
  static constexpr uint32_t kMaterial = 0x20;
  static constexpr uint32_t kFaceNormal = 0x40;
  static constexpr uint32_t kBarycentric = 0x100;
};

// A touching actor pair as the contact report receives it. The stream is words in guest memory:
//   u32 shape pair count; per shape pair: u32 shape 0, u32 shape 1, u32 patch count (low 16 bits)
//   with stream flags (high 16 bits); per patch: three f32 of the normal, u32 point count; per
//   point: three f32 of the point, u32 separation (an f32's bits), then the optional words that the
//   stream flags announce (this kit writes none of them).
struct KitContactPairRecord {
  be<uint32_t> actors[2];
  be<uint32_t> stream;             // +8
  be<float> sum_normal_force[3];   // +12
  be<float> sum_friction_force[3]; // +24
};
static_assert(offsetof(KitContactPairRecord, stream) == 8 && offsetof(KitContactPairRecord, sum_normal_force) == 12);
static_assert(offsetof(KitContactPairRecord, sum_friction_force) == 24 && sizeof(KitContactPairRecord) == 36);

struct KitContactStreamFlag {
  static constexpr uint32_t kPerPointMaterial = 0x0001;
  static constexpr uint32_t kInvalidPair = 0x0002;
  static constexpr uint32_t kFeatureIndices = 0x0004;
  static constexpr uint32_t kPointForce = 0x0080;
};

// A shape description kept in guest memory (the game's mesh shape descriptions): the part every
// shape kind has, then the mesh and the mesh flags. The local pose is the rotation row by row, then
// the translation, as the kit holds poses (column vectors).
struct KitShapeDescRecord {
  be<uint32_t> class_table;   // the description class; not read by the kit
  be<uint32_t> type;          // +4: KitShapeType
  be<float> local_pose[12];   // +8
  be<uint32_t> flags;         // +56: KitShapeFlag
  be<uint16_t> group;         // +60
  be<uint16_t> material;      // +62
  be<uint32_t> ccd_skeleton;  // +64
  be<float> density;          // +68
  be<float> mass;             // +72
  be<float> skin_width;       // +76
  be<uint32_t> user_data;     // +80
  be<uint32_t> name;          // +84
  be<uint32_t> groups_mask[4];  // +88
};
static_assert(offsetof(KitShapeDescRecord, type) == 4 && offsetof(KitShapeDescRecord, local_pose) == 8);
static_assert(offsetof(KitShapeDescRecord, flags) == 56 && offsetof(KitShapeDescRecord, group) == 60);
static_assert(offsetof(KitShapeDescRecord, material) == 62 && offsetof(KitShapeDescRecord, ccd_skeleton) == 64);
static_assert(offsetof(KitShapeDescRecord, density) == 68 && offsetof(KitShapeDescRecord, user_data) == 80);
static_assert(offsetof(KitShapeDescRecord, groups_mask) == 88 && sizeof(KitShapeDescRecord) == 104);

struct KitMeshShapeDescRecord {
  KitShapeDescRecord shape;
  be<uint32_t> mesh;        // +104: the kit triangle or convex mesh
  be<uint32_t> mesh_flags;  // +108: KitMeshShapeFlag
};
static_assert(offsetof(KitMeshShapeDescRecord, mesh) == 104 && offsetof(KitMeshShapeDescRecord, mesh_flags) == 108);
static_assert(sizeof(KitMeshShapeDescRecord) == 112);

}  // namespace orvix::physics
