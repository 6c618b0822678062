#include "game/render/node_matrices.h"

#include <cmath>
#include <cstring>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/math/matrix_rows.h"
#include "game/math/types.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/object_bounds.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"

namespace tarn::render {
namespace {

// The shared fallback matrix of a node past the pose's node matrices.
const math::Matrix44 kFallbackMatrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

RenderObject& Object(uint32_t object) { return core::GuestRef<RenderObject>(object); }

// The object's node table, 0 when it has no mesh set or the set none.
uint32_t NodeTableOf(const RenderObject& o) {
  return o.mesh_set != 0 ? uint32_t(core::GuestRef<MeshSet>(o.mesh_set).node_table) : 0;
}

const NodeRecord& Node(uint32_t table, uint8_t node) { return core::GuestRef<NodeRecord>(NodeRecordAddress(table, node)); }

const math::Matrix44& PoseNodeMatrix(const PoseRecord& p, uint8_t node) {
  return core::GuestRef<math::Matrix44>(p.node_matrices + uint32_t(node) * kPoseMatrixSize);
}

// B(node) × transpose(source).
math::Matrix44 ModelMatrix(uint32_t table, uint8_t node, const math::Matrix44& source) {
  math::Matrix44 t, m;
  math::Matrix44Transpose(&t, &source);
  const math::Matrix44 b = Node(table, node).bind_matrix;
  math::Matrix44Multiply(&m, &b, &t);
  return m;
}

bool NodeOfTable(uint32_t table, uint8_t node, const char* routine) {
  if (table != 0 && node < core::GuestRef<NodeTable>(table).node_count) return true;
  ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "{}: node {} is not one of the object's nodes", routine, node);
  return false;
}

// Whether the largest magnitude of x, y and z (taken pairwise) is above the degeneracy threshold;
// a NaN makes a comparison unordered and counts as above.
bool RowAbove(float x, float y, float z) {
  x = std::fabs(x), y = std::fabs(y), z = std::fabs(z);
  if (std::isunordered(x, y)) return true;
  const float a = x > y ? x : y;
  if (std::isunordered(a, z)) return true;
  return !((a > z ? a : z) <= kDegeneracyThreshold);
}

void WriteRow(uint32_t to, const math::Matrix44& m, int row) {
  math::Vec3& v = core::GuestRef<math::Vec3>(to);
  v.x = m.m[row][0];
  v.y = m.m[row][1];
  v.z = m.m[row][2];
}

}  // namespace

uint8_t RowNonDegenerate(uint32_t row) {
  const math::Vec3& r = core::GuestRef<math::Vec3>(row);
  return RowAbove(r.x, r.y, r.z) ? 1 : 0;
}

uint32_t ObjectTransformSet(uint32_t object, uint32_t out, uint8_t node) {
  const RenderObject& o = Object(object);
  const uint32_t table = NodeTableOf(o);
  if (o.pose == 0 || !NodeOfTable(table, node, "ObjectTransformSet")) return 0;
  const PoseRecord& p = core::GuestRef<PoseRecord>(o.pose);
  const bool posed = node < p.node_count;
  if (posed && p.node_matrices == 0) return 0;
  core::GuestRef<math::Matrix44>(out) = ModelMatrix(table, node, posed ? PoseNodeMatrix(p, node) : kFallbackMatrix);
  return 1;
}

namespace {

// The object's transform: the script moves objects on the main thread while the effect spawn job
// reads their transforms, with nothing ordering the two, so each word is one whole access (see
// ObjectSetPosition).
math::Matrix44 TransformLoad(uint32_t world) {
  const math::Matrix44& w = core::GuestRef<math::Matrix44>(world);
  math::Matrix44 copy;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const uint32_t word = orvix::load_shared<uint32_t>(w.m[r][c].raw());
      std::memcpy(copy.m[r][c].raw(), &word, sizeof(word));
    }
  }
  return copy;
}

// The node's matrix of a skinned object, by mode; false (logged) for a node it lacks.
bool PosedNodeMatrix(uint32_t object, uint32_t table, uint32_t world, uint8_t node, uint8_t mode, math::Matrix44& l) {
  if (!NodeOfTable(table, node, "ObjectWorldMatrixUpdate")) return false;
  if (Object(object).pose == 0 || core::GuestRef<PoseRecord>(Object(object).pose).node_matrices == 0) {
    ObjectListPendingUpdateB(object, core::GuestRef<NodeTable>(table).node_count);
  }
  const uint32_t pose = Object(object).pose;
  const PoseRecord* p = pose != 0 ? &core::GuestRef<PoseRecord>(pose) : nullptr;
  if (p == nullptr || p->node_matrices == 0 || node >= p->node_count) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "ObjectWorldMatrixUpdate: node {} has no pose matrix", node);
    return false;
  }
  l = ModelMatrix(table, node, PoseNodeMatrix(*p, node));
  if (mode == kNodeInWorld) {
    const math::Matrix44 w = TransformLoad(world), m = l;
    math::Matrix44Multiply(&l, &m, &w);
  } else if (mode == kNodeToParent) {
    const uint8_t parent = Node(table, node).node_bytes[kNodeParentByte];
    if (parent != kNoNode) {
      if (parent >= core::GuestRef<NodeTable>(table).node_count || parent >= p->node_count) {
        ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "ObjectWorldMatrixUpdate: node {} names parent {} it does not have",
                                 node, parent);
        return false;
      }
      math::Matrix44 q = ModelMatrix(table, parent, PoseNodeMatrix(*p, parent));
      math::Matrix44InverseRigid(&q, &q);
      const math::Matrix44 m = l;
      math::Matrix44Multiply(&l, &m, &q);
    }
  }
  return true;
}

}  // namespace

void ObjectWorldMatrixUpdate(uint32_t object, uint32_t world, uint8_t node, uint16_t code, uint8_t mode,
                             uint32_t axis_x, uint32_t axis_y, uint32_t axis_z, uint32_t position) {
  const uint32_t table = NodeTableOf(Object(object));
  math::Matrix44 l = {};
  if (table == 0 && node == 0) {
    // An object without a skeleton is its one node, at its own origin: effects attached to a rigid
    // object start at its transform.
    for (int i = 0; i < 4; ++i) l.m[i][i] = 1.0f;
    if (mode == kNodeInWorld) l = TransformLoad(world);
  } else if (!PosedNodeMatrix(object, table, world, node, mode, l)) {
    return;
  }
  const auto row_ok = [&](int row) { return RowAbove(l.m[row][0], l.m[row][1], l.m[row][2]); };
  if (row_ok(0) && row_ok(1) && row_ok(2)) math::Matrix44Orthonormalize(&l);
  if (code == math::kAxisCodeKeep) {
    WriteRow(axis_x, l, 0);
    WriteRow(axis_y, l, 1);
    WriteRow(axis_z, l, 2);
  } else {
    math::Matrix44 t = {};
    for (int c = 0; c < 4; ++c) t.m[3][c] = l.m[3][c];
    math::MatrixAxisSelect(&t, &l, code);
    WriteRow(axis_x, t, 0);
    WriteRow(axis_y, t, 1);
    WriteRow(axis_z, t, 2);
  }
  WriteRow(position, l, 3);
}

}  // namespace tarn::render
