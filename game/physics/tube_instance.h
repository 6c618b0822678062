// A tube instance: one physics-driven point structure of the slot table, either a single strand of
// points (drawn as a tube around it) or a grid of strands side by side (drawn as a sheet), with its
// companion records. Guest records, big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

// Values the tube routines compute with.
inline constexpr float kTubeRestValue = 0.0f;
inline constexpr float kTubeUnitValue = 1.0f;
inline constexpr float kTubePeriodStart = 1.0f / 60.0f;
inline constexpr float kTubeGridShare = 0.5f;
inline constexpr float kTubeForceLimit = 1.0e6f;  // a source with a component this large adds nothing
// The dead band of a kind-5 link, around a relative stretch of 0.
inline constexpr float kTubeSlackHigh = 0.05f;
inline constexpr float kTubeSlackLow = -0.05f;

inline constexpr uint32_t kTubeMaxPoints = 255;  // the point count is kept in a byte
inline constexpr uint16_t kTubeNoChain = 0xFFFF;
// TubeInstance::state once a release walk has given the slot's data back.
inline constexpr uint8_t kTubeReleased = 1;

// The point flag byte.
struct TubePointFlags {
  static constexpr uint8_t kKept = 0x01;
  static constexpr uint8_t kHeld = 0x02;  // not integrated, not moved by the body chain
  static constexpr uint8_t kSource0 = 0x20;  // bit 5 + j selects force source j
  static constexpr uint32_t kSourceShift = 5;
  static constexpr uint32_t kSelectableSources = 3;
  static constexpr uint8_t kHeldStart = 0x0A;        // written for a held point
  static constexpr uint8_t kFreeGridStart = 0x64;    // sources 0 and 1
  static constexpr uint8_t kFreeStrandStart = 0x24;  // source 0
};

// The grid's pin mask: which points are held.
struct TubePinMask {
  static constexpr uint8_t kFirstColumn = 0x01;
  static constexpr uint8_t kFirstStrandFirstColumn = 0x02;
  static constexpr uint8_t kLastStrandFirstColumn = 0x04;
  static constexpr uint8_t kLastColumn = 0x08;
  static constexpr uint8_t kFirstStrandLastColumn = 0x10;
  static constexpr uint8_t kLastStrandLastColumn = 0x20;
  static constexpr uint8_t kFirstStrand = 0x40;
  static constexpr uint8_t kLastStrand = 0x80;
};

// The solver setup byte: passes in the high nibble, force sources in the low one.
struct TubeSolverSetup {
  static constexpr uint32_t kPassShift = 4;
  static constexpr uint8_t kOnePass = 0x10;
  static constexpr uint8_t kSourceMask = 0x0F;
};

// The buffer-and-link flags byte.
struct TubeBufferFlags {
  static constexpr uint8_t kKeptMask = 0x07;
  static constexpr uint8_t kCurrentBuffer = 0x08;  // 0: buffer 0 is current
  static constexpr uint32_t kLinkShift = 4;      // links per point in the high nibble
  static constexpr uint8_t kLinkMask = 0x0F;
};

// A point's two positions: buffer 0 then buffer 1.
struct TubePoint {
  math::Vec3 buffer[2];
};
static_assert(sizeof(TubePoint) == 24);

enum class TubeLinkKind : uint8_t {
  kNone = 0,
  kHold = 1,
  kDistance = 2,
  kMinimumDistance = 3,
  kMaximumDistance = 4,
  kDeadBandDistance = 5,
};

struct TubeLink {
  be<float> rest_length;
  uint8_t other_point;
  uint8_t kind;  // TubeLinkKind
  uint8_t padding[2];
  be<float> share;  // of the correction taken by the owning point; the far point takes the rest
};
static_assert(offsetof(TubeLink, other_point) == 4 && offsetof(TubeLink, kind) == 5);
static_assert(offsetof(TubeLink, share) == 8 && sizeof(TubeLink) == 12);

