#include "game/physics/frames_applied.h"

#include <cstring>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/playback/node_orient.h"
#include "game/characters/playback/node_orient_callbacks.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/math/matrix_rows.h"
#include "game/math/object_transform.h"
#include "game/natives/node_orient_natives.h"
#include "game/objects/game_object.h"
#include "game/objects/object_placement.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"

namespace tarn::physics {
namespace {

using objects::GameObject;
using objects::ObjectTypeBits;

// The node's pose matrix and its node record, both null unless the object's model has a node
// table and a pose array that hold the node.
struct NodeTarget {
  math::Matrix44* pose = nullptr;
  const render::NodeRecord* record = nullptr;
};

NodeTarget FindNodeTarget(const GameObject& o, uint8_t node) {
  if (!(o.type & ObjectTypeBits::kRenderObject) || o.render == 0) return {};
  const render::RenderObject& r = core::GuestRef<render::RenderObject>(o.render);
  if (r.mesh_set == 0 || r.pose == 0) return {};
  const uint32_t table = core::GuestRef<render::MeshSet>(r.mesh_set).node_table;
  if (table == 0 || node >= core::GuestRef<render::NodeTable>(table).node_count) return {};
  const render::PoseRecord& p = core::GuestRef<render::PoseRecord>(r.pose);
  if (p.node_matrices == 0 || node >= p.node_count) return {};
  return {&core::GuestRef<math::Matrix44>(p.node_matrices + uint32_t(node) * render::kPoseMatrixSize),
          &core::GuestRef<render::NodeRecord>(render::NodeRecordAddress(table, node))};
}

// Two requests that take effect at the next orientation tick, with no rate limit: the node's Y
// and Z axes along the frame's first two rows (world space), then the node moved to the frame's
// position in the object's space. Both carry the node's subtree along.
void InstallNodeRequests(uint32_t object, const math::Matrix44* frame, uint8_t node) {
  const GameObject& o = core::GuestRef<GameObject>(object);
  bridge::GuestStackFrame stack;
  auto position = stack.Local<math::Vec3>();
  auto local = stack.Local<math::Vec3>();
  auto request = stack.Local<characters::NodeOrientRequest>();
  position->x = frame->m[3][0];
  position->y = frame->m[3][1];
  position->z = frame->m[3][2];
  objects::ObjectWorldToLocal(object, local.address(), position.address());

  characters::NodeOrientRequest& r = *request;
  std::memset(&r, 0, sizeof(r));
  r.variant = characters::NodeOrientVariant::kAimTwoAxes;
  r.node = node;
  r.space = characters::NodeOrientSpace::kWorld;
  r.flags = characters::kNodeOrientSubtree;
  r.callback = TARN_GUEST_ADDRESS(OrientAimTwoAxes);
  math::Store(r.vector1, math::Vec3f{frame->m[0][0], frame->m[0][1], frame->m[0][2]});
  math::Store(r.vector2, math::Vec3f{frame->m[1][0], frame->m[1][1], frame->m[1][2]});
  r.axis_code = math::kAxisCodeKeep;
  natives::NodeOrientInstall(o.anim, object, request.address(), 0.0f);

  // The same record again: its second direction and axis code stay, unused by a move.
  r.variant = characters::NodeOrientVariant::kMoveToPoint;
  r.space = characters::NodeOrientSpace::kObject;
  r.callback = TARN_GUEST_ADDRESS(NodeMoveToPoint);
  r.vector1 = *local;
  natives::NodeOrientInstall(o.anim, object, request.address(), 0.0f);
}

}  // namespace

void AttachmentFrameSet(uint32_t object, const AttachmentRef* ref, const math::Matrix44* frame) {
  if (ref->flags & kAttachmentInactive) return;
  math::Matrix44 tmp = *frame;
  uint8_t node = kNoNode;
  switch ((ref->flags >> kAttachmentModeShift) & kAttachmentModeMask) {
    case AttachmentMode::kNode:
      node = ref->index;
      break;
    case AttachmentMode::kShapeEntry: {
      math::Matrix44 inverse;
      ShapeEntryInverseFrame(&inverse, &node, object, ref->index);
      math::Matrix44MultiplyAffine(&tmp, &inverse, frame);
      break;
    }
    default:  // the object itself, also for the orthonormalised mode, whose frame is the object's
      break;
  }
  if (node == kNoNode) {
    GameObjectSetMatrix(object, &tmp);
  } else {
    ObjectNodeSetFrame(object, &tmp, node);
  }
}

void ShapeEntryInverseFrame(math::Matrix44* out, uint8_t* node_out, uint32_t object, uint8_t entry) {
  const uint32_t list = ObjectShapeList(object);  // tests type bit 0x800 first
  const uint32_t e = list != 0 ? ShapeListEntry(list, entry) : 0;
  if (e == 0) {
    *node_out = kNoNode;
    math::Store(*out, math::kIdentity);
    return;
  }
  const ShapeEntry& s = core::GuestRef<ShapeEntry>(e);
  math::Store(*out, math::kIdentity);  // kinds without a volume leave the identity
  ShapeKindPose(e, out);
  out->m[0][3] = 0.0f;
  out->m[1][3] = 0.0f;
  out->m[2][3] = 0.0f;
  out->m[3][3] = kShapeEntryOne;
  math::Matrix44InverseRigid(out, out);
  if (s.kind == ShapeEntryKind::kCapsule && (s.flags & ShapeEntryFlags::kNodeAttached)) {
    const math::Vec3 x{0.0f, kReverseTurnAxis, 0.0f}, y{kShapeEntryOne, 0.0f, 0.0f}, z{0.0f, 0.0f, kShapeEntryOne};
    const math::Vec3 origin{0.0f, 0.0f, 0.0f};
    math::Matrix44 r;
    math::Matrix44FromAxes(&r, &x, &y, &z, &origin);
    const math::Matrix44 unturned = *out;
    math::Matrix44MultiplyAffine(out, &r, &unturned);
    const float t[3] = {out->m[3][0], out->m[3][1], out->m[3][2]};
    for (int k = 0; k < 3; ++k) out->m[3][k] = t[0] * r.m[0][k] + t[1] * r.m[1][k] + t[2] * r.m[2][k];
  }
  const float scale = math::ObjectMaxScaleB(object);
  for (int k = 0; k < 3; ++k) out->m[3][k] = float(out->m[3][k]) * scale;
  *node_out = (s.flags & ShapeEntryFlags::kNodeAttached) ? s.node : kNoNode;
}

void GameObjectSetMatrix(uint32_t object, const math::Matrix44* m) {
  const GameObject& o = core::GuestRef<GameObject>(object);
  if (!(o.type & ObjectTypeBits::kFullTransform) || o.transform == 0) return;
  math::Matrix44& current = core::GuestRef<math::Matrix44>(o.transform);
  math::Vec3 lengths;
  math::Matrix44RowLengths(&current, &lengths);
  current = *m;
  objects::GameObjectSetScale(object, lengths.x, lengths.y, lengths.z);
}

void ObjectNodeSetFrame(uint32_t object, const math::Matrix44* frame, uint8_t node) {
  const GameObject& o = core::GuestRef<GameObject>(object);
  if (node != kNoNode && o.anim != 0) {
    InstallNodeRequests(object, frame, node);
    return;
  }
  const NodeTarget target = FindNodeTarget(o, node);
  if (target.pose == nullptr) return;
  // The frame in the object's own space; a position-only object stands unturned at its position.
  math::Matrix44 world, to_object, t;
  ObjectWorldMatrix(&world, object);
  math::Matrix44InverseAffine(&to_object, &world);
  math::Matrix44MultiplyAffine(&t, frame, &to_object);
  math::Matrix44 posed;
  math::Matrix44MultiplyAffine(&posed, &target.record->inverse_bind, &t);
  math::Matrix44Transpose(target.pose, &posed);
}

}  // namespace tarn::physics
