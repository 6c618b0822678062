/*
 * Reads and sets the velocity of the body linked to the current object. Each call finds the linked
 * record through GetLinkedObjectIfIdle, then queries its state or posts a command to its actors.
 * Vectors travel by guest address, so results needed only here live in a guest stack frame. Both
 * setters pass their vector through MakeFinite first, so no NaN or infinity is posted.
 */
#include "game/natives/linked_body_natives.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/vec3_checks.h"
#include "game/objects/object_services.h"
#include "game/physics/body_commands.h"
#include "game/physics/body_queries.h"

namespace tarn::natives {

namespace {

// Zeroes z, then y, then x.
void ZeroVec(math::Vec3& v) {
  v.z = 0.0f;
  v.y = 0.0f;
  v.x = 0.0f;
}

// A vector with a NaN or an infinite component becomes the zero vector.
void MakeFinite(uint32_t v) {
  if (Vec3HasNan(v) || !Vec3IsFinite(v)) ZeroVec(VecAt(v));
}

}  // namespace

void NativeLinkedStateGet(uint32_t out) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  // The address is tested before the query, which writes its result straight to it.
  if (!GuestWritable(out, sizeof(math::Vec3))) return void(RefuseScriptAddress("NativeLinkedStateGet", out));
  physics::ObjectVirtualStateQuery(objects::GetLinkedObjectIfIdle(object), out, object);
}
TARN_GUEST_FUNCTION(NativeLinkedStateGet);

float NativeLinkedStateLength() {
  const uint32_t object = CurrentObject();
  if (object == 0) return 0.0f;
  bridge::GuestStackFrame frame;
  auto v = frame.Local<math::Vec3>();
  physics::ObjectVirtualStateQuery(objects::GetLinkedObjectIfIdle(object), v.address(), object);
  return FusedLength(v->x, v->y, v->z);
}
TARN_GUEST_FUNCTION(NativeLinkedStateLength);

void NativeLinkedStatePost(uint32_t vector) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  // The vector is an input, yet it must be writable because MakeFinite may zero it in place.
  if (!GuestWritable(vector, sizeof(math::Vec3))) return void(RefuseScriptAddress("NativeLinkedStatePost", vector));
  MakeFinite(vector);
  physics::ObjectActorsPostCommand48(objects::GetLinkedObjectIfIdle(object), vector);
}
TARN_GUEST_FUNCTION(NativeLinkedStatePost);

void NativeLinkedStatePostLength(float length) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  // The record is looked up once, so the velocity is read from and posted to the same body.
  const uint32_t record = objects::GetLinkedObjectIfIdle(object);
  bridge::GuestStackFrame frame;
  auto v = frame.Local<math::Vec3>();
  physics::ObjectVirtualStateQuery(record, v.address(), object);
  const float x = v->x, y = v->y, z = v->z;
  float s = y * y;
  s = std::fma(x, x, s);
  s = std::fma(z, z, s);
  const float k = 1.0f / s;
  // m is length divided by the present speed. For (3,0,4) and length 10, s is 25, k is 0.04 and m
  // is 0.2 * 10 = 2, which gives (6,0,8). A negative length turns the direction round.
  const float m = std::sqrt(k) * length;
  v->x = x * m;
  v->y = y * m;
  v->z = z * m;
  // A zero (or vanishing) velocity gives 1/0 above.
  MakeFinite(v.address());
  physics::ObjectActorsPostCommand48(record, v.address());
}
TARN_GUEST_FUNCTION(NativeLinkedStatePostLength);

}  // namespace tarn::natives
