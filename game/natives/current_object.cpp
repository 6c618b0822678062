#include "game/natives/current_object.h"

#include <cmath>

#include "game/characters/playback/anim_record.h"
#include "game/core/guest_ref.h"
#include "game/math/object_transform.h"
#include "game/natives/guest_range.h"
#include "game/objects/game_object.h"
#include "game/objects/live_object.h"
#include "game/objects/object_services.h"
#include "game/render/render_object.h"
#include "game/script/script_vm.h"
#include "orvix/memory/memory.h"

namespace tarn::natives {

using objects::GameObject;
using objects::ObjectStateBits;
using objects::ObjectTypeBits;

float FusedLength(float x, float y, float z) {
  float s = y * y;
  s = std::fma(x, x, s);
  s = std::fma(z, z, s);
  return std::sqrt(s);
}

bool ObjectPositionRead(uint32_t object, math::Vec3f& out) {
  if (!core::GuestReadable(object, sizeof(GameObject))) return false;
  const GameObject& o = Object(object);
  const bool full = (o.type & ObjectTypeBits::kFullTransform) != 0;
  const uint32_t size = full ? uint32_t(sizeof(math::Matrix44)) : uint32_t(sizeof(math::Vec3));
  if (!core::GuestReadable(o.transform, size)) return false;
  out = math::Load(VecAt(math::ObjectPositionPtr(object)));
  return true;
}

namespace {

// The bytes of the transform record the type word names: a position, or the axis rows and the
// position; twice over with a saved one.
uint32_t TransformRecordBytes(uint32_t type) {
  using Bits = objects::ObjectTypeBits;
  const uint32_t one = (type & Bits::kFullTransform) ? uint32_t(sizeof(math::Matrix44)) : uint32_t(sizeof(math::Vec3));
  return (type & Bits::kSavedTransform) ? 2 * one : one;
}

// The object record and the parts that natives (and the object services they call) reach through
// its words without a check of their own: the transform, the extension and the bounds record,
// each as large as the type word says, the level record and the animation record, with the access
// asked (orvix::memory::kProtectRead or kProtectReadWrite).
bool ObjectPartsAccessible(uint32_t object, uint32_t protect) {
  const auto ok = [protect](uint32_t address, uint32_t size) {
    return core::GuestRangeAccessible(address, size, protect);
  };
  if (!ok(object, sizeof(GameObject))) return false;
  const GameObject& o = Object(object);
  const auto part = [&](uint32_t word, uint32_t bytes) { return word == 0 || ok(word, bytes); };
  return part(o.ext, sizeof(objects::ObjectExtension)) && part(o.transform, TransformRecordBytes(o.type)) &&
         part(o.bounds, objects::ObjectBoundsBytes(o.type)) && part(o.render, sizeof(render::RenderObject)) &&
         part(o.anim, sizeof(characters::AnimRecord));
}

}  // namespace

uint32_t CurrentObjectWord() {
  const uint32_t vm = *script::kGameSingleton;
  return vm != 0 ? uint32_t(core::GuestRef<script::ScriptVm>(vm).target_object) : 0u;
}

uint32_t CurrentObject() {
  const uint32_t object = CurrentObjectWord();
  // A script's store may have rewritten the object's words: natives write the current object's
  // parts, so one whose parts are not all writable is none.
  if (object == 0 || ObjectPartsAccessible(object, orvix::memory::kProtectReadWrite)) return object;
  return RefuseScriptAddress("CurrentObject", object), 0u;
}

uint32_t ScriptObjectOrZero(const char* native, uint32_t object) {
  if (object == 0) return 0;
  if (!objects::GameObjectIsLive(object) || !ObjectPartsAccessible(object, orvix::memory::kProtectRead)) {
    return RefuseScriptAddress(native, object), 0u;
  }
  return object;
}

uint32_t ScriptObjectTreeOrZero(const char* native, uint32_t object) {
  if (object == 0) return 0;
  if (!objects::GameObjectTreeReachable(object)) return RefuseScriptAddress(native, object), 0u;
  return object;
}

uint32_t ObjectChildTable(uint32_t object) {
  const uint32_t ext = Object(object).ext;
  return ext != 0 ? uint32_t(core::GuestRef<objects::ObjectExtension>(ext).child_table) : 0;
}

uint32_t ObjectChildCount(uint32_t list) {
  return list != 0 ? uint32_t(core::GuestRef<objects::ObjectChildTable>(list).count) : 0;
}

uint32_t ObjectChildAt(uint32_t list, uint32_t index) {
  return core::GuestRef<orvix::be<uint32_t>>(objects::ObjectChildAddress(list, index));
}

void ObjectMarkLinkedRecord(uint32_t object, uint8_t mark) {
  if (mark == 0) return;
  const uint32_t linked = objects::GetLinkedObjectIfIdle(object);
  if (linked != 0) core::GuestRef<objects::LinkedRecordHead>(linked).moved = mark;
}

void ObjectRefreshIfUnmarked(uint32_t object) {
  const GameObject& o = core::GuestRef<GameObject>(object);
  if (o.state & ObjectStateBits::kUpdateRequest) return;
  if (o.type & ObjectTypeBits::kLocalBox) return;
  if (!(o.type & ObjectTypeBits::kBoundsBox)) return;
  objects::SetObjectFlags(object, o.state | ObjectStateBits::kUpdateRequest);
  math::ObjectUpdateIfMarked(object);
  objects::SetObjectFlags(object, o.state & ~ObjectStateBits::kUpdateRequest);
}

}  // namespace tarn::natives
