/*
 * Computes the new frame of one skeleton node for a node-orientation request. The public callbacks
 * forward to OrientCallback or MoveCallback, which take the request's vectors through the space
 * matrix, build the wanted frame on a copy of the working matrix, hold it back by speed ×
 * g_playback_step and write the copy out only if its rows are finite. The step must therefore be
 * current before a callback runs. The vectors are transformed inside the request record itself, so
 * a second run on the same record with a space matrix would transform them twice.
 */
#include "game/characters/playback/node_orient_callbacks.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/characters/playback/node_orient.h"
#include "game/characters/playback_records.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/math/quat.h"
#include "game/math/quat_interp.h"
#include "game/math/trig.h"
#include "game/math/vec3.h"
#include "orvix/log.h"

namespace tarn::characters {
namespace {

using math::Matrix44;
using math::Vec3f;

// The largest absolute component of a cross product must exceed this before it is used as an axis.
constexpr float kOrientDegenerate = 1.0e-6f;
// Angles are in radians; a turn larger than this is shorter the other way round.
constexpr float kHalfTurn = math::kPi;
constexpr float kFullTurn = math::kTwoPi;

// Right-handed: (0,1,0) × (0,0,1) = (1,0,0). For the rows of a frame, Y × Z gives X, Z × X gives Y
// and X × Y gives Z; swapping the arguments flips the axis.
Vec3f Cross(const Vec3f& a, const Vec3f& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// v × sqrt(1 / |v|²); a zero or non-finite v gives NaNs, which the finite check catches.
Vec3f Normalised(const Vec3f& v) {
  const float s = std::sqrt(1.0f / (v.x * v.x + v.y * v.y + v.z * v.z));
  return {v.x * s, v.y * s, v.z * s};
}
float LargestAbs(const Vec3f& c) {
  const float xy = std::fabs(c.x) > std::fabs(c.y) ? std::fabs(c.x) : std::fabs(c.y);
  return xy > std::fabs(c.z) ? xy : std::fabs(c.z);
}

void SetRow(Matrix44& m, int r, const Vec3f& v) {
  m.m[r][0] = v.x;
  m.m[r][1] = v.y;
  m.m[r][2] = v.z;
}
math::Vec3 Guest(const Vec3f& v) {
  math::Vec3 out;
  math::Store(out, v);
  return out;
}

// Covers the translation row as well as the rotation rows; the fourth column is not looked at.
bool RowsFinite(const Matrix44& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c)
      if (!std::isfinite(float(m.m[r][c]))) return false;
  return true;
}

// v × the 3x3 part of p, with p's translation added for a point.
void TransformInRequest(math::Vec3& v, const Matrix44& p, bool point) {
  // Each output component needs all three old ones, so the sum reads a copy and v is overwritten
  // only at the end.
  const Vec3f a = math::Load(v);
  Vec3f out;
  float* o = &out.x;
  for (int c = 0; c < 3; ++c) {
    o[c] = a.x * p.m[0][c] + a.y * p.m[1][c] + a.z * p.m[2][c];
    if (point) o[c] += p.m[3][c];
  }
  math::Store(v, out);
}

// q and -q are the same rotation; making w non-negative picks the one that turns by at most half a
// turn. A zero or NaN length skips the scaling, so nothing is divided by zero.
void QuatNormaliseShortArc(math::Quat& q) {
  float x = q.x, y = q.y, z = q.z, w = q.w;
  const float len2 = x * x + y * y + z * z + w * w;
  if (len2 > 0.0f) {
    const float s = 1.0f / std::sqrt(len2);
    x *= s, y *= s, z *= s, w *= s;
  }
  if (w < 0.0f) x = -x, y = -y, z = -z, w = -w;
  q.x = x, q.y = y, q.z = z, q.w = w;
}

// With a positive speed: the reference block's orientation turned towards the target frame in w
// by at most speed × time step, re-orthonormalised; the translation row kept.
void OrientTurnLimited(const NodeOrientRequest& request, Matrix44& w, uint32_t reference) {
  const float speed = request.speed;
  if (!(speed > 0.0f)) return;
  const Matrix44* ref = core::GuestRecordOrNull<Matrix44>(reference);
  // Without a reference there is no starting orientation to measure from, so the target frame in w
  // stands unlimited.
  if (ref == nullptr) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "OrientTurnLimited: request with speed {} has no reference block", speed);
    return;
  }
  // Both frames are built at the origin so that only rotation enters the products below.
  const math::Vec3 zero{0.0f, 0.0f, 0.0f};
  const math::Vec3 rx = Guest(LoadRow3(*ref, 0)), ry = Guest(LoadRow3(*ref, 1)), rz = Guest(LoadRow3(*ref, 2));
  const math::Vec3 tx = Guest(LoadRow3(w, 0)), ty = Guest(LoadRow3(w, 1)), tz = Guest(LoadRow3(w, 2));
  Matrix44 mr, mt, inverse, md;
  math::Matrix44FromAxes(&mr, &rx, &ry, &rz, &zero);
  math::Matrix44FromAxes(&mt, &tx, &ty, &tz, &zero);
  math::Matrix44InverseRigid(&inverse, &mr);
  // Row vectors: target = md × reference, so md is the whole turn that separates the two frames.
  math::Matrix44Multiply(&md, &mt, &inverse);
  math::Quat q;
  math::MatrixToQuat(&q, &md);
  QuatNormaliseShortArc(q);
  math::Vec3 axis;
  be<float> angle_be;
  math::QuatToAxisAngle(&q, &axis, &angle_be);
  float angle = angle_be;
  Vec3f a = math::Load(axis);
  // Folds a long turn onto the opposite axis: 4.712 about +Z becomes 1.571 about -Z. Otherwise the
  // limited step would set off the long way round.
  if (angle > kHalfTurn) {
    angle = kFullTurn - angle;
    a = {-a.x, -a.y, -a.z};
  }
  const float step = speed * float(*g_playback_step);
  // Target within reach: w already holds it. The negated test also returns on a NaN angle, which
  // leaves the bad rows in w for the caller's finite check.
  if (!(angle > step)) return;

