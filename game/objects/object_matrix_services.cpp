/*
 * Turns an object's stored placement into what other subsystems take in, and manages some records
 * tied to the object. A transform slot holds either a full matrix or just a position, told apart
 * by kFullTransform; ObjectMatrixGet and ObjectBatchBindingUpdate choose between the two forms
 * through TransformMatrix. ObjectMatrixGet applies g_object_base_matrix, while the batch update
 * leaves it out. The other services write a position, swap a counted physics record and attach
 * lights.
 */
#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_product.h"
#include "game/math/object_transform.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/objects/object_alloc.h"
#include "game/objects/object_placement.h"
#include "game/objects/object_services.h"
#include "game/physics/shape_list.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/object_light_links.h"
#include "game/render/render_frame_arena.h"
#include "game/render/render_object.h"
#include "game/scene/particles/batch_binding.h"

namespace tarn::objects {

// ObjectMatrixGet reads this in both its branches, so it must hold a matrix before the first call.
// With identity in it, the result is the transform itself or a plain translation.
bridge::PlacedGuestGlobal<math::Matrix44> g_object_base_matrix{"objects.base_matrix"};

namespace {

using core::GuestRef;
using Bits = ObjectTypeBits;

inline constexpr uint8_t kDirectionalLightKind = 3;  // stays out of a group's attachments
inline constexpr uint32_t kGroupBits = Bits::kObjectArray | Bits::kAttachable;
// A frame step longer than this is taken as the step limit.
inline constexpr float kBatchStepUnit = 1.0f;
// Where the object's position lies in its frame-arena snapshot block.
inline constexpr uint32_t kSnapshotPositionOffset = 48;

// -step, 0 or +step for grid column or row 0, 1 or 2.
float AnchorShift(uint32_t cell) { return cell == 0 ? -kAnchorStep : cell == 2 ? kAnchorStep : 0.0f; }

// The transform record as a matrix (type bit 0x2), else 0.
uint32_t TransformMatrix(const GameObject& o) { return (o.type & Bits::kFullTransform) ? uint32_t(o.transform) : 0; }

// The live position: the transform's first three floats in position form; none without a record.
math::Vec3f LivePosition(const GameObject& o) {
  // Right only for the position form, so callers come here after TransformMatrix gave 0. A null
  // record yields (0, 0, 0).
  return o.transform != 0 ? math::Load(GuestRef<math::Vec3>(o.transform)) : math::Vec3f{};
}

// The position the calling thread sees: the frame worker reads the object's snapshot block.
math::Vec3f FramePosition(const GameObject& o) {
  // The snapshot needs a nonzero thread value and a handle that resolves to a block; otherwise the
  // live position is used.
  if (render::RenderFrameArenaThreadValue() != 0 && o.arena_handle != kNoArenaHandle) {
    const uint32_t arena = *render::g_render_frame_arena;
    if (const uint32_t block = ArenaHandleResolve(arena, o.arena_handle); block != 0) {
      return math::Load(GuestRef<math::Vec3>(block + kSnapshotPositionOffset));
    }
  }
  return LivePosition(o);
}

}  // namespace

void ObjectBaseMatrixStaticInit() { math::Store(*g_object_base_matrix, math::kIdentity); }

void ObjectPlaceAnchored(uint32_t object, float x, float y, float z, uint32_t anchor) {
  const GameObject& o = GuestRef<GameObject>(object);
  if ((o.type & Bits::kRenderObject) && o.render != 0) {
    const uint32_t flags = GuestRef<render::RenderObject>(o.render).flags;
    render::ObjectListUpdate(o.render, flags | render::RenderObjectFlags::kFullWeight);
  }
  if ((o.type & Bits::kPartsObject) && o.ext != 0) {
    if (const uint32_t parts = GuestRef<ObjectExtension>(o.ext).parts; parts != 0) {
      PartsObjectHead& p = GuestRef<PartsObjectHead>(parts);
      p.flags = uint16_t(p.flags | PartsObjectFlags::kAnchorBits);
    }
  }
  // The index is row * 3 + column: 5 gives column 2 and row 1, so x gains kAnchorStep and y stays.
  // An index of kAnchorCount or more leaves both as passed.
  if (anchor < kAnchorCount) {
    x += AnchorShift(anchor % 3);
    y += AnchorShift(anchor / 3);
  }
  bridge::GuestStackFrame frame;
  auto position = frame.Local<math::Vec3>();
  // The axes change here: (1, 2, 3) is stored as (1, 3 + kAnchorHeight, -2). A +step row shift in
  // y therefore ends up as -step in the stored z.
  math::Store(*position, {x, z + kAnchorHeight, -y});
  math::ObjectSetPosition(object, position.address());
}

void ObjectSetPhysicsRecord(uint32_t object, uint32_t rec) {
  const uint32_t ext = GuestRef<GameObject>(object).ext;
  if (ext == 0) return;
  const uint32_t held = GuestRef<ObjectExtension>(ext).physics_side;
  // Without this return, setting the held record again would release it before counting it, and
  // its last reference could go in between.
  if (held == rec) return;
  if (held != 0) physics::ShapeListRelease(held);
  GuestRef<ObjectExtension>(ext).physics_side = rec;
  if (rec != 0) {
    // The reference count is the record's first 16-bit word. A rec of 0 skips this and just leaves
    // the slot empty.
    be<uint16_t>& count = GuestRef<be<uint16_t>>(rec);
    count = uint16_t(count + 1);
  }
}

// Walks the object's linked list and attaches the members' lights to list, the receiving render
// object that the caller names. Null members and those without a loaded record are passed over.
void ObjectAttachGroupMembers(uint32_t object, uint32_t list) {
  const GameObject& o = GuestRef<GameObject>(object);
  if ((o.type & kGroupBits) != kGroupBits || o.ext == 0) return;
  const ObjectExtension& e = GuestRef<ObjectExtension>(o.ext);
  const uint32_t array = e.object_array;
  const uint32_t count = array != 0 ? uint32_t(std::min(e.object_count, e.object_capacity)) : 0u;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t member = GuestRef<be<uint32_t>>(array + 4 * i);
    if (member == 0) continue;
    const GameObject& m = GuestRef<GameObject>(member);
    if (!(m.type & Bits::kLoadedRecord) || m.ext == 0) continue;
    const uint32_t record = GuestRef<ObjectExtension>(m.ext).loaded_record;
    if (record == 0 || GuestRef<render::LoadedRecord>(record).type == kDirectionalLightKind) continue;
    render::ObjectAttach(list, record, object);
  }
}