enum class TubeForceKind : uint8_t { kUniform = 0, kLineField = 1 };

struct TubeForceSource {
  math::Vec3 acceleration;
  math::Vec3 line_origin;  // line field: a point on its axis
  be<float> ramp_time;     // kTubeRestValue: off; above: ramping; below: constant
  be<float> target_strength;
  be<float> current_strength;
  be<float> inner_radius;  // line field: full strength within
  be<float> outer_radius;  // line field: nothing from here on
  uint8_t type;            // TubeForceKind; other values add nothing
  uint8_t padding[3];
};
static_assert(offsetof(TubeForceSource, line_origin) == 12 && offsetof(TubeForceSource, ramp_time) == 24);
static_assert(offsetof(TubeForceSource, current_strength) == 32 && offsetof(TubeForceSource, outer_radius) == 40);
static_assert(offsetof(TubeForceSource, type) == 44 && sizeof(TubeForceSource) == 48);

// One slot of the slot table.
struct TubeInstance {
  math::Vec3 random_min;  // corners of the random vector the period step posts for free points
  math::Vec3 random_max;
  be<float> spacing_across;  // grid: between strands; strand: the tube radius
  be<float> spacing_along;   // between the points of a strand
  be<float> texture_scale_u;
  be<float> texture_scale_v;
  uint8_t strand_count;  // 1: a single strand
  uint8_t points_per_strand;
  uint8_t pin_mask;  // TubePinMask
  uint8_t state;     // written by the owners' release walks, read by none of the tube routines
  be<uint32_t> points;         // TubePoint[point_count]
  be<uint32_t> force_sources;  // TubeForceSource[]
  be<uint32_t> point_flags;    // u8[point_count], TubePointFlags
  uint8_t point_count;         // 0: no array is valid
  uint8_t padding57[3];
  be<uint32_t> links;  // TubeLink[point_count × links per point]
  be<float> velocity_retention;
  be<uint32_t> chain_ids;  // u16[id_count], TubeBodyChain ids; kTubeNoChain for none
  uint8_t id_count;
  uint8_t solver_setup;  // TubeSolverSetup
  uint8_t buffer_flags;  // TubeBufferFlags
  uint8_t own_index;
  be<uint32_t> owner;          // GameObject, not owned
  be<uint32_t> render_object;  // RenderObject, not owned
  be<uint32_t> mesh_set;       // MeshSet
  math::Vec3 anchor;           // point 0; the render object's position points here
  be<uint32_t> mesh_resource;  // MeshResource; 0: no mesh
  math::Vec3 bounds_min;       // the render object's bounds point here
  math::Vec3 bounds_max;
  be<float> time_accumulator;
  be<float> period;
  be<uint16_t> start_chain_id;  // reused by the next start; kTubeNoChain for none
  uint8_t next;
  uint8_t previous;
};
static_assert(offsetof(TubeInstance, random_max) == 12 && offsetof(TubeInstance, spacing_across) == 24);
static_assert(offsetof(TubeInstance, texture_scale_v) == 36 && offsetof(TubeInstance, strand_count) == 40);
static_assert(offsetof(TubeInstance, pin_mask) == 42 && offsetof(TubeInstance, state) == 43);
static_assert(offsetof(TubeInstance, points) == 44 && offsetof(TubeInstance, force_sources) == 48);
static_assert(offsetof(TubeInstance, point_flags) == 52 && offsetof(TubeInstance, point_count) == 56);
static_assert(offsetof(TubeInstance, links) == 60 && offsetof(TubeInstance, velocity_retention) == 64);
static_assert(offsetof(TubeInstance, chain_ids) == 68 && offsetof(TubeInstance, id_count) == 72);
static_assert(offsetof(TubeInstance, solver_setup) == 73 && offsetof(TubeInstance, buffer_flags) == 74);
static_assert(offsetof(TubeInstance, own_index) == 75 && offsetof(TubeInstance, owner) == 76);
static_assert(offsetof(TubeInstance, render_object) == 80 && offsetof(TubeInstance, mesh_set) == 84);
static_assert(offsetof(TubeInstance, anchor) == 88 && offsetof(TubeInstance, mesh_resource) == 100);
static_assert(offsetof(TubeInstance, bounds_min) == 104 && offsetof(TubeInstance, bounds_max) == 116);
static_assert(offsetof(TubeInstance, time_accumulator) == 128 && offsetof(TubeInstance, period) == 132);
static_assert(offsetof(TubeInstance, start_chain_id) == 136 && offsetof(TubeInstance, next) == 138);
static_assert(offsetof(TubeInstance, previous) == 139 && sizeof(TubeInstance) == 140);