  const math::Vec3 unit = Guest(Normalised(a));
  math::Quat turn;
  math::QuatFromAxisAngle(&turn, &unit, step);
  QuatNormaliseShortArc(turn);
  Matrix44 ms;
  math::QuatToMatrix(&turn, &ms, 1);
  // The product below overwrites all of w and its factors carry no translation, so the node's
  // position is saved here and put back last.
  const Vec3f translation = LoadRow3(w, 3);
  // The step multiplies the reference from the same side as md did, so the result lies on the path
  // from reference to target. With speed 2 and a time step of 0.05 the node ends 0.1 radians from
  // its reference.
  math::Matrix44Multiply(&w, &ms, &mr);
  // X keeps its direction, Z is made perpendicular to X and the old Y, then Y is rebuilt from
  // both. Row 1 must be read for Z before it is replaced.
  const Vec3f x = Normalised(LoadRow3(w, 0));
  const Vec3f z = Normalised(Cross(x, LoadRow3(w, 1)));
  SetRow(w, 0, x);
  SetRow(w, 2, z);
  SetRow(w, 1, Normalised(Cross(z, x)));
  SetRow(w, 3, translation);
}

enum class Frame { kAimTwoAxes, kAimKeepZ, kAimLevel, kTurnAboutZ, kAimTwoAxesOrtho };

// Variants 2 and 3: the entry X seeds the frame when the aim is parallel to the entry Z.
Vec3f AimSeed(const Vec3f& y, const Matrix44& entry) {
  // y × entry Z shrinks to nothing as the two become parallel, and normalising it would then give
  // noise or NaNs.
  const Vec3f c = Cross(y, LoadRow3(entry, 2));
  return LargestAbs(c) > kOrientDegenerate ? c : LoadRow3(entry, 0);
}

