/*
 * Copies, reads and replaces the current object's transform for scripts. A full transform holds a
 * matrix and a position-only record just a position, so the natives choose what to copy by the
 * type bits together with a non-zero transform address. The setters move the children while the
 * object still has its old placement, then change the object and refresh it. The two WithBody
 * natives end by sending the linked body's controller after the object.
 */
#include "game/natives/transform_natives.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/math/object_rotation.h"
#include "game/math/object_transform.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/objects/object_services.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_posting.h"

namespace tarn::natives {

namespace {

using objects::ObjectStateBits;
using Bits = objects::ObjectTypeBits;

bool HasFullTransform(uint32_t object) {
  return (Object(object).type & Bits::kFullTransform) && Object(object).transform != 0;
}
bool IsPlaced(uint32_t object) { return (Object(object).type & Bits::kPlaced) && Object(object).transform != 0; }

// The children follow to matrix and a full transform takes it; a position-only record holds no
// rows, so it keeps what it has. False, with nothing moved, for a matrix a script cannot hand.
bool SetMatrixAndChildren(const char* native, uint32_t object, uint32_t matrix) {
  if (!GuestReadable(matrix, sizeof(math::Matrix44))) return RefuseScriptAddress(native, matrix);
  // This has to come before the transform is overwritten: the call gets only the object and the
  // target matrix, so the old placement must still be in the object.
  if (Object(object).type & Bits::kChildTable) math::ObjectMoveChildren(object, matrix);
  if (HasFullTransform(object)) {
    // Copied through a local: a script's matrix may lie over the transform itself.
    const math::Matrix44 m = core::GuestRef<math::Matrix44>(matrix);
    core::GuestRef<math::Matrix44>(Object(object).transform) = m;
  }
  return true;
}

// The object's idle linked body: its controller goes to p raised by the controller's height offset,
// and the body is marked moved, with or without a controller.
void ObjectMoveLinkedBody(uint32_t object, const math::Vec3f& p) {
  const uint32_t linked = objects::GetLinkedObjectIfIdle(object);
  if (linked == 0) return;
  if (const uint32_t controller = core::GuestRef<physics::PhysicsBody>(linked).controller; controller != 0) {
    const physics::ControllerRecord& c = core::GuestRef<physics::ControllerRecord>(controller);
    // The physics post takes a guest address, so the raised point is built in a guest stack frame.
    // With p.z 10 and a height offset of 0.5 the controller is sent to z 10.5.
    bridge::GuestStackFrame frame;
    auto v = frame.Local<math::Vec3>();
    math::Store(*v, {p.x, p.y, p.z + float(c.size.z)});
    physics::PhysicsPostCommand2(*physics::g_physics_system, c.index, v.address());
  }
  core::GuestRef<physics::PhysicsBody>(linked).moved = 1;
}

}  // namespace

void NativeObjectCopyTransformFrom(uint32_t source) {
  const uint32_t object = CurrentObject();
  if (object == 0 || ScriptObjectOrZero("NativeObjectCopyTransformFrom", source) == 0) return;
  const uint32_t source_transform = Object(source).transform;
  // The size asked for follows the source's kind; asking for a whole matrix could refuse a
  // position-only record that is valid but shorter.
  if (!GuestReadable(source_transform, HasFullTransform(source) ? sizeof(math::Matrix44) : sizeof(math::Vec3))) {
    return void(RefuseScriptAddress("NativeObjectCopyTransformFrom", source));
  }
  // The whole matrix passes only between two full transforms. Otherwise just the position passes,
  // and only to a placed object, because one side has no rows to give or take.
  if (HasFullTransform(source)) {
    if (HasFullTransform(object)) {
      core::GuestRef<math::Matrix44>(Object(object).transform) = core::GuestRef<math::Matrix44>(Object(source).transform);
    } else if (IsPlaced(object)) {
      math::ObjectSetPosition(object, math::ObjectPositionPtr(source));
    }
  } else if (IsPlaced(source) && IsPlaced(object)) {
    math::ObjectSetPosition(object, math::ObjectPositionPtr(source));
  }
  ObjectMarkLinkedRecord(object, 1);
}
TARN_GUEST_FUNCTION(NativeObjectCopyTransformFrom);

void NativeObjectUpdateNow() {
  const uint32_t object = CurrentObject();
  if (object == 0 || !(Object(object).type & Bits::kBoundsBox)) return;
  // A request that was already pending is left pending afterwards. A local-box object never counts
  // as held, so its request is cleared at the end even if it was set before the call.
  const bool held = (Object(object).state & ObjectStateBits::kUpdateRequest) && !(Object(object).type & Bits::kLocalBox);
  if (!held) objects::SetObjectFlags(object, Object(object).state | ObjectStateBits::kUpdateRequest);
  math::ObjectUpdateIfMarked(object);
  // The state is read again here, so that changes the update made to other bits are kept and only
  // the request bit is dropped.
  if (!held) objects::SetObjectFlags(object, Object(object).state & ~ObjectStateBits::kUpdateRequest);
}
TARN_GUEST_FUNCTION(NativeObjectUpdateNow);

void NativeObjectGetMatrix(uint32_t out) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  if (!GuestWritable(out, sizeof(math::Matrix44))) return void(RefuseScriptAddress("NativeObjectGetMatrix", out));
  math::Matrix44& m = core::GuestRef<math::Matrix44>(out);
  if (HasFullTransform(object)) {
    m = core::GuestRef<math::Matrix44>(Object(object).transform);
    return;
  }
  // The position-only record holds no rows.
  math::Store(m, math::kIdentity);
  // An object with no transform at all gives the plain identity, which places it at the origin.
  if (Object(object).transform != 0) {
    const math::Vec3& p = VecAt(math::ObjectPositionPtr(object));
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
  }
}
TARN_GUEST_FUNCTION(NativeObjectGetMatrix);

