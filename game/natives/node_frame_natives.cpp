/*
 * Answers script questions about the nodes of the current object: how many there are, where one
 * is, how large its box is and which bone a plane cuts. The node table is looked up anew from the
 * current object on each call, so nothing is cached here. Frame, matrix and position share one
 * path, which checks the node index and the output addresses before the render code writes. The
 * plane search works in world space from the positions of parent and child, in node order.
 */
#include "game/natives/node_frame_natives.h"

#include <cmath>
#include <initializer_list>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_point.h"
#include "game/math/types.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/shape_pair_overlap.h"
#include "game/objects/game_object.h"
#include "game/render/mesh_set.h"
#include "game/render/node_matrices.h"
#include "game/render/node_table.h"
#include "game/render/render_object.h"

namespace tarn::natives {

namespace {

// Guest addresses that are filled in together or all left 0, so a test of table alone also covers
// object and render.
struct Nodes {
  uint32_t object = 0;
  uint32_t render = 0;
  uint32_t table = 0;
};

// The current object's node table; all 0 without an object, render object, mesh set or table.
Nodes CurrentNodes() {
  Nodes n;
  n.object = CurrentObject();
  if (n.object == 0) return {};
  const objects::GameObject& o = Object(n.object);
  if (!(o.type & objects::ObjectTypeBits::kRenderObject) || o.render == 0) return {};
  const uint32_t set = core::GuestRef<render::RenderObject>(o.render).mesh_set;
  if (set == 0) return {};
  n.render = o.render;
  n.table = core::GuestRef<render::MeshSet>(set).node_table;
  return n.table != 0 ? n : Nodes{};
}

// Without a table the count is 0, so a caller's node >= count test refuses every index and needs
// no table test of its own.
uint8_t NodeCount(const Nodes& n) { return n.table != 0 ? core::GuestRef<render::NodeTable>(n.table).node_count : 0; }

// kZero into every writable output vector.
void Clear(std::initializer_list<uint32_t> outputs) {
  for (const uint32_t v : outputs) {
    if (GuestWritable(v, sizeof(math::Vec3))) math::Store(VecAt(v), {kZero, kZero, kZero});
  }
}

// The frame of a node the table has, written by the node-matrix update; false (outputs cleared)
// for a node it has not.
bool Frame(uint8_t node, uint16_t code, uint8_t space, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t p) {
  const Nodes n = CurrentNodes();
  // All four outputs must be writable before the update runs, since all are handed to it. One bad
  // address therefore means that the other three get kZero and not the frame.
  const bool writable = GuestWritable(a0, sizeof(math::Vec3)) && GuestWritable(a1, sizeof(math::Vec3)) &&
                        GuestWritable(a2, sizeof(math::Vec3)) && GuestWritable(p, sizeof(math::Vec3));
  if (node >= NodeCount(n) || !writable) {
    Clear({a0, a1, a2, p});
    return false;
  }
  render::ObjectWorldMatrixUpdate(n.render, Object(n.object).transform, node, code, space, a0, a1, a2, p);
  return true;
}

// The world position of a node (its model matrix carried by the object's frame); the object's own
// position when the render object cannot place the node.
math::Vec3f NodeWorldPosition(const Nodes& n, uint8_t node) {
  const math::Matrix44 frame = ObjectShapeFrame(n.object);
  bridge::GuestStackFrame stack;
  auto m = stack.Local<math::Matrix44>();
  // The matrix lives on the guest stack because the render call takes a guest address. An answer
  // of 0 means the node was not placed, so row 3 of the object's frame stands in for its position.
  if (render::ObjectTransformSet(n.render, m.address(), node) == 0) return math::LoadRow3(frame, 3);
  math::Vec3 p;
  math::Store(p, math::LoadRow3(*m, 3));
  math::TransformPointInPlace(&p, &frame);
  return math::Load(p);
}

// y, then z, then x.
float Dot(const math::Vec3f& a, const math::Vec3f& b) { return a.y * b.y + a.z * b.z + a.x * b.x; }

}  // namespace

uint8_t NativeGetNodeCount() { return NodeCount(CurrentNodes()); }
TARN_GUEST_FUNCTION(NativeGetNodeCount, 820FBE68);

uint8_t NativeFindNodeById(uint32_t id) {
  const Nodes n = CurrentNodes();
  return n.table != 0 ? render::FindRecord208(n.table, id) : render::kNoNode;
}
TARN_GUEST_FUNCTION(NativeFindNodeById, 820FBE48);

void NativeGetNodeFrame(uint8_t node, uint32_t code_space, uint32_t axis0, uint32_t axis1, uint32_t axis2,
                        uint32_t position) {
  Frame(node, uint16_t(code_space), uint8_t(code_space >> 16), axis0, axis1, axis2, position);
}
TARN_GUEST_FUNCTION(NativeGetNodeFrame, 820FBB60);

void NativeGetNodeMatrix(uint32_t m, uint8_t node, uint32_t code_space) {
  if (!GuestWritable(m, sizeof(math::Matrix44))) return;
  math::Matrix44& out = core::GuestRef<math::Matrix44>(m);
  // The frame call fills three floats per row, so column 3 is set here. For a node the table
  // lacks, the rest becomes kZero and m[3][3] alone stays kOne.
  for (int r = 0; r < 3; ++r) out.m[r][3] = kZero;
  out.m[3][3] = kOne;
  Frame(node, uint16_t(code_space), uint8_t(code_space >> 16), m, m + 16, m + 32, m + 48);
}
TARN_GUEST_FUNCTION(NativeGetNodeMatrix, 820FBBB8);

void NativeGetNodePosition(uint32_t position, uint8_t node, uint8_t space) {
  bridge::GuestStackFrame frame;
  auto axes = frame.Local<math::Matrix44>();
  Frame(node, math::kAxisCodeKeep, space, axes.address(), axes.address() + 16, axes.address() + 32, position);
}
TARN_GUEST_FUNCTION(NativeGetNodePosition, 820FBDF8);

void NativeGetNodeBounds(uint8_t node, uint32_t low, uint32_t high) {
  Clear({low, high});
  const Nodes n = CurrentNodes();
  if (node >= NodeCount(n) || !GuestWritable(low, sizeof(math::Vec3)) || !GuestWritable(high, sizeof(math::Vec3))) {
    return;
  }
  const render::NodeTable& t = core::GuestRef<render::NodeTable>(n.table);
  if (t.items == 0) return;
  const uint32_t id = core::GuestRef<render::NodeRecord>(render::NodeRecordAddress(n.table, node)).id;
  // Runs from the last entry to the first: a count of 3 visits 2, 1, 0, and a count of 0 visits
  // none. Among entries with the same id the last one wins.
  for (uint32_t i = t.item_count; i-- > 0;) {
    const render::NodeItem& item = core::GuestRef<render::NodeItem>(t.items + uint32_t(sizeof(render::NodeItem)) * i);
    if (item.id != id) continue;
    VecAt(low) = item.a;
    VecAt(high) = item.b;
    return;
  }
}
TARN_GUEST_FUNCTION(NativeGetNodeBounds, 820FC5A8);

uint32_t NativeFindBoneCrossingPlane(uint32_t point, uint32_t normal, uint32_t hit, uint32_t parent_out,
                                     uint32_t node_out) {
  const Nodes n = CurrentNodes();
  if (n.table == 0 || !GuestReadable(point, sizeof(math::Vec3)) || !GuestReadable(normal, sizeof(math::Vec3)) ||
      !GuestWritable(hit, sizeof(math::Vec3))) {
    return 0;
  }
  const math::Vec3f q = math::Load(VecAt(point)), w = math::Load(VecAt(normal));
  for (uint32_t v = 0; v < NodeCount(n); ++v) {
    const uint8_t parent = core::GuestRef<render::NodeRecord>(render::NodeRecordAddress(n.table, v))
                               .node_bytes[render::kNodeParentByte];
    if (parent == render::kNoNode) continue;
    const math::Vec3f b = NodeWorldPosition(n, uint8_t(v)), a = NodeWorldPosition(n, parent);
    const math::Vec3f d = {b.x - a.x, b.y - a.y, b.z - a.z};
    const float len = std::sqrt(d.y * d.y + d.x * d.x + d.z * d.z);
    // A bone without a length has no direction: it crosses nothing and leaves hit alone.
    if (!(len > 0.0f) || !std::isfinite(len)) continue;
    const float s = kOne / len;
    const math::Vec3f u = {d.x * s, d.y * s, d.z * s};
    const float k = Dot(u, w);
    if (!(std::fabs(k) >= kVectorTolerance)) continue;  // along the plane (or NaN)
    // u has length 1, so t is a distance from the parent in world units, and the length of normal
    // cancels out. Parent (0, 0, 0), node (0, 0, 4), point (0, 0, 1) and normal (0, 0, 2) give k =
    // 2 and t = 2 / 2 = 1, which is within len = 4.
    const float t = Dot({q.x - a.x, q.y - a.y, q.z - a.z}, w) / k;
    // A negative t lies behind the parent, on the side away from the node; the negated test drops
    // NaN as well.
    if (!(t >= kZero)) continue;
    math::Store(VecAt(hit), {a.x + t * u.x, a.y + t * u.y, a.z + t * u.z});
    // By now hit has been written, so its content marks a crossing within a bone only when the
    // answer is 1.
    if (t > len) continue;
    if (GuestWritable(parent_out, 1)) core::GuestRef<uint8_t>(parent_out) = parent;
    if (GuestWritable(node_out, 1)) core::GuestRef<uint8_t>(node_out) = uint8_t(v);
    return 1;
  }
  return 0;
}
TARN_GUEST_FUNCTION(NativeFindBoneCrossingPlane, 820FBEC8);

}  // namespace tarn::natives