// Rewrites rotation rows of w only, never its translation. Y is the row aimed along d1; entry
// keeps the incoming rows readable while w is being changed.
void TargetFrame(Frame frame, const Vec3f& d1, const Vec3f& d2, Matrix44& w) {
  const Matrix44 entry = w;
  switch (frame) {
    case Frame::kAimTwoAxes: {
      const Vec3f y = Normalised(d1), z = Normalised(d2);
      SetRow(w, 1, y);
      SetRow(w, 2, z);
      SetRow(w, 0, Cross(y, z));
      break;
    }
    // Y follows d1 exactly, while d2 only fixes the plane and Z is rebuilt perpendicular. For d1 =
    // (0,1,0) and d2 = (0,1,1), X becomes (1,0,0) and Z (0,0,1). Parallel directions give a zero
    // cross product, hence NaNs and a refusal by the caller.
    case Frame::kAimTwoAxesOrtho: {
      const Vec3f y = Normalised(d1);
      const Vec3f x = Normalised(Cross(y, Normalised(d2)));
      SetRow(w, 1, y);
      SetRow(w, 0, x);
      SetRow(w, 2, Cross(x, y));
      break;
    }
    // Aims Y at d1 with Z staying as near its old direction as that allows. From an identity
    // frame, d1 = (1,0,0) seeds X with (0,-1,0) and Z comes out as (0,0,1) again. The projection
    // matters for the fallback seed, since a cross product with the old Z is already perpendicular
    // to it.
    case Frame::kAimKeepZ: {
      const Vec3f y = Normalised(d1);
      math::Vec3 x = Guest(AimSeed(y, entry));
      const math::Vec3 zcur = Guest(LoadRow3(entry, 2));
      math::Vec3ProjectOntoPlane(&x, &zcur);
      const Vec3f z = Normalised(Cross(math::Load(x), y));
      SetRow(w, 1, y);
      SetRow(w, 2, z);
      SetRow(w, 0, Cross(y, z));
      break;
    }
    // Like the case above, but the seed is flattened against the fixed axis (0,0,1) instead of the
    // node's own Z. The final y × z is that flattened seed with its part along Y removed.
    case Frame::kAimLevel: {
      const Vec3f y = Normalised(d1);
      math::Vec3 x = Guest(AimSeed(y, entry));
      const math::Vec3 up{0.0f, 0.0f, 1.0f};
      math::Vec3ProjectOntoPlane(&x, &up);
      const Vec3f z = Normalised(Cross(math::Load(x), y));
      SetRow(w, 1, y);
      SetRow(w, 2, z);
      SetRow(w, 0, Normalised(Cross(y, z)));
      break;
    }
    // Z is left untouched, so only the part of d1 perpendicular to Z counts: Y ends up along it.
    case Frame::kTurnAboutZ: {
      const Vec3f zcur = LoadRow3(entry, 2);
      const Vec3f c = Cross(Normalised(d1), zcur);
      // With d1 parallel to Z there is no heading to turn to, and the entry frame stays the
      // target. The NaNs of a zero d1 fail this test too and end the same way.
      if (!(LargestAbs(c) > kOrientDegenerate)) break;
      const Vec3f x = Normalised(c);
      SetRow(w, 0, x);
      SetRow(w, 1, Normalised(Cross(zcur, x)));
      break;
    }
  }
}

// Keeps vector2 out of the space transform for frames that do not use it.
bool ReadsSecond(Frame frame) { return frame == Frame::kAimTwoAxes || frame == Frame::kAimTwoAxesOrtho; }

// The common shape of the five: directions into the working frame, the target frame, the turn.
// A zero or non-finite direction or a degenerate frame leaves the working matrix as it came in.
void OrientCallback(const char* name, Frame frame, uint32_t request_address, uint32_t working, uint32_t reference,
                    uint32_t space) {
  NodeOrientRequest& request = core::GuestRef<NodeOrientRequest>(request_address);
  Matrix44& out = core::GuestRef<Matrix44>(working);
  if (const Matrix44* p = core::GuestRecordOrNull<Matrix44>(space)) {
    TransformInRequest(request.vector1, *p, false);
    if (ReadsSecond(frame)) TransformInRequest(request.vector2, *p, false);
  }
  // Everything works on a copy, so a refusal further down leaves the caller's matrix as it was.
  Matrix44 w = out;
  TargetFrame(frame, math::Load(request.vector1), math::Load(request.vector2), w);
  OrientTurnLimited(request, w, reference);
  if (!RowsFinite(w)) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "{}: node {} left unchanged: degenerate direction or frame", name,
                            request.node);
    return;
  }
  out = w;
}

// With a positive speed the working translation moves from the reference block's by at most
// speed × time step.
void MoveLimited(const NodeOrientRequest& request, Matrix44& w, uint32_t reference) {
  const float speed = request.speed;
  if (!(speed > 0.0f)) return;
  const Matrix44* ref = core::GuestRecordOrNull<Matrix44>(reference);
  if (ref == nullptr) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "NodeMove: request with speed {} has no reference block", speed);
    return;
  }
  const float s = speed * float(*g_playback_step);
  // The distance is measured from the reference position, not from where the node stands now; the
  // incoming translation matters only as the target.
  const Vec3f r = LoadRow3(*ref, 3), t = LoadRow3(w, 3);
  const Vec3f d{t.x - r.x, t.y - r.y, t.z - r.z};
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // Returns when the target is within reach. With a non-negative step a zero length also returns
  // here, so the division below is never by zero.
  if (!(s < length)) return;
  // Reference (0,0,0), target (10,0,0), speed 20 and a time step of 0.1 give s = 2 and k = 0.2, so
  // the node lands at (2,0,0).
  const float k = s / length;
  SetRow(w, 3, {r.x + d.x * k, r.y + d.y * k, r.z + d.z * k});
}