void ObjectMatrixGet(uint32_t object, uint32_t out) {
  const GameObject& o = GuestRef<GameObject>(object);
  math::Matrix44& m = GuestRef<math::Matrix44>(out);
  if (const uint32_t transform = TransformMatrix(o); transform != 0) {
    math::Matrix44Multiply(&m, &GuestRef<math::Matrix44>(transform), &*g_object_base_matrix);
    return;
  }
  const math::Vec3f p = LivePosition(o);  // read first: out may be where the position lies
  m = *g_object_base_matrix;
  // Only the translation row is added to. A base translation of (10, 0, 0) and a position of (1,
  // 2, 3) give (11, 2, 3); a rotation in the base does not turn the position.
  m.m[3][0] = float(m.m[3][0]) + p.x;
  m.m[3][1] = float(m.m[3][1]) + p.y;
  m.m[3][2] = float(m.m[3][2]) + p.z;
}

void ObjectBatchBindingUpdate(uint32_t object) {
  const GameObject& o = GuestRef<GameObject>(object);
  if (!(o.type & Bits::kEffectTree) || o.ext == 0) return;
  const uint32_t ext = o.ext;
  const uint32_t binding = GuestRef<ObjectExtension>(ext).batch_binding;
  if (binding == 0) return;
  const uint32_t instance = GuestRef<scene::BatchBinding>(binding).instance;
  const uint32_t clock = *core::g_game_clock;
  if (instance == 0 || clock == 0) return;
  const core::GameClock& c = GuestRef<core::GameClock>(clock);
  // A step of 0.016 goes on unchanged, while 1.5 exceeds kBatchStepUnit and is replaced by
  // core::kFrameStepFallback.
  const float step = core::GameClockFrameDelta(c);
  const float time = float(double(c.accumulated_seconds));
  // A step that is not a number is no step either.
  const float dt = step <= kBatchStepUnit ? step : float(core::kFrameStepFallback);

  bridge::GuestStackFrame frame;
  auto matrix = frame.Local<math::Matrix44>();
  auto counter = frame.Local<be<uint32_t>>();
  if (const uint32_t transform = TransformMatrix(o); transform != 0) {
    *matrix = GuestRef<math::Matrix44>(transform);
  } else {
    math::Mat4f m = math::kIdentity;
    const math::Vec3f p = FramePosition(o);
    // m[3][3] keeps identity's 1, so the matrix stays a plain translation.
    m[3] = {p.x, p.y, p.z, m[3][3]};
    math::Store(*matrix, m);
  }
  *counter = 0;
  // matrix and counter sit in the guest frame because the update takes addresses. The counter
  // starts at 0 for each call and is not read back.
  render::BatchInstanceTreeUpdate(instance, 0, matrix.address(), 0, 0, counter.address(), time, dt);
}

}  // namespace tarn::objects