void NativeObjectSetMatrix(uint32_t matrix) {
  const uint32_t object = CurrentObject();
  if (object == 0 || !SetMatrixAndChildren("NativeObjectSetMatrix", object, matrix)) return;
  ObjectMarkLinkedRecord(object, 1);
  ObjectRefreshIfUnmarked(object);
}
TARN_GUEST_FUNCTION(NativeObjectSetMatrix);

void NativeObjectSetMatrixWithBody(uint32_t matrix) {
  const uint32_t object = CurrentObject();
  if (object == 0 || !SetMatrixAndChildren("NativeObjectSetMatrixWithBody", object, matrix)) return;
  // ObjectMarkLinkedRecord is not called on this path; the linked body, when idle, gets its moved
  // mark from ObjectMoveLinkedBody instead.
  ObjectRefreshIfUnmarked(object);
  const math::Matrix44& m = core::GuestRef<math::Matrix44>(matrix);
  ObjectMoveLinkedBody(object, {m.m[3][0], m.m[3][1], m.m[3][2]});
}
TARN_GUEST_FUNCTION(NativeObjectSetMatrixWithBody);

void NativeObjectSetPositionWithBody(uint32_t position) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  if (!GuestReadable(position, sizeof(math::Vec3))) {
    return void(RefuseScriptAddress("NativeObjectSetPositionWithBody", position));
  }
  const math::Vec3f p = math::Load(VecAt(position));
  if (Object(object).type & Bits::kChildTable) {
    // An object without a transform yet stands at the origin.
    const math::Vec3f old = Object(object).transform != 0 ? math::Load(VecAt(math::ObjectPositionPtr(object)))
                                                         : math::Vec3f{0, 0, 0};
    bridge::GuestStackFrame frame;
    auto d = frame.Local<math::Vec3>();
    // The step must be worked out before ObjectSetPosition replaces the old position. Going from
    // (1, 2, 3) to (4, 2, 3) gives (3, 0, 0), which each child is translated by, so the children
    // keep their offsets from the object.
    math::Store(*d, {p.x - old.x, p.y - old.y, p.z - old.z});
    // Table and count are fetched again on each pass, so no table address is held across
    // ObjectTranslate. Empty entries are 0 and are skipped.
    for (uint32_t i = 0; i < ObjectChildCount(ObjectChildTable(object)); ++i) {
      const uint32_t child = ObjectChildAt(ObjectChildTable(object), i);
      if (child != 0) math::ObjectTranslate(child, d.address());
    }
  }
  math::ObjectSetPosition(object, position);
  ObjectRefreshIfUnmarked(object);
  ObjectMoveLinkedBody(object, p);
}
TARN_GUEST_FUNCTION(NativeObjectSetPositionWithBody);

}  // namespace tarn::natives