void MoveCallback(const char* name, bool offset, uint32_t request_address, uint32_t working, uint32_t reference,
                  uint32_t space) {
  NodeOrientRequest& request = core::GuestRef<NodeOrientRequest>(request_address);
  Matrix44& out = core::GuestRef<Matrix44>(working);
  // A point takes the space matrix's translation, an offset only its 3x3 part, since a difference
  // between positions has no origin.
  if (const Matrix44* p = core::GuestRecordOrNull<Matrix44>(space)) TransformInRequest(request.vector1, *p, !offset);
  Matrix44 w = out;
  Vec3f t = math::Load(request.vector1);
  // For a node at (1,0,0) and the vector (0,2,0), the point form targets (0,2,0) and the offset
  // form (1,2,0).
  if (offset) {
    const Vec3f from = LoadRow3(w, 3);
    t = {from.x + t.x, from.y + t.y, from.z + t.z};
  }
  SetRow(w, 3, t);
  MoveLimited(request, w, reference);
  if (!RowsFinite(w)) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "{}: node {} left in place: position not finite", name, request.node);
    return;
  }
  out = w;
}

}  // namespace

// The name passed on by these wrappers serves only the log message; the Frame value selects the
// behaviour.
void OrientAimTwoAxes(uint32_t request, uint32_t working, uint32_t reference, uint32_t space) {
  OrientCallback("OrientAimTwoAxes", Frame::kAimTwoAxes, request, working, reference, space);
}
TARN_GUEST_FUNCTION(OrientAimTwoAxes);

void OrientAimKeepZ(uint32_t request, uint32_t working, uint32_t reference, uint32_t space) {
  OrientCallback("OrientAimKeepZ", Frame::kAimKeepZ, request, working, reference, space);
}
TARN_GUEST_FUNCTION(OrientAimKeepZ);

void OrientAimLevel(uint32_t request, uint32_t working, uint32_t reference, uint32_t space) {
  OrientCallback("OrientAimLevel", Frame::kAimLevel, request, working, reference, space);
}
TARN_GUEST_FUNCTION(OrientAimLevel);

void OrientTurnAboutZ(uint32_t request, uint32_t working, uint32_t reference, uint32_t space) {
  OrientCallback("OrientTurnAboutZ", Frame::kTurnAboutZ, request, working, reference, space);
}
TARN_GUEST_FUNCTION(OrientTurnAboutZ);

void OrientAimTwoAxesOrtho(uint32_t request, uint32_t working, uint32_t reference, uint32_t space) {
  OrientCallback("OrientAimTwoAxesOrtho", Frame::kAimTwoAxesOrtho, request, working, reference, space);
}
TARN_GUEST_FUNCTION(OrientAimTwoAxesOrtho);

void NodeMoveToPoint(uint32_t request, uint32_t working, uint32_t reference, uint32_t space) {
  MoveCallback("NodeMoveToPoint", false, request, working, reference, space);
}
TARN_GUEST_FUNCTION(NodeMoveToPoint);

void NodeMoveByOffset(uint32_t request, uint32_t working, uint32_t reference, uint32_t space) {
  MoveCallback("NodeMoveByOffset", true, request, working, reference, space);
}
TARN_GUEST_FUNCTION(NodeMoveByOffset);

// Variant 6 counts as rotating in NodeOrientVariantRotates but has no callback here, so it yields
// 0 like an unknown variant. Test for 0 before the address is invoked.
uint32_t NodeOrientCallbackAddress(uint8_t variant) {
  switch (variant) {
    case NodeOrientVariant::kAimTwoAxes: return TARN_GUEST_ADDRESS(OrientAimTwoAxes);
    case NodeOrientVariant::kAimKeepZ: return TARN_GUEST_ADDRESS(OrientAimKeepZ);
    case NodeOrientVariant::kAimLevel: return TARN_GUEST_ADDRESS(OrientAimLevel);
    case NodeOrientVariant::kTurnAboutZ: return TARN_GUEST_ADDRESS(OrientTurnAboutZ);
    case NodeOrientVariant::kAimTwoAxesOrtho: return TARN_GUEST_ADDRESS(OrientAimTwoAxesOrtho);
    case NodeOrientVariant::kMoveToPoint: return TARN_GUEST_ADDRESS(NodeMoveToPoint);
    case NodeOrientVariant::kMoveByOffset: return TARN_GUEST_ADDRESS(NodeMoveByOffset);
    default: return 0;
  }
}

}  // namespace tarn::characters