inline uint8_t TubeLinksPerPoint(const TubeInstance& t) {
  return uint8_t(t.buffer_flags >> TubeBufferFlags::kLinkShift);
}
inline uint32_t TubeCurrentBuffer(const TubeInstance& t) {
  return (t.buffer_flags & TubeBufferFlags::kCurrentBuffer) != 0 ? 1u : 0u;
}
inline uint8_t TubeForceSourceCount(const TubeInstance& t) { return t.solver_setup & TubeSolverSetup::kSourceMask; }
inline uint8_t TubeSolverPasses(const TubeInstance& t) {
  return uint8_t(t.solver_setup >> TubeSolverSetup::kPassShift);
}

// Kind 3 only names its slot: the steps and the release leave it alone.
enum class TubeBodyChainKind : uint8_t { kUnused = 0, kBoneChain = 1, kBodies = 2, kSlotReference = 3 };

// A body chain: binds an instance's points to the bones of a model (kind 1) or to one physics body
// per point (kind 2).
struct TubeBodyChain {
  int8_t instance;  // owning slot index; negative for none
  uint8_t padding1[3];
  be<uint32_t> bodies;  // kind 2: body record pointers, one per point (owned); kind 1: the GameObject
  union {
    be<uint32_t> bone_table;  // kind 1: byte m = bone of point m (owned)
    uint8_t body_count;       // kind 2
  };
  uint8_t first_point;  // kind 1: first point the frame step rewrites
  uint8_t padding13[3];
  be<uint32_t> pinned;  // kind 1: pinned point indices, bytes; kind 2: the bodies' shape records (owned)
  uint8_t pinned_count;
  uint8_t padding21[3];
  uint8_t kind;  // TubeBodyChainKind
  uint8_t padding25[3];
};
static_assert(offsetof(TubeBodyChain, bodies) == 4 && offsetof(TubeBodyChain, bone_table) == 8);
static_assert(offsetof(TubeBodyChain, body_count) == 8 && offsetof(TubeBodyChain, first_point) == 12);
static_assert(offsetof(TubeBodyChain, pinned) == 16 && offsetof(TubeBodyChain, pinned_count) == 20);
static_assert(offsetof(TubeBodyChain, kind) == 24 && sizeof(TubeBodyChain) == 28);

// Instance routines; all take guest addresses.
// Creation, reset, release, relocation (tube_instance_lifecycle.cpp).
void TubeInstanceCreate(uint32_t instance, uint32_t render_object, uint8_t strand_count, uint8_t points_per_strand,
                        uint8_t force_source_count, uint8_t links_per_point, uint8_t id_count);
void TubeInstanceReset(uint32_t instance, uint8_t id_count);
void InstanceDataRelease(uint32_t instance);
void TubeInstanceRelocate(uint32_t instance);
// Meshes (tube_mesh.cpp, tube_strand_mesh.cpp).
void TubeMeshBuild(uint32_t instance, uint32_t render_object);
void TubeStrandMeshBuild(uint32_t instance, uint32_t render_object);
void TubeSegmentMatrix(const math::Vec3& a, const math::Vec3& b, float radius);
void TubeMeshUpdate(uint32_t instance);
void TubeStrandMeshRefresh(uint32_t instance);

}  // namespace tarn::physics
